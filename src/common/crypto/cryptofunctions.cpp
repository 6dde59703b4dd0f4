#include "common/crypto/cryptofunctions.h"

#include "common/crypto/cryptoapi.h"
#include "common/crypto/hexbytes.h"

#include <exception>

namespace tessel::modCryptoFunctions {

namespace {

constexpr qint16 kMd5 = 1;
constexpr qint16 kRc4 = 1;

bool isBlank(const QString& text)
{
    for (const QChar c : text) {
        if (c != u' ')
            return false;
    }
    return true;
}

} // namespace

QString EncryptString(const QString& PlainText, const QString& Password)
{
    if (PlainText.isEmpty())
        return {};
    try {
        CryptoAPI crypto;
        if (!isBlank(Password)) {
            QByteArray password = crypto.StringToByteArray(Password);
            crypto.Password(password);
        }
        crypto.InputData(crypto.StringToByteArray(PlainText));
        crypto.EnhancedProvider(false);
        if (!crypto.Encrypt(kMd5, kRc4))
            return {};
        return crypto.ConvertByteToHex(crypto.OutputData());
    } catch (const std::exception& e) {
        qWarning("EncryptString failed: %s", e.what());
        return {};
    }
}

QString DecryptString(const QString& CipherText, const QString& Password)
{
    try {
        CryptoAPI crypto;
        QByteArray input = hexToBytes(CipherText);
        input.append('\0');
        // A password of blanks is used as it stands, unlike in EncryptString.
        QByteArray password = crypto.StringToByteArray(Password);
        crypto.Password(password);
        crypto.InputData(input);
        if (!crypto.Decrypt(kMd5, kRc4))
            return {};
        return crypto.ByteArrayToString(crypto.OutputData());
    } catch (const std::exception& e) {
        qWarning("DecryptString failed: %s", e.what());
        return {};
    }
}

QString HashString(const QString& Text)
{
    try {
        CryptoAPI crypto;
        return crypto.CreateHash(Text, kMd5, true, false, false);
    } catch (const std::exception& e) {
        qWarning("HashString failed: %s", e.what());
        return {};
    }
}

} // namespace tessel::modCryptoFunctions
