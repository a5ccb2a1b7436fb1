#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// A readable byte stream, the request body's other form. read() answers the count of bytes
// copied (> 0), 0 at the end, or a negative count on a read error.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual void open() = 0;
    virtual bool hasBytesAvailable() = 0;
    virtual qint64 read(char *buffer, qint64 maxLength) = 0;
    virtual void close() = 0;
    // The count of bytes the stream will give, or -1 when it is not known beforehand.
    virtual qint64 expectedLength() const { return -1; }
};

// A stream over bytes held in memory.
class ByteArrayInputStream : public InputStream {
public:
    explicit ByteArrayInputStream(QByteArray data) : m_data(std::move(data)) {}
    void open() override { m_open = true; }
    bool hasBytesAvailable() override { return m_open && m_pos < m_data.size(); }
    qint64 read(char *buffer, qint64 maxLength) override;
    void close() override { m_open = false; }
    qint64 expectedLength() const override { return m_data.size(); }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
    bool m_open = false;
};

// An HTTP request record: method, URL, header fields (kept in the order they were set, looked
// up without regard to case) and either body bytes or a body stream; for a request that came
// over the wire also its protocol version and the moment it arrived.
class URLRequest {
public:
    using HeaderFields = QList<QPair<QString, QString>>;

    URLRequest() = default;
    explicit URLRequest(QUrl url) : m_url(std::move(url)) {}

    const QUrl &url() const { return m_url; }
    void setURL(QUrl url) { m_url = std::move(url); }

    const QString &httpMethod() const { return m_method; }
    void setHTTPMethod(QString method) { m_method = std::move(method); }

    // "HTTP/1.0" or "HTTP/1.1".
    const QString &httpVersion() const { return m_version; }
    void setHTTPVersion(QString version) { m_version = std::move(version); }

    // Invalid when the request did not come from a client.
    const QDateTime &receivedAt() const { return m_receivedAt; }
    void setReceivedAt(QDateTime when) { m_receivedAt = std::move(when); }

    const HeaderFields &allHTTPHeaderFields() const { return m_fields; }
    // Replaces every field; the names must differ from each other in more than case.
    void setAllHTTPHeaderFields(HeaderFields fields) { m_fields = std::move(fields); }
    std::optional<QString> valueForHTTPHeaderField(const QString &name) const;
    // The same lookup (case-insensitive, first match) over any list of fields.
    static std::optional<QString> valueForHTTPHeaderField(const HeaderFields &fields, const QString &name);
    // Replaces a field of that name in any case (keeping its place), appends a new one, or
    // removes it when value is absent.
    void setValueForHTTPHeaderField(const std::optional<QString> &value, const QString &name);

    // Setting one body form clears the other.
    const std::optional<QByteArray> &httpBody() const { return m_body; }
    void setHTTPBody(std::optional<QByteArray> body);
    const std::shared_ptr<InputStream> &httpBodyStream() const { return m_stream; }
    void setHTTPBodyStream(std::shared_ptr<InputStream> stream);

private:
    QUrl m_url;
    QString m_method = QStringLiteral("GET");
    QString m_version = QStringLiteral("HTTP/1.1");
    QDateTime m_receivedAt;
    HeaderFields m_fields;
    std::optional<QByteArray> m_body;
    std::shared_ptr<InputStream> m_stream;
};
