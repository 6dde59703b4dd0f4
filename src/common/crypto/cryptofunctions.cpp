/*
 * Encrypts, decrypts and digests short texts by driving a CryptoAPI object made afresh in each
 * call, so no password or data carries over to the next. The cipher functions set the password and
 * the input first, run MD5 with RC4, and read the output only after success is reported. Standard
 * exceptions are logged and end as an empty text. The check for unstorable passwords uses no
 * cipher and only looks characters up in Windows-1252.
 */
#include "common/crypto/cryptofunctions.h"

#include "common/crypto/cryptoapi.h"
#include "common/crypto/hexbytes.h"
#include "platform/text/windows1252.h"

#include <QStringList>

#include <exception>

namespace tessel::modCryptoFunctions {

namespace {

constexpr qint16 kMd5 = 1;
constexpr qint16 kRc4 = 1;

// True for the empty text too, since the loop then finds nothing to reject. Only the plain space
// counts as blank, so a tab makes a real password.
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
        // Skipping the call leaves the object with the password it was constructed with.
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
        // Supplies the spare last element that CryptoAPI arrays carry: "414243" becomes three
        // bytes plus a zero. Without it the last cipher byte would be taken for the spare one and
        // lost.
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

QString UnstorablePassword(const QString& password)
{
    QStringList lacked;
    // Whole code points are walked, so a character stored as a surrogate pair is looked up and
    // named once.
    for (const char32_t ch : password.toUcs4()) {
        if (windows1252::fromUnicode(ch) >= 0)
            continue;
        // Short code points are padded to four digits: 0x3B1 is shown as U+03B1.
        const QString named = QStringLiteral("%1 (U+%2)")
                                  .arg(QString::fromUcs4(&ch, 1),
                                       QString::number(uint(ch), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        if (!lacked.contains(named))
            lacked << named;
    }
    if (lacked.isEmpty())
        return QString();
    return QStringLiteral("The password holds characters that cannot be stored: %1. Passwords are kept in the "
                          "Windows-1252 character set; use its letters, digits and signs only.")
        .arg(lacked.join(QStringLiteral(", ")));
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
