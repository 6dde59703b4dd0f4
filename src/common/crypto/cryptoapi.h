#pragma once

#include "common/crypto/cryptprovider.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <optional>

namespace tessel {

// The crypto service: password-based encryption of byte data, one-way hashes
// of text, secure random data and salts, and conversions between texts, byte
// arrays and hexadecimal.
//
// Byte arrays follow one convention throughout: an array made from n bytes has
// n + 1 elements, the bytes followed by one spare zero, and every member that
// reads an array reads all elements but the last. An array of one element
// holds no data; an array of no elements was never filled, and reading it
// throws ComError 9.
//
// Texts stand for bytes through Windows-1252, one character per byte.
//
// Hash types: 1 MD5, 2 MD4, 3 MD2, 4 SHA-1. Cipher types: 1 RC4, 2 RC2, 3 DES,
// 4 triple DES and 5 two-key triple DES (the last two on the enhanced
// provider only). Other numbers name nothing.
class CryptoAPI {
public:
    CryptoAPI();
    ~CryptoAPI();
    CryptoAPI(const CryptoAPI&) = delete;
    CryptoAPI& operator=(const CryptoAPI&) = delete;

    void InputData(const QByteArray& arInData);
    QByteArray OutputData() const;
    bool EnhancedProvider() const;
    // Takes effect when the provider context is next opened.
    void EnhancedProvider(bool blnUseEnhanced);
    // An array with data is copied and the caller's array emptied; an array
    // without data sets the default password, or no password when the
    // default is switched off.
    void Password(QByteArray& arPWord);
    QByteArray Password() const;
    void UseDefaultPWD(bool blnUseDefaultPWD);

    QString ByteArrayToString(const QByteArray& arByte) const;
    QString ConvertByteToHex(const QByteArray& abytData) const;
    QString ConvertStringFromHex(const QString& strHex) const;
    // The digits are upper-case whatever blnRetUppercase says.
    QString ConvertStringToHex(const QString& strInput, bool blnRetUppercase = false) const;
    QString CreateHash(const QString& strInText = {}, qint16 intHashChoice = 0,
                       bool blnConvertToHex = false, bool blnAppendPassword = false,
                       bool blnCaseSensitive = false);
    QString CreateRandom(qint32 lngDataLength = 0, bool blnRetExactLength = false,
                         bool blnConvertToHex = false);
    QString CreateSaltValue(qint32 lngReturnLength = 0, bool blnUseLettersNumbersOnly = false);
    bool Decrypt(qint16 intHashType = 0, qint16 intCipherType = 0);
    bool Encrypt(qint16 intHashType = 0, qint16 intCipherType = 0);
    QByteArray StringToByteArray(const QVariant& varInput) const;
    float Rnd2(float sngLow, float sngHigh);

private:
    std::optional<HashAlgorithm> GetHashAlgorithm(qint16 hashType) const;
    std::optional<CipherAlgorithm> GetCipherAlgorithm(qint16 cipherType) const;
    bool AcquireContext();
    QByteArray BuildDefaultPassword();
    bool DoEncrypt(qint16 hashType, qint16 cipherType);
    bool DoDecrypt(qint16 hashType, qint16 cipherType);
    bool RunCipher(bool encrypt, qint16 hashType, qint16 cipherType);
    // The password's bytes, or what stands in for none: the default password,
    // else the empty text for a cipher and random letters for a hash.
    QByteArray PasswordText(bool forHash);

    QByteArray inputData_;            // the bytes themselves, no spare element
    QByteArray outputData_;           // array form: bytes and a spare zero, or nothing
    bool enhancedProvider_ = false;
    bool useDefaultPassword_ = true;
    QByteArray password_;             // array form
    std::optional<CryptProviderKind> context_;
};

} // namespace tessel
