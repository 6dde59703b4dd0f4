#include "common/crypto/userpassword.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"

namespace tessel::modCryptoFunctions {

QString UserPasswordHash(const QString& password, const QString& userId)
{
    return HashString(password + userId + cryptosettings::PasswordSalt());
}

} // namespace tessel::modCryptoFunctions
