#pragma once

#include <QString>

namespace tessel::modCryptoFunctions {

// The stored UserPassword of a user: the digest of the password directly
// followed by the user's UserID and the installation's salt, which is what
// the POP3 server compares a logon with.
QString UserPasswordHash(const QString& password, const QString& userId);

} // namespace tessel::modCryptoFunctions
