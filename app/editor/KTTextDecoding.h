#pragma once

// Reading a whole file as text in a given encoding, or with detection. A result holds the text,
// or a description of why there is none that can be shown to the user.
//
// Decoding keeps every unit: a UTF-8 byte-order mark stays in the text as U+FEFF, so a file
// saved again as UTF-8 gets its bytes back. A UTF-16 or UTF-32 mark only names the byte order
// and is dropped.

#include <QByteArray>
#include <QString>

#include <optional>

namespace KTTextDecoding {

enum class Encoding { Ascii7, Utf8, Utf16, Latin1 };

struct Result {
    std::optional<QString> text;
    QString error; // when text is absent
};

// A byte-order mark decides (UTF-8, UTF-16 or UTF-32, either byte order); without one the
// bytes must be valid UTF-8.
Result readDetectingEncoding(const QString &path);
Result read(const QString &path, Encoding encoding);

// The same on bytes already read; `name` is the file name the descriptions use.
Result decodeDetectingEncoding(const QByteArray &bytes, const QString &name);
Result decode(const QByteArray &bytes, Encoding encoding, const QString &name);

} // namespace KTTextDecoding
