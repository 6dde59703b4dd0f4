/*
 * Builds the stored hash of a user's password and lists the readings under which a received
 * password may be tried.
 */
#include "common/crypto/userpassword.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "platform/text/windows1252.h"

#include <QStringDecoder>
#include <algorithm>

namespace tessel::modCryptoFunctions {

QString UserPasswordHash(const QString& password, const QString& userId)
{
    // The order of the three parts is fixed by the hashes already stored; changing it would make
    // them all fail to match.
    return HashString(password + userId + cryptosettings::PasswordSalt());
}

QStringList ReceivedPasswordReadings(const QString& received)
{
    QStringList readings{received};
    const QByteArray bytes = windows1252::fromUnicode(received);
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return quint8(c) < 0x80; });
    if (ascii)
        return readings;
    // An "é" sent as UTF-8 arrives as "Ã©", the bytes C3 A9, and is offered decoded as a second
    // reading. A lone E9 is not valid UTF-8, so that text keeps its single reading.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(bytes);
    if (!utf8.hasError() && windows1252::canEncode(decoded))
        readings << decoded;
    return readings;
}

} // namespace tessel::modCryptoFunctions
