/*
 * Turns the bytes of a file into a QString, or into a sentence that tells the user why it can't.
 * The path functions load the whole file with readBytes() and hand the bytes to the matching
 * decode function, which picks a strict decoder by the byte-order mark or by the requested
 * encoding. The helpers answer std::nullopt for bytes they refuse, and the public functions turn
 * that into a message. No state is kept between calls.
 */
#include "app/editor/KTTextDecoding.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace KTTextDecoding {

namespace {

QString quoted(const QString &name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); }

Result failure(QString error) { return Result{std::nullopt, std::move(error)}; }

// On false, `error` holds the message and `bytes` may hold part of the file, so the callers must
// not use it.
bool readBytes(const QString &path, QByteArray &bytes, QString &error)
{
    const QString name = QFileInfo(path).fileName();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // The cause is looked up only after open() has failed, so that a missing file is told
        // apart from one that may not be read.
        if (!QFileInfo::exists(path))
            error = QStringLiteral("The file %1 couldn\u2019t be opened because there is no such file.").arg(quoted(name));
        else if (f.error() == QFileDevice::PermissionsError)
            error = QStringLiteral("The file %1 couldn\u2019t be opened because you don\u2019t have permission to view it.").arg(quoted(name));
        else
            error = QStringLiteral("The file %1 couldn\u2019t be opened: %2").arg(quoted(name), f.errorString());
        return false;
    }
    bytes = f.readAll();
    // An empty array is also what an empty file gives, so the file's error state decides whether
    // the read worked.
    if (f.error() != QFileDevice::NoError) {
        error = QStringLiteral("The file %1 couldn\u2019t be read: %2").arg(quoted(name), f.errorString());
        return false;
    }
    return true;
}

// A high surrogate must be followed directly by a low one, and the pair is stepped over together:
// D83D DE00 passes, while D83D 0041 or a DE00 on its own returns true.
bool hasUnpairedSurrogate(const QString &s)
{
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = s[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !s[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// The callers have taken off any mark that only names the byte order; a U+FEFF that remains
// is part of the text.
std::optional<QString> strict(QStringConverter::Encoding enc, QByteArrayView bytes)
{
    // Stateless: a sequence cut off at the end of the file is an error, not a pending state.
    QStringDecoder decoder(enc, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString s = decoder.decode(bytes);
    // The surrogate check stands beside the decoder's own error flag, so a lone surrogate refuses
    // the text even if the decoder reports nothing.
    if (decoder.hasError() || hasUnpairedSurrogate(s))
        return std::nullopt;
    return s;
}

std::optional<QString> utf8(QByteArrayView bytes) { return strict(QStringConverter::Utf8, bytes); }

// UTF-16 needs its byte-order mark: without one, almost any even number of bytes would pass as
// UTF-16, and a Latin-1 text would come up as a page of CJK characters.
std::optional<QString> utf16(QByteArrayView bytes)
{
    // An odd size can't be whole 16-bit units. Two bytes that are just the mark pass and give an
    // empty text, while an empty file is refused.
    if (bytes.size() % 2 != 0 || bytes.size() < 2)
        return std::nullopt;
    const auto b0 = uchar(bytes[0]), b1 = uchar(bytes[1]);
    if (b0 == 0xFF && b1 == 0xFE)
        return strict(QStringConverter::Utf16LE, bytes.sliced(2));
    if (b0 == 0xFE && b1 == 0xFF)
        return strict(QStringConverter::Utf16BE, bytes.sliced(2));
    return std::nullopt;
}

std::optional<QString> utf32(QByteArrayView bytes)
{
    if (bytes.size() % 4 != 0 || bytes.size() < 4)
        return std::nullopt;
    if (bytes.startsWith("\xFF\xFE\x00\x00"))
        return strict(QStringConverter::Utf32LE, bytes.sliced(4));
    if (bytes.startsWith(QByteArrayView("\x00\x00\xFE\xFF", 4)))
        return strict(QStringConverter::Utf32BE, bytes.sliced(4));
    return std::nullopt;
}

const char *encodingName(Encoding e)
{
    switch (e) {
    case Encoding::Ascii7: return "US-ASCII";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16";
    case Encoding::Latin1: return "ISO Latin 1";
    }
    return "";
}

} // namespace

Result decodeDetectingEncoding(const QByteArray &bytes, const QString &name)
{
    const QByteArrayView v(bytes);
    std::optional<QString> text;
    // Only a byte-order mark names an encoding here; without one the bytes must be UTF-8.
    switch (QStringConverter::encodingForData(v).value_or(QStringConverter::Utf8)) {
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE: text = utf32(v); break;
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE: text = utf16(v); break;
    // Reached with a UTF-8 mark as well as with none; an empty file comes out as an empty text.
    default: text = utf8(v); break;
    }
    if (text)
        return Result{std::move(text), QString()};
    return failure(QStringLiteral("The file %1 couldn\u2019t be opened because the text encoding of its contents can\u2019t be determined.")
                       .arg(quoted(name)));
}

Result decode(const QByteArray &bytes, Encoding encoding, const QString &name)
{
    std::optional<QString> text;
    switch (encoding) {
    case Encoding::Ascii7: {
        bool ascii = true;
        // A single byte from 0x80 up leaves `text` unset, which leads to the failure below.
        for (char c : bytes)
            if (uchar(c) >= 0x80) {
                ascii = false;
                break;
            }
        if (ascii)
            text = QString::fromLatin1(bytes);
        break;
    }
    case Encoding::Utf8: text = utf8(bytes); break;
    case Encoding::Utf16: text = utf16(bytes); break;
    // Every byte value is a Latin-1 character, so this case can't fail.
    case Encoding::Latin1: text = QString::fromLatin1(bytes); break;
    }
    if (text)
        return Result{std::move(text), QString()};
    // Both values go into one arg() call, so a file name that itself contains "%2" stays as it is.
    return failure(QStringLiteral("The file %1 couldn\u2019t be opened using text encoding %2.")
                       .arg(quoted(name), QString::fromLatin1(encodingName(encoding))));
}

Result readDetectingEncoding(const QString &path)
{
    QByteArray bytes;
    QString error;
    if (!readBytes(path, bytes, error))
        return failure(error);
    return decodeDetectingEncoding(bytes, QFileInfo(path).fileName());
}

Result read(const QString &path, Encoding encoding)
{
    QByteArray bytes;
    QString error;
    if (!readBytes(path, bytes, error))
        return failure(error);
    return decode(bytes, encoding, QFileInfo(path).fileName());
}

} // namespace KTTextDecoding
