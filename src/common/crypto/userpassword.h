#pragma once

#include <QString>
#include <QStringList>

namespace tessel::modCryptoFunctions {

// The stored UserPassword of a user: the digest of the password directly
// followed by the user's UserID and the installation's salt, which is what
// the POP3 server compares a logon with.
QString UserPasswordHash(const QString& password, const QString& userId);

// The passwords a client may mean by RECEIVED, a line read as Windows-1252
// (one character a byte): RECEIVED itself, and, when its bytes are UTF-8
// with characters beyond ASCII that the stored passwords can hold, their
// UTF-8 reading. A character the set lacks would be hashed as '?', so such
// a reading is never offered.
QStringList ReceivedPasswordReadings(const QString& received);

} // namespace tessel::modCryptoFunctions
