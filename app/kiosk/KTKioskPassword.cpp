/*
 * Turns an exit password into a self-describing hash string and later checks typed text against
 * whatever was stored. Both directions work on the UTF-8 bytes and need libsodium started first.
 * Checking branches on the prefix of the stored value: hash strings go to libsodium's verifier,
 * anything else is compared as text through digests.
 */
#include "app/kiosk/KTKioskPassword.h"

#include <sodium.h>

#include <array>

namespace {

bool sodiumReady()
{
    // sodium_init answers 0 the first time and 1 when it has already run, so only a negative value
    // is a failure. The static keeps that answer for the life of the process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A fixed-size digest, so the comparison takes the same time whatever the lengths.
std::array<unsigned char, crypto_generichash_BYTES> digest(const QByteArray &bytes)
{
    std::array<unsigned char, crypto_generichash_BYTES> out{};
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), nullptr, 0);
    return out;
}

} // namespace

namespace KTKioskPassword {

bool hashForStoring(const QString &password, QString *hash, QString *error)
{
    if (!sodiumReady()) {
        if (error)
            *error = QStringLiteral("the password library could not start");
        return false;
    }
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The string written to out carries its own salt and limits, so verifying needs nothing else
    // stored.
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        if (error)
            *error = QStringLiteral("not enough memory to hash the password");
        return false;
    }
    if (hash)
        *hash = QString::fromLatin1(out);
    return true;
}

bool isHashString(const QString &stored)
{
    // libsodium's strings name their algorithm first: "$argon2id$v=19$m=…" (or "$argon2i$").
    return stored.startsWith(QLatin1String("$argon2id$")) || stored.startsWith(QLatin1String("$argon2i$"));
}

bool matches(const QString &typed, const QString &stored)
{
    if (!sodiumReady())
        return false;
    const QByteArray utf8 = typed.toUtf8();
    if (isHashString(stored)) {
        const QByteArray hash = stored.toLatin1();
        return crypto_pwhash_str_verify(hash.constData(), utf8.constData(), static_cast<unsigned long long>(utf8.size())) == 0;
    }
    // sodium_memcmp takes one length for both sides, which two passwords of different sizes could
    // not give it.
    const auto a = digest(utf8);
    const auto b = digest(stored.toUtf8());
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace KTKioskPassword
