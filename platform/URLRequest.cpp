/*
 * Backs an HTTP request's header fields and body, and the in-memory body stream. Header lookup and
 * update compare names without regard to case and both settle on the first match, so duplicates
 * hide behind the earliest entry. The stream gives bytes only between open() and close().
 */
#include "platform/URLRequest.h"

#include <cstring>

qint64 ByteArrayInputStream::read(char *buffer, qint64 maxLength)
{
    if (!m_open || maxLength <= 0)
        return 0;
    // Clamps to what is left: with 10 bytes, position 8 and maxLength 4 this copies 2. The
    // position survives close(), so a reopened stream goes on where it stopped.
    const qint64 n = std::min<qint64>(maxLength, m_data.size() - m_pos);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_data.constData() + m_pos, static_cast<size_t>(n));
    m_pos += n;
    return n;
}

std::optional<QString> URLRequest::valueForHTTPHeaderField(const QString &name) const
{
    return valueForHTTPHeaderField(m_fields, name);
}

std::optional<QString> URLRequest::valueForHTTPHeaderField(const HeaderFields &fields, const QString &name)
{
    for (const auto &field : fields) {
        if (field.first.compare(name, Qt::CaseInsensitive) == 0)
            return field.second;
    }
    return std::nullopt;
}

void URLRequest::setValueForHTTPHeaderField(const std::optional<QString> &value, const QString &name)
{
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it) {
        if (it->first.compare(name, Qt::CaseInsensitive) == 0) {
            if (value) {
                // Only the value changes; the name keeps its first spelling.
                it->second = *value;
                // Drop any further duplicates so that lookup and the field list agree.
                auto rest = it + 1;
                while (rest != m_fields.end()) {
                    if (rest->first.compare(name, Qt::CaseInsensitive) == 0)
                        rest = m_fields.erase(rest);
                    else
                        ++rest;
                }
            } else {
                m_fields.removeIf([&](const QPair<QString, QString> &f) {
                    return f.first.compare(name, Qt::CaseInsensitive) == 0;
                });
            }
            return;
        }
    }
    if (value)
        m_fields.append({name, *value});
}

void URLRequest::setHTTPBody(std::optional<QByteArray> body)
{
    m_body = std::move(body);
    // An absent body clears only the bytes and leaves a stream in place.
    if (m_body)
        m_stream.reset();
}

void URLRequest::setHTTPBodyStream(std::shared_ptr<InputStream> stream)
{
    m_stream = std::move(stream);
    if (m_stream)
        m_body.reset();
}
