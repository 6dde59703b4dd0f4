// Text encryption and hashing against an independent computation
// (reference.py), and the installation's crypto settings.
#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "platform/settings/settingsstore.h"

#include "reference.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tessel;
using namespace tessel::modCryptoFunctions;

namespace {

// Checks text encryption and hashing, and the settings they rest on. EncryptString and HashString
// are compared with answers from test::runReference, which is told the default password in use
// because an empty password stands for it; DecryptString has to bring the text back. The settings
// are kept in the machine hive under the test's own home, so each test starts like a new
// installation; writeSetting() changes single values there and corruptMachineHive() spoils the
// whole file. First use of the key creates and stores it, so the order of calls matters in the
// settings tests.
class CryptoFunctionsTest : public ::testing::Test {
protected:
    test::TempHome home;

    // ASSERT_EQ leaves only this helper when it fails, not the test that called it, and it needs a
    // function that returns void.
    static void writeSetting(const char* name, const QString& value)
    {
        ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, cryptosettings::settingsKey(),
                                         QString::fromLatin1(name), RegValueType::String, value),
                  RegStatus::Success);
    }

    // Makes the directory first, in case nothing has been stored yet, and then replaces whatever
    // the file held.
    static void corruptMachineHive()
    {
        const QString path = settings::hiveFilePath(settings::Hive::LocalMachine);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("\x01\x02 not a settings file \xff\n");
    }
};

// Texts in the Windows-1252 form they are encrypted in: what it lacks is '?'.
QString asSingleByte(const QString& text)
{
    // Goes by code points and not by UTF-16 units, so an emoji, two units in a QString, becomes
    // one question mark.
    QString out;
    for (const uint code : text.toUcs4()) {
        // ASCII and 0xA0 to 0xFF keep their codes; the rest of the set is listed. The last five
        // stand for the bytes to which Windows-1252 gives no character and pass as control
        // characters of the same code, while another control such as U+0080 becomes a question
        // mark.
        const bool inSet = code < 0x80 || (code >= 0xA0 && code <= 0xFF)
                           || QStringLiteral("€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ\u0081\u008D\u008F\u0090\u009D")
                                  .contains(QChar(char16_t(code)));
        out += inSet ? QString(QChar(char16_t(code))) : QStringLiteral("?");
    }
    return out;
}

struct TextCase {
    QString text;
    QString password;
};

// One line is 40 characters, each a single byte in Windows-1252, so 2000 lines make 80,000 bytes
// and 160,000 hexadecimal digits.
const QString kLongText = QStringLiteral("Long body line with Grüße and € signs.\r\n").repeated(2000);

// Covers what could be lost on the way: blanks at the ends, zero characters first and last,
// characters outside Windows-1252 in text and password, and empty or blank passwords.
std::vector<TextCase> textCases()
{
    return {
        {QStringLiteral("hello"), QStringLiteral("FA126481E682A391323F6752CD6F7149")},
        {QStringLiteral("a"), QStringLiteral("x")},
        {QStringLiteral("trailing blanks   "), QStringLiteral(" key with blanks ")},
        {QStringLiteral("Grüße aus Köln, 10 € – “quoted” ‰"), QStringLiteral("pässwörd€")},
        {QStringLiteral("Ωμέγα 中文 and 😀 emoji"), QStringLiteral("Ω key 😀")},
        {QString(QChar(0)) + QStringLiteral("zero\tbytes") + QChar(0), QStringLiteral("k")},
        {QStringLiteral("C1 \u0081\u008D\u008F\u0090\u009D"), QStringLiteral("\u0090")},
        {QStringLiteral("under the default password"), QString()},
        {QStringLiteral("blank password means default"), QStringLiteral("   ")},
        {kLongText, QStringLiteral("0123456789ABCDEF0123456789ABCDEF")},
    };
}

TEST_F(CryptoFunctionsTest, EncryptStringMatchesIndependentComputation)
{
    const auto cases = textCases();
    QJsonArray request;
    for (const TextCase& c : cases)
        request.append(QJsonObject{{"text", c.text}, {"password", c.password}});
    const QJsonArray expected = test::runReference(
        {{"op", "encryptstring"}, {"defaultPassword", cryptosettings::DefaultPassword()}, {"cases", request}});
    ASSERT_EQ(expected.size(), qsizetype(cases.size()));

    const QRegularExpression upperHex(QStringLiteral("^[0-9A-F]*$"));
    for (size_t i = 0; i < cases.size(); ++i) {
        const TextCase& c = cases[i];
        const QString sealed = EncryptString(c.text, c.password);
        EXPECT_EQ(sealed, expected[i].toString()) << "case " << i;
        EXPECT_TRUE(upperHex.match(sealed).hasMatch()) << "case " << i;
        // Two digits for each byte and nothing for padding: hello gives 10.
        EXPECT_EQ(sealed.size(), 2 * asSingleByte(c.text).size()) << "case " << i;
        // A blank password means the default one to EncryptString but is used as it stands by
        // DecryptString, so it is swapped for the empty one. Other passwords go in untrimmed.
        const QString password = c.password.trimmed().isEmpty() ? QString() : c.password;
        EXPECT_EQ(DecryptString(sealed, password), asSingleByte(c.text)) << "case " << i;
    }
}

TEST_F(CryptoFunctionsTest, HashStringMatchesIndependentComputation)
{
    const QStringList texts = {QString(), QStringLiteral("password"),
                               QStringLiteral("pw0123456789ABCDEF0123456789ABCDEF521ACECDF43CA98167507B9838D00FFC"),
                               QStringLiteral("Grüße € Ω 😀"), kLongText};
    QJsonArray request;
    for (const QString& t : texts)
        request.append(t);
    const QJsonArray expected = test::runReference({{"op", "hash"}, {"cases", request}});
    ASSERT_EQ(expected.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(HashString(texts[i]), expected[i].toString()) << "text " << i;
        // Equal results twice in a row show that no random part goes into the hash.
        EXPECT_EQ(HashString(texts[i]), HashString(texts[i]));
    }
    EXPECT_EQ(HashString(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST_F(CryptoFunctionsTest, EdgeCases)
{
    EXPECT_EQ(EncryptString(QString(), QStringLiteral("key")), QString());
    EXPECT_EQ(DecryptString(QString(), QStringLiteral("key")), QString());

    const QString sealed = EncryptString(QStringLiteral("Secret PIN 1234"), QStringLiteral("key"));
    EXPECT_EQ(DecryptString(sealed.toLower(), QStringLiteral("key")), QStringLiteral("Secret PIN 1234"));
    EXPECT_EQ(DecryptString(sealed.chopped(1), QStringLiteral("key")), QString()) << "odd digit count";
    EXPECT_EQ(DecryptString(QStringLiteral("***************"), QStringLiteral("key")), QString());

    // A password one letter off gives no error, only 15 characters of other text, as many as were
    // encrypted.
    const QString wrong = DecryptString(sealed, QStringLiteral("kez"));
    EXPECT_EQ(wrong.size(), 15);
    EXPECT_NE(wrong, QStringLiteral("Secret PIN 1234"));

    // The empty password is the default one both ways; blanks only are the
    // default when encrypting but themselves when decrypting.
    const QString underDefault = EncryptString(QStringLiteral("text"), QString());
    EXPECT_EQ(DecryptString(underDefault, QString()), QStringLiteral("text"));
    EXPECT_EQ(EncryptString(QStringLiteral("text"), QStringLiteral("  ")), underDefault);
    EXPECT_NE(DecryptString(underDefault, QStringLiteral("  ")), QStringLiteral("text"));
    EXPECT_NE(EncryptString(QStringLiteral("text"), QStringLiteral("x")), underDefault);
}

TEST_F(CryptoFunctionsTest, KeyAndSaltAreMadeAtFirstUseAndKept)
{
    const QString key = cryptosettings::StorageKey();
    const QString salt = cryptosettings::PasswordSalt();
    EXPECT_NE(key, QStringLiteral("FA126481E682A391323F6752CD6F7149")) << "the built-in key";
    EXPECT_NE(salt, cryptosettings::BuiltInPasswordSalt());
    EXPECT_EQ(cryptosettings::StorageKey(), key);
    EXPECT_EQ(cryptosettings::PasswordSalt(), salt);
    QVariant stored;
    // Reads the setting past cryptosettings to show that the returned key is the stored one and
    // not a value held in memory alone.
    ASSERT_EQ(RegLib().ReadRegValue(RegHive::LocalMachine, cryptosettings::settingsKey(),
                                    QString::fromLatin1(cryptosettings::StorageKeyValue), RegValueType::String,
                                    QString(), stored),
              RegStatus::Success);
    EXPECT_EQ(stored.toString(), key);
    // Qt reports the rights of the owner and of the current user separately, so these four flags
    // together mean read and write for the owner and nothing for group or others.
    EXPECT_EQ(QFile(settings::hiveFilePath(settings::Hive::LocalMachine)).permissions(),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Another installation gets values of its own.
    test::TempHome other;
    // The second home is in force from its construction, so these calls find no stored values and
    // make new ones.
    EXPECT_NE(cryptosettings::StorageKey(), key);
    EXPECT_NE(cryptosettings::PasswordSalt(), salt);
}

TEST_F(CryptoFunctionsTest, SecretsWrittenUnderTheBuiltInKeyAreKeptReadable)
{
    const QString builtIn = QStringLiteral("FA126481E682A391323F6752CD6F7149");
    const QString database = QStringLiteral("Software\\Quillon\\TesselServer\\Database");
    const QString modem = QStringLiteral("Software\\Quillon\\TesselServer\\Modx Connector\\Devices\\1");
    // Both secrets have to be stored before the first StorageKey() call, as that call makes the
    // new key and has to encrypt again what was stored under the built-in one.
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, database, QStringLiteral("ODBSQLPwd"), RegValueType::String,
                                     EncryptString(QStringLiteral("db password"), builtIn)),
              RegStatus::Success);
    ASSERT_EQ(RegLib().WriteRegValue(RegHive::LocalMachine, modem, QStringLiteral("PIN"), RegValueType::String,
                                     EncryptString(QStringLiteral("1234"), builtIn)),
              RegStatus::Success);
    const QString key = cryptosettings::StorageKey();
    auto read = [](const QString& subKey, const QString& name) {
        QVariant value;
        RegLib().ReadRegValue(RegHive::LocalMachine, subKey, name, RegValueType::String, QString(), value);
        return value.toString();
    };
    EXPECT_EQ(DecryptString(read(database, QStringLiteral("ODBSQLPwd")), key), QStringLiteral("db password"));
    EXPECT_EQ(DecryptString(read(modem, QStringLiteral("PIN")), key), QStringLiteral("1234"));
    // Once made, the key is not made again and nothing is encrypted twice.
    EXPECT_EQ(cryptosettings::StorageKey(), key);
    EXPECT_EQ(DecryptString(read(database, QStringLiteral("ODBSQLPwd")), key), QStringLiteral("db password"));
}

TEST_F(CryptoFunctionsTest, SettingsCanBeChanged)
{
    const QRegularExpression hex32(QStringLiteral("^[0-9A-F]{32}$"));
    EXPECT_TRUE(hex32.match(cryptosettings::StorageKey()).hasMatch());
    EXPECT_TRUE(hex32.match(cryptosettings::PasswordSalt()).hasMatch());
    EXPECT_NE(cryptosettings::StorageKey(), cryptosettings::PasswordSalt());
    EXPECT_EQ(cryptosettings::DefaultPassword().size(), 20);

    // The values are replaced after first use has made them, and the next calls must return the
    // new ones, so a copy kept from the earlier calls would fail here.
    writeSetting(cryptosettings::StorageKeyValue, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    writeSetting(cryptosettings::SaltValue, QStringLiteral("FFEEDDCCBBAA99887766554433221100"));
    writeSetting(cryptosettings::DefaultPasswordValue, QStringLiteral("another default pw!!"));
    EXPECT_EQ(cryptosettings::StorageKey(), QStringLiteral("00112233445566778899AABBCCDDEEFF"));
    EXPECT_EQ(cryptosettings::PasswordSalt(), QStringLiteral("FFEEDDCCBBAA99887766554433221100"));

    // The changed default password is what an empty password means now.
    const QJsonArray expected = test::runReference(
        {{"op", "encryptstring"},
         {"defaultPassword", "another default pw!!"},
         {"cases", QJsonArray{QJsonObject{{"text", "data"}, {"password", ""}}}}});
    ASSERT_EQ(expected.size(), 1);
    EXPECT_EQ(EncryptString(QStringLiteral("data"), QString()), expected[0].toString());
}

// An unreadable store must not quietly stand in the default for a secret.
TEST_F(CryptoFunctionsTest, UnreadableSettingsAreErrors)
{
    // Has to run while the settings can still be read; DecryptString gets the result at the end.
    const QString underDefault = EncryptString(QStringLiteral("text"), QString());
    // DecryptString gives empty text for empty text, so without this check the last decryption
    // could pass for the wrong reason.
    ASSERT_FALSE(underDefault.isEmpty());
    corruptMachineHive();
    for (auto read : {&cryptosettings::StorageKey, &cryptosettings::PasswordSalt,
                      &cryptosettings::DefaultPassword}) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const ComError& e) {
            // NotFound would mean a setting that is merely absent, as in a new installation; a
            // damaged store has to be told apart from that.
            EXPECT_NE(e.number(), RegStatus::Success);
            EXPECT_NE(e.number(), RegStatus::NotFound);
        }
    }
    // The settings functions throw, but the text functions turn the failure into an empty result,
    // so a caller has to take empty output for non-empty input as an error.
    EXPECT_EQ(EncryptString(QStringLiteral("text"), QString()), QString());
    EXPECT_EQ(DecryptString(underDefault, QString()), QString());
    // An explicit password needs no setting.
    EXPECT_FALSE(EncryptString(QStringLiteral("text"), QStringLiteral("key")).isEmpty());
}

} // namespace
