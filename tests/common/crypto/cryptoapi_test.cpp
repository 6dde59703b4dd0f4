// The crypto service class: hashes against the RFC answers, ciphers against
// an independent computation (reference.py), and the class's own rules.
#include "common/crypto/cryptoapi.h"
#include "common/crypto/cryptosettings.h"
#include "platform/com/comerror.h"
#include "platform/text/windows1252.h"

#include "reference.h"
#include "support/testenv.h"

#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tessel;

namespace {

// Exercises the CryptoAPI class in three ways: digests against fixed answers, ciphertexts against
// values that test::runReference computes from a JSON request, and rules of state and conversion
// checked directly. Data goes through the object in a fixed order: password, input, Encrypt or
// Decrypt, output. Byte arrays carry one spare zero at the end, which array() adds and
// encryptBytes() takes off again. An object keeps its password and its open provider context
// between calls, so tests that depend on either start with a new object.
class CryptoApiTest : public ::testing::Test {
protected:
    test::TempHome home;

    // An array of the class's form: the bytes and a spare zero.
    static QByteArray array(const QByteArray& bytes) { return bytes + QByteArray(1, '\0'); }

    // Sets password and input afresh on each call, so one object can serve several encryptions
    // while its provider context carries over. The output is read even when Encrypt fails.
    static QByteArray encryptBytes(CryptoAPI& crypto, qint16 hash, qint16 cipher,
                                   const QByteArray& password, const QByteArray& data, bool* ok)
    {
        // Password() empties the array it is given once it has taken the data, so it gets a local
        // copy and the caller's password survives.
        QByteArray pw = array(password);
        crypto.Password(pw);
        crypto.InputData(array(data));
        *ok = crypto.Encrypt(hash, cipher);
        const QByteArray out = crypto.OutputData();
        // chopped(1) needs at least one byte, so an output with no elements, as after a failed
        // Encrypt, is returned as it is. An output of just the spare zero becomes empty too, so
        // only ok tells the two apart.
        return out.isEmpty() ? out : out.chopped(1);
    }
};

QByteArray repeated(const char* text, int times)
{
    return QByteArray(text).repeated(times);
}

TEST_F(CryptoApiTest, HashesMatchRfcAnswers)
{
    struct Case { qint16 type; QByteArray text; const char* digest; };
    const QByteArray alphabet = "abcdefghijklmnopqrstuvwxyz";
    const QByteArray alnum = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QByteArray digits = repeated("1234567890", 8);
    const Case cases[] = {
        // RFC 1321 (MD5)
        {1, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {1, "a", "0cc175b9c0f1b6a831c399e269772661"},
        {1, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {1, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {1, alphabet, "c3fcd3d76192e4007dfb496cca67e13b"},
        {1, alnum, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {1, digits, "57edf4a22be3c955ac49da2e2107b67a"},
        // RFC 1320 (MD4)
        {2, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {2, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {2, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {2, "message digest", "d9130a8164549fe818874806e1c7014b"},
        {2, alphabet, "d79e1c308aa5bbcdeea8ed63df412da9"},
        {2, alnum, "043f8582f241db351ce627e153e7f0e4"},
        {2, digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // RFC 1319 (MD2)
        {3, "", "8350e5a3e24c153df2275c9f80692773"},
        {3, "a", "32ec01ec4a6dac72c0ab96fb34c0b5d1"},
        {3, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
        {3, "message digest", "ab4f496bfb2a530b219ff33031fe06b0"},
        {3, alphabet, "4e8ddff3650292ab5a4108c3aa47940b"},
        {3, alnum, "da33def2a42df13975352846c30338cd"},
        {3, digits, "d5976f79d83d3a0dc9806c3c66f3efd8"},
        // RFC 3174 (SHA-1)
        {4, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {4, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {4, QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {4, repeated("01234567", 80), "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const Case& c : cases) {
        CryptoAPI crypto;
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(crypto.CreateHash(text, c.type, true), QString::fromLatin1(c.digest).toUpper())
            << "type " << c.type << " of " << c.text.left(40).constData();
        // Without hexadecimal the digest comes back one character per byte.
        EXPECT_EQ(windows1252::fromUnicode(crypto.CreateHash(text, c.type, false)),
                  QByteArray::fromHex(c.digest));
    }
}

TEST_F(CryptoApiTest, UnknownTypesGiveNothing)
{
    CryptoAPI crypto;
    for (qint16 type : {0, 5, -1, 99})
        EXPECT_EQ(crypto.CreateHash(QStringLiteral("abc"), type, true), QString()) << type;
    // Starts as true so that the false below can only come from Encrypt.
    bool ok = true;
    encryptBytes(crypto, 5, 1, "pw", "data", &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(crypto.OutputData().isEmpty());
    for (qint16 cipher : {0, 6, -1}) {
        encryptBytes(crypto, 1, cipher, "pw", "data", &ok);
        EXPECT_FALSE(ok) << cipher;
    }
}

// Every provider, hash and cipher the reference can compute, byte for byte.
TEST_F(CryptoApiTest, CiphersMatchIndependentComputation)
{
    struct Case { bool enhanced; qint16 hash; qint16 cipher; const char* names[3]; };
    const Case cases[] = {
        {false, 1, 1, {"base", "md5", "rc4"}},
        {false, 4, 1, {"base", "sha1", "rc4"}},
        {true, 1, 1, {"enhanced", "md5", "rc4"}},
        {true, 4, 1, {"enhanced", "sha1", "rc4"}},
        {false, 1, 3, {"base", "md5", "des"}},
        {true, 4, 3, {"enhanced", "sha1", "des"}},
        {true, 1, 4, {"enhanced", "md5", "3des"}},  // key longer than the digest
        {true, 4, 4, {"enhanced", "sha1", "3des"}}, // likewise
        {true, 1, 5, {"enhanced", "md5", "3des112"}},
        {true, 4, 5, {"enhanced", "sha1", "3des112"}},
    };
    const QByteArray password = "S3cret \x80\xff";
    // The zeros are appended as a QByteArray because a literal would end at the first one. They
    // stand before the last byte, so code that took a zero for the end would lose data. The total
    // is 35 + 3 + 1 = 39 bytes, not a multiple of 8, so the block ciphers have to fill up their
    // last block.
    const QByteArray data = QByteArray("Plain text with blanks   and zeros ") + QByteArray(3, '\0') + "\xfe";

    QJsonArray requestCases;
    for (const Case& c : cases)
        requestCases.append(QJsonObject{{"provider", c.names[0]}, {"hash", c.names[1]},
                                        {"cipher", c.names[2]},
                                        {"password", QString::fromLatin1(password.toHex())},
                                        {"data", QString::fromLatin1(data.toHex())}});
    const QJsonArray expected = test::runReference({{"op", "cipher"}, {"cases", requestCases}});
    ASSERT_EQ(expected.size(), qsizetype(std::size(cases)));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string name = std::string(c.names[0]) + "/" + c.names[1] + "/" + c.names[2];
        CryptoAPI crypto;
        crypto.EnhancedProvider(c.enhanced);
        bool ok = false;
        const QByteArray sealed = encryptBytes(crypto, c.hash, c.cipher, password, data, &ok);
        ASSERT_TRUE(ok) << name;
        EXPECT_EQ(sealed.toHex().toUpper(), expected[i].toObject()["out"].toString().toLatin1()) << name;

        QByteArray pw = array(password);
        crypto.Password(pw);
        // encryptBytes() took the spare zero off, so array() has to put it back before the
        // ciphertext goes in again.
        crypto.InputData(array(sealed));
        ASSERT_TRUE(crypto.Decrypt(c.hash, c.cipher)) << name;
        EXPECT_EQ(crypto.OutputData(), array(data)) << name;
    }
}

TEST_F(CryptoApiTest, EveryHashAndCipherRoundTripsOnTheEnhancedProvider)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // All 4 hashes with all 5 ciphers, 20 pairs, including hashes 2 and 3 and cipher 2, which the
    // comparison with the reference leaves out.
    for (qint16 hash = 1; hash <= 4; ++hash) {
        for (qint16 cipher = 1; cipher <= 5; ++cipher) {
            CryptoAPI crypto;
            crypto.EnhancedProvider(true);
            bool ok = false;
            const QByteArray sealed = encryptBytes(crypto, hash, cipher, "pw", all, &ok);
            ASSERT_TRUE(ok) << hash << "/" << cipher;
            // A block cipher may give more than 256 bytes, and a longer array would differ by its
            // length alone, so the comparison is cut to the length of the input.
            EXPECT_NE(sealed.left(256), all);
            QByteArray pw = array("pw");
            crypto.Password(pw);
            crypto.InputData(array(sealed));
            ASSERT_TRUE(crypto.Decrypt(hash, cipher)) << hash << "/" << cipher;
            EXPECT_EQ(crypto.OutputData(), array(all)) << hash << "/" << cipher;
        }
    }
}

// The enhanced-only ciphers depend on the provider open at the time, not on
// the flag alone.
TEST_F(CryptoApiTest, ProviderIsChosenWhenTheContextOpens)
{
    bool ok = true;
    {
        CryptoAPI crypto;
        // The 8 bytes of input satisfy the rule of twice the length, so the failure comes from the
        // provider and not from the buffer.
        encryptBytes(crypto, 1, 4, "pw", "12345678", &ok);
        EXPECT_FALSE(ok) << "triple DES on the base provider";
    }
    {
        CryptoAPI crypto;
        crypto.EnhancedProvider(true);
        encryptBytes(crypto, 1, 5, "pw", "12345678", &ok);
        EXPECT_TRUE(ok);
    }
    {
        CryptoAPI crypto;
        crypto.CreateHash(QStringLiteral("x"), 1); // opens the base provider
        crypto.EnhancedProvider(true);
        // Triple DES serves as the probe for the open context, as it works on the enhanced
        // provider and fails on the base one.
        encryptBytes(crypto, 1, 4, "pw", "12345678", &ok);
        EXPECT_FALSE(ok) << "the base context stays open";
        // An unknown type releases the context; the next one opens enhanced.
        encryptBytes(crypto, 9, 1, "pw", "12345678", &ok);
        EXPECT_FALSE(ok);
        encryptBytes(crypto, 1, 4, "pw", "12345678", &ok);
        EXPECT_TRUE(ok);
    }
    {
        // The key length too: 40-bit RC4 on base, 128-bit on enhanced.
        CryptoAPI base;
        CryptoAPI enhanced;
        enhanced.EnhancedProvider(true);
        const QByteArray a = encryptBytes(base, 1, 1, "pw", "same data", &ok);
        const QByteArray b = encryptBytes(enhanced, 1, 1, "pw", "same data", &ok);
        EXPECT_NE(a, b);
    }
}

// The result must fit a buffer of twice the input's length.
TEST_F(CryptoApiTest, BlockCipherOutputMustFitTwiceTheInput)
{
    // A DES block is 8 bytes, and the input is filled up to whole blocks. 3 bytes become 8, over
    // the limit of 2 * 3 = 6, and fail; 4 bytes become 8 and just meet the limit of 8. 8 bytes
    // pass even with a whole block of padding, since 16 = 2 * 8. Empty input has a limit of 0 and
    // fails too.
    struct Case { int length; bool fits; };
    for (const Case c : {Case{0, false}, Case{1, false}, Case{3, false}, Case{4, true}, Case{7, true},
                         Case{8, true}}) {
        CryptoAPI crypto;
        bool ok = !c.fits;
        encryptBytes(crypto, 1, 3, "pw", QByteArray(c.length, 'd'), &ok);
        EXPECT_EQ(ok, c.fits) << c.length;
    }
    CryptoAPI crypto;
    bool ok = false;
    // The input is just the spare zero, which counts as no data. The result is empty either way,
    // so ok has to tell this success from a failure.
    EXPECT_EQ(encryptBytes(crypto, 1, 1, "pw", QByteArray(), &ok), QByteArray());
    EXPECT_TRUE(ok) << "a stream cipher on no data gives no data";
}

TEST_F(CryptoApiTest, PasswordRules)
{
    const QByteArray defaultPassword = windows1252::fromUnicode(cryptosettings::DefaultPassword());
    ASSERT_EQ(defaultPassword.size(), 20);
    bool ok = false;

    CryptoAPI reference;
    const QByteArray underDefault = encryptBytes(reference, 1, 1, defaultPassword, "text", &ok);

    // The empty password means the default one, and becomes it.
    CryptoAPI crypto;
    // This has to be checked before the encryption below, which replaces the unset password with
    // the default one.
    EXPECT_EQ(crypto.Password(), QByteArray(1, '\0'));
    EXPECT_EQ(encryptBytes(crypto, 1, 1, "", "text", &ok), underDefault);
    EXPECT_EQ(crypto.Password(), array(defaultPassword));

    // A one-character password is a real password.
    CryptoAPI single;
    // As an array this is two bytes, one more than the lone zero of the empty password, so it is
    // the nearest case that must not fall back to the default.
    EXPECT_NE(encryptBytes(single, 1, 1, "x", "text", &ok), underDefault);

    // With the default off the empty password is the empty text.
    CryptoAPI noDefault;
    noDefault.UseDefaultPWD(false);
    QByteArray none = array("");
    noDefault.Password(none);
    EXPECT_EQ(noDefault.Password(), QByteArray(1, '\0'));
    noDefault.InputData(array("text"));
    ASSERT_TRUE(noDefault.Encrypt(1, 1));
    const QJsonArray expected = test::runReference(
        {{"op", "cipher"},
         {"cases", QJsonArray{QJsonObject{{"provider", "base"}, {"hash", "md5"}, {"cipher", "rc4"},
                                          {"password", ""}, {"data", "74657874"}}}}});
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(noDefault.ConvertByteToHex(noDefault.OutputData()),
              expected[0].toObject()["out"].toString());

    // A password with data is copied and the caller's array emptied.
    CryptoAPI keeps;
    QByteArray given = array("secret");
    keeps.Password(given);
    EXPECT_TRUE(given.isEmpty());
    EXPECT_EQ(keeps.Password(), array("secret"));
}

TEST_F(CryptoApiTest, HashWithAppendedPassword)
{
    const QString text = QStringLiteral("user text");
    CryptoAPI withPassword;
    QByteArray pw = array("pw");
    withPassword.Password(pw);
    // The fourth argument puts the password after the text, so the digest is that of "user
    // textpw".
    EXPECT_EQ(withPassword.CreateHash(text, 1, true, true), withPassword.CreateHash(text + "pw", 1, true));

    CryptoAPI withDefault;
    EXPECT_EQ(withDefault.CreateHash(text, 1, true, true),
              withDefault.CreateHash(text + cryptosettings::DefaultPassword(), 1, true));
    EXPECT_EQ(withDefault.Password(), QByteArray(1, '\0')) << "hashing leaves the password unset";

    // No password and no default: a fresh random password each time.
    CryptoAPI random;
    random.UseDefaultPWD(false);
    const QString first = random.CreateHash(text, 1, true, true);
    EXPECT_EQ(first.size(), 32);
    EXPECT_NE(first, random.CreateHash(text, 1, true, true));
    EXPECT_NE(first, random.CreateHash(text, 1, true, false));
}

TEST_F(CryptoApiTest, Conversions)
{
    CryptoAPI crypto;
    EXPECT_EQ(crypto.StringToByteArray(QString()), QByteArray(1, '\0'));
    EXPECT_EQ(crypto.ByteArrayToString(QByteArray(1, '\0')), QString());
    EXPECT_EQ(crypto.ConvertByteToHex(QByteArray(1, '\0')), QString());
    // The euro sign is 0x80 in Windows-1252 and ÿ is 0xFF; Ω has no place there and becomes a
    // question mark. The explicit length keeps the final zero in the expected array.
    EXPECT_EQ(crypto.StringToByteArray(QStringLiteral("A€ÿΩ")), QByteArray("A\x80\xff?\0", 5));
    EXPECT_EQ(crypto.StringToByteArray(42), QByteArray("42\0", 3));
    EXPECT_EQ(crypto.ByteArrayToString(QByteArray("A\x80\x81\0", 4)), QStringLiteral("A€\u0081"));
    // Only the last zero is the spare one: the leading zero byte is data and gives 00, so 5 bytes
    // make 8 digits.
    EXPECT_EQ(crypto.ConvertByteToHex(QByteArray("\x00\x0f\xa0\xff\0", 5)), QStringLiteral("000FA0FF"));
    EXPECT_EQ(crypto.ConvertStringToHex(QStringLiteral("A€ÿ"), false), QStringLiteral("4180FF"));
    EXPECT_EQ(crypto.ConvertStringToHex(QStringLiteral("\u00e9"), true), QStringLiteral("E9"));

    struct FromHex { const char* hex; QString text; };
    // Digits are read in pairs, in either case: 41fF80 is 41, FF and 80, so A, ÿ and the euro
    // sign. A bad pair does not reject the text: G1 gives one zero character, which differs from
    // the empty text that an odd length gives.
    const FromHex cases[] = {
        {"", QString()},
        {"0a", QStringLiteral("\n")},
        {"0A", QStringLiteral("\n")},
        {"41fF80", QStringLiteral("Aÿ€")},
        {"abc", QString()},         // odd length
        {"G1", QString(QChar(0))},  // starts with no digit
        {"1G", QStringLiteral("\x01")}, // read as far as the digits go
    };
    for (const FromHex& c : cases)
        EXPECT_EQ(crypto.ConvertStringFromHex(QString::fromLatin1(c.hex)), c.text) << c.hex;

    // An array that never had elements is a run-time error for the caller.
    for (auto call : {+[](CryptoAPI& c) { c.ConvertByteToHex({}); },
                      +[](CryptoAPI& c) { c.ByteArrayToString({}); },
                      +[](CryptoAPI& c) { c.InputData({}); }}) {
        // The unary plus makes each lambda a plain function pointer, so the three share one type
        // in the list. The arrays passed have no elements, unlike the lone zero accepted above,
        // and a call that returns instead of throwing runs into ADD_FAILURE.
        try {
            call(crypto);
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), 9);
        }
    }
}

TEST_F(CryptoApiTest, RandomDataAndSalts)
{
    CryptoAPI crypto;
    EXPECT_EQ(crypto.CreateRandom(0, false, true), QString());
    EXPECT_EQ(crypto.CreateRandom(-5, false, true), QString());
    const QString hex = crypto.CreateRandom(16, false, true);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(hex).hasMatch()) << hex.toStdString();
    EXPECT_NE(hex, crypto.CreateRandom(16, false, true));
    EXPECT_EQ(crypto.CreateRandom(16, true, true).size(), 16);
    EXPECT_EQ(crypto.CreateRandom(16, false, false).size(), 16);
    EXPECT_EQ(crypto.CreateSaltValue(12, false).size(), 12);

    // The set ends at y, not z: 10 digits, 26 capitals and 25 small letters make 61.
    const QRegularExpression saltChars(QStringLiteral("^[0-9A-Za-y]*$"));
    // If the draws are even, a given character is absent from 4000 of them with a chance of
    // (60/61)^4000, below 1e-28, so the search below does not fail by bad luck in practice.
    QString all;
    for (int i = 0; i < 200; ++i)
        all += crypto.CreateSaltValue(20, true);
    EXPECT_EQ(all.size(), 4000);
    EXPECT_TRUE(saltChars.match(all).hasMatch()) << all.toStdString();
    // Every one of the 61 characters turns up in 4000 draws.
    for (const QChar c : QStringLiteral("09AZaly"))
        EXPECT_TRUE(all.contains(c)) << char(c.unicode());
    EXPECT_NE(crypto.CreateSaltValue(20, true), crypto.CreateSaltValue(20, true));

    // 48 and 122 are the codes of 0 and z. The lower bound may come up and the upper may not, so
    // rounding down gives at most 121, the code of y.
    for (int i = 0; i < 1000; ++i) {
        const float r = crypto.Rnd2(48.0f, 122.0f);
        ASSERT_GE(r, 48.0f);
        ASSERT_LT(r, 122.0f);
    }
}

TEST_F(CryptoApiTest, WrongPasswordGivesWrongTextOfTheSameLength)
{
    CryptoAPI crypto;
    bool ok = false;
    const QByteArray sealed = encryptBytes(crypto, 1, 1, "right", "message", &ok);
    QByteArray pw = array("wrong");
    crypto.Password(pw);
    crypto.InputData(array(sealed));
    // RC4 has no padding and no check value, so a wrong key goes unnoticed: Decrypt succeeds and
    // gives other bytes, here 7 and the spare zero.
    ASSERT_TRUE(crypto.Decrypt(1, 1));
    EXPECT_EQ(crypto.OutputData().size(), 8);
    EXPECT_NE(crypto.OutputData(), array("message"));
}

} // namespace
