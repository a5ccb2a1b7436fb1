#pragma once

#include <QString>

// The exit password of kiosk mode. What is stored is a salted one-way hash (Argon2id at
// libsodium's interactive limits), never the password itself.
namespace KTKioskPassword {

// The value to store for password. On failure (out of memory) answers false and says why in
// *error.
bool hashForStoring(const QString &password, QString *hash, QString *error);

// Whether a stored value is one of our hash strings (as opposed to a password that an earlier
// installation kept in the clear).
bool isHashString(const QString &stored);

// Whether typed is the password that stored stands for. A hash is only ever verified as a
// hash, so typing the stored text itself never unlocks; a clear-text value of an earlier
// installation is compared in constant time.
bool matches(const QString &typed, const QString &stored);

} // namespace KTKioskPassword
