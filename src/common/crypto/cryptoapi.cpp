/*
 * Encrypts, decrypts and hashes with a password held in the object, makes random text and converts
 * between text, bytes and hexadecimal. A caller sets InputData and, if wanted, Password, then
 * calls Encrypt or Decrypt, both of which end in RunCipher, and fetches OutputData. The byte
 * arrays exchanged carry one spare element at the end, which dataOf strips and arrayOf adds. Bad
 * choices and failed operations mostly answer with false or an empty string; an array without the
 * spare element, and Rnd2 without random data, throw.
 */
#include "common/crypto/cryptoapi.h"

#include "common/crypto/cryptosettings.h"
#include "common/crypto/hexbytes.h"
#include "common/crypto/securerandom.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include <exception>

namespace tessel {

namespace {

const QString kSource = QStringLiteral("CryptoAPI");
constexpr qint32 kSubscriptOutOfRange = 9;

// The data an array holds: all elements but the spare last one.
QByteArray dataOf(const QByteArray& array)
{
    // An array holding only the spare element is valid and means no data; one with no elements at
    // all is refused.
    if (array.isEmpty())
        throw ComError(kSubscriptOutOfRange, kSource, QStringLiteral("Subscript out of range"));
    return array.first(array.size() - 1);
}

QByteArray arrayOf(const QByteArray& bytes)
{
    QByteArray array = bytes;
    array.append('\0');
    return array;
}

// password_ must never be wholly empty, because PasswordText passes it to dataOf, which would
// throw.
QByteArray noPassword()
{
    return QByteArray(1, '\0');
}

} // namespace

CryptoAPI::CryptoAPI()
    : password_(noPassword())
{
}

CryptoAPI::~CryptoAPI()
{
    wipeBytes(inputData_);
    wipeBytes(outputData_);
    wipeBytes(password_);
}

void CryptoAPI::InputData(const QByteArray& arInData)
{
    wipeBytes(inputData_);
    inputData_ = dataOf(arInData);
}

// The result keeps its spare element, so it can go straight back into InputData to be decrypted.
// After a failure it has no elements at all, and InputData refuses that.
QByteArray CryptoAPI::OutputData() const
{
    return outputData_;
}

bool CryptoAPI::EnhancedProvider() const
{
    return enhancedProvider_;
}

// GetCipherAlgorithm heeds the new value at once, but a context already open keeps the provider it
// was opened with.
void CryptoAPI::EnhancedProvider(bool blnUseEnhanced)
{
    enhancedProvider_ = blnUseEnhanced;
}

void CryptoAPI::Password(QByteArray& arPWord)
{
    // An array without data asks for the default password or none and is left as it is; a real
    // password is taken over and the caller's array comes back empty.
    if (dataOf(arPWord).isEmpty()) {
        wipeBytes(password_);
        password_ = useDefaultPassword_ ? BuildDefaultPassword() : noPassword();
        return;
    }
    wipeBytes(password_);
    password_ = QByteArray(arPWord.constData(), arPWord.size());
    wipeBytes(arPWord);
    arPWord.clear();
}

QByteArray CryptoAPI::Password() const
{
    return password_;
}

// Leaves a password already held alone; the flag counts when Password gets no data or an operation
// finds none.
void CryptoAPI::UseDefaultPWD(bool blnUseDefaultPWD)
{
    useDefaultPassword_ = blnUseDefaultPWD;
}

QString CryptoAPI::ByteArrayToString(const QByteArray& arByte) const
{
    return windows1252::toUnicode(dataOf(arByte));
}

QString CryptoAPI::ConvertByteToHex(const QByteArray& abytData) const
{
    return bytesToHex(dataOf(abytData));
}

QString CryptoAPI::ConvertStringFromHex(const QString& strHex) const
{
    return windows1252::toUnicode(hexToBytes(strHex));
}

QString CryptoAPI::ConvertStringToHex(const QString& strInput, bool blnRetUppercase) const
{
    Q_UNUSED(blnRetUppercase); // the digits are upper-case already
    return bytesToHex(windows1252::fromUnicode(strInput));
}

QString CryptoAPI::CreateHash(const QString& strInText, qint16 intHashChoice, bool blnConvertToHex,
                              bool blnAppendPassword, bool blnCaseSensitive)
{
    Q_UNUSED(blnCaseSensitive); // the hexadecimal digits are upper-case either way
    try {
        if (!AcquireContext())
            return {};
        const auto algorithm = GetHashAlgorithm(intHashChoice);
        if (!algorithm)
            return {};
        QByteArray text = windows1252::fromUnicode(strInText);
        if (blnAppendPassword) {
            QByteArray password = PasswordText(true);
            text.append(password);
            wipeBytes(password);
        }
        const QByteArray digest = computeDigest(*algorithm, text);
        wipeBytes(text);
        return blnConvertToHex ? bytesToHex(digest) : windows1252::toUnicode(digest);
    } catch (const std::exception& e) {
        qWarning("CryptoAPI: creating a hash failed: %s", e.what());
        return {};
    }
}

QString CryptoAPI::CreateRandom(qint32 lngDataLength, bool blnRetExactLength, bool blnConvertToHex)
{
    if (!AcquireContext() || lngDataLength <= 0)
        return {};
    const auto random = secureRandomBytes(lngDataLength);
    if (!random)
        return {};
    const QString text = blnConvertToHex ? bytesToHex(*random) : windows1252::toUnicode(*random);
    // Hexadecimal writes two digits a byte, so 8 random bytes give 16 digits, of which an exact
    // length keeps the first 8.
    return blnRetExactLength ? text.left(lngDataLength) : text;
}

QString CryptoAPI::CreateSaltValue(qint32 lngReturnLength, bool blnUseLettersNumbersOnly)
{
    if (!blnUseLettersNumbersOnly)
        return CreateRandom(lngReturnLength, true, false);
    QString salt;
    for (qint32 i = 0; i < lngReturnLength; ++i) {
        // Codes 48 to 121 with the punctuation between the digits and the
        // letters moved up past it: digits, A-Z and a-y.
        const auto draw = secureRandomBelow(74);
        if (!draw)
            return {};
        // A draw of 9 gives 57, the digit 9; 10 gives 58, moved to 67, C; 43 gives 91, moved to
        // 100, d; 73 gives 121, y.
        char16_t c = char16_t(48 + *draw);
        if ((c >= 58 && c <= 64) || (c >= 91 && c <= 96))
            c += 9;
        salt.prepend(QChar(c));
    }
    return salt;
}

bool CryptoAPI::Decrypt(qint16 intHashType, qint16 intCipherType)
{
    return DoDecrypt(intHashType, intCipherType);
}

bool CryptoAPI::Encrypt(qint16 intHashType, qint16 intCipherType)
{
    return DoEncrypt(intHashType, intCipherType);
}

QByteArray CryptoAPI::StringToByteArray(const QVariant& varInput) const
{
    return arrayOf(windows1252::fromUnicode(varInput.toString()));
}

float CryptoAPI::Rnd2(float sngLow, float sngHigh)
{
    const auto r = secureRandomUnit();
    if (!r)
        throw ComError(error::GenericFailure, kSource,
                       QStringLiteral("The secure random source could not be read."));
    return sngLow + *r * (sngHigh - sngLow);
}

std::optional<HashAlgorithm> CryptoAPI::GetHashAlgorithm(qint16 hashType) const
{
    switch (hashType) {
    case 1: return HashAlgorithm::MD5;
    case 2: return HashAlgorithm::MD4;
    case 3: return HashAlgorithm::MD2;
    case 4: return HashAlgorithm::SHA1;
    default: return std::nullopt;
    }
}

std::optional<CipherAlgorithm> CryptoAPI::GetCipherAlgorithm(qint16 cipherType) const
{
    // Read for the provider the flag names, which may not be the open one.
    switch (cipherType) {
    case 1: return CipherAlgorithm::RC4;
    case 2: return CipherAlgorithm::RC2;
    case 3: return CipherAlgorithm::DES;
    case 4:
        if (enhancedProvider_)
            return CipherAlgorithm::TripleDES;
        return std::nullopt;
    case 5:
        if (enhancedProvider_)
            return CipherAlgorithm::TripleDES112;
        return std::nullopt;
    default: return std::nullopt;
    }
}

bool CryptoAPI::AcquireContext()
{
    // Our providers have no key containers to open, so opening cannot fail;
    // the choice of provider is fixed until the context is released.
    if (!context_)
        context_ = enhancedProvider_ ? CryptProviderKind::Enhanced : CryptProviderKind::Base;
    return true;
}

QByteArray CryptoAPI::BuildDefaultPassword()
{
    if (useDefaultPassword_)
        return arrayOf(windows1252::fromUnicode(cryptosettings::DefaultPassword()));
    return arrayOf(windows1252::fromUnicode(CreateSaltValue(20, true)));
}

bool CryptoAPI::DoEncrypt(qint16 hashType, qint16 cipherType)
{
    return RunCipher(true, hashType, cipherType);
}

bool CryptoAPI::DoDecrypt(qint16 hashType, qint16 cipherType)
{
    return RunCipher(false, hashType, cipherType);
}

// Returns the password without the spare element, as a copy that the caller may wipe without
// harming password_.
QByteArray CryptoAPI::PasswordText(bool forHash)
{
    const QByteArray held = dataOf(password_);
    if (!held.isEmpty())
        return held;
    if (useDefaultPassword_) {
        QByteArray fallback = BuildDefaultPassword();
        if (forHash) {
            const QByteArray text = dataOf(fallback);
            wipeBytes(fallback);
            return text;
        }
        // The cipher operations adopt the default as the object's password.
        wipeBytes(password_);
        // From here on Password() returns the default, even if UseDefaultPWD is switched off
        // later.
        password_ = fallback;
        return dataOf(password_);
    }
    // A hash gets a fresh random salt here and so cannot be repeated; a cipher gets empty text,
    // since Decrypt must arrive at the same key as Encrypt.
    if (forHash)
        return windows1252::fromUnicode(CreateSaltValue(20, true));
    return {};
}

bool CryptoAPI::RunCipher(bool encrypt, qint16 hashType, qint16 cipherType)
{
    // Cleared first, so a failure below cannot leave an earlier result to be taken for the new
    // one.
    wipeBytes(outputData_);
    outputData_.clear();
    const auto hash = GetHashAlgorithm(hashType);
    const auto cipher = GetCipherAlgorithm(cipherType);
    if (!hash || !cipher) {
        // The next operation that opens a context chooses the provider by the flag again.
        context_.reset();
        return false;
    }
    if (!AcquireContext())
        return false;

    QByteArray password;
    std::optional<CipherKey> key;
    bool ok = false;
    try {
        password = PasswordText(false);
        key = deriveSessionKey(*context_, *cipher, *hash, computeDigest(*hash, password));
        if (key) {
            // Encrypting 3 bytes with a block cipher pads them to 8, more than the 6 allowed
            // below, and fails; 4 bytes also give 8 and pass. Empty input passes only under RC4,
            // which adds no padding.
            const auto result = encrypt ? encryptFinal(*key, inputData_)
                                        : decryptFinal(*key, inputData_);
            // The result must fit a buffer twice the input's length.
            if (result && result->size() <= 2 * inputData_.size()) {
                outputData_ = arrayOf(*result);
                ok = true;
            }
        }
    } catch (const std::exception& e) {
        qWarning("CryptoAPI: %s failed: %s", encrypt ? "encrypting" : "decrypting", e.what());
        ok = false;
    }
    // Done after the try block, so the key and the password are wiped after a failure or an
    // exception too.
    if (key)
        wipeBytes(key->material);
    wipeBytes(password);
    return ok;
}

} // namespace tessel
