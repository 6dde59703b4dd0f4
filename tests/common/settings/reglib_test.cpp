/*
 * Checks RegLib by writing, reading and deleting values in hives that are kept as files below a
 * test home folder. Most tests share one fixture: they store something through RegLib, read it
 * back through a helper, and compare both the status and the value, since a failed read still
 * delivers the default. The modRegistry primitives are called directly in two places, to see the
 * raw stored form of empty text and to check how hive texts are recognised. Several tests depend
 * on the order of their steps, because later calls use keys left by earlier ones.
 */
#include "common/settings/modregistry.h"
#include "common/settings/reglib.h"
#include "settingshome.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tessel;

namespace {

const QString kRoot = QStringLiteral("Software\\Quillon\\TesselServer");
// One character with code 0, which is neither an empty nor a null string.
const QString kNul = QString(QChar(0));

// GoogleTest makes a new fixture for each test, so what one test stores is not visible to the
// next. "home" is declared before "reg" and is therefore set up first and destroyed last.
class RegLibTest : public ::testing::Test {
protected:
    test::SettingsHome home;
    RegLib reg;

    // Returns the value and hands the status back in rc. The default is a text that no test
    // stores, so seeing "<default>" in a result proves that nothing was read.
    QVariant read(qint32 hive, const QString& key, const QString& name, qint32 type, qint32& rc,
                  const QVariant& def = QStringLiteral("<default>"))
    {
        QVariant value;
        rc = reg.ReadRegValue(hive, key, name, type, def, value);
        return value;
    }
};

// "written" and "expected" differ where storing converts the value, as with 2.5 written as a
// number, which reads back as 2.
struct RoundTrip {
    const char* what;
    qint32 type;
    QVariant written;
    QVariant expected;
};

// Each case goes through all five hives. A value is converted to the type asked for when it is
// written: true becomes "True" as text but -1 as a number, and 7 becomes true as a Boolean. Halves
// go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. Null text reads back as empty text.
TEST_F(RegLibTest, ValuesReadBackInTheirType)
{
    const RoundTrip cases[] = {
        {"text", RegValueType::String, QStringLiteral("C:\\Program Files\\Tessel"), QStringLiteral("C:\\Program Files\\Tessel")},
        {"empty text", RegValueType::String, QStringLiteral(""), QStringLiteral("")},
        {"null text", RegValueType::String, QString(), QStringLiteral("")},
        {"non-ASCII text", RegValueType::String, QStringLiteral("Grüße 漢字 \U0001F600"), QStringLiteral("Grüße 漢字 \U0001F600")},
        {"text with line breaks", RegValueType::String, QStringLiteral("a\r\nb\tc%20"), QStringLiteral("a\r\nb\tc%20")},
        {"Boolean as text", RegValueType::String, true, QStringLiteral("True")},
        {"number as text", RegValueType::String, 1, QStringLiteral("1")},
        {"fraction as text", RegValueType::String, 2.5, QStringLiteral("2.5")},
        {"True", RegValueType::Boolean, true, true},
        {"False", RegValueType::Boolean, false, false},
        {"text True", RegValueType::Boolean, QStringLiteral("true"), true},
        {"number as Boolean", RegValueType::Boolean, 7, true},
        {"zero text as Boolean", RegValueType::Boolean, QStringLiteral("0"), false},
        {"40000", RegValueType::DWord, 40000, 40000},
        {"negative", RegValueType::DWord, -123456, -123456},
        {"largest", RegValueType::DWord, 2147483647, 2147483647},
        {"smallest", RegValueType::DWord, qint64(-2147483648LL), qint32(-2147483647 - 1)},
        {"numeric text", RegValueType::DWord, QStringLiteral(" 55535 "), 55535},
        {"half rounds to even (down)", RegValueType::DWord, 2.5, 2},
        {"half rounds to even (up)", RegValueType::DWord, 3.5, 4},
        {"True as number", RegValueType::DWord, true, -1},
    };
    for (qint32 hive : {RegHive::LocalMachine, RegHive::CurrentUser, RegHive::ClassesRoot, RegHive::Users,
                        RegHive::CurrentConfig}) {
        for (const RoundTrip& c : cases) {
            SCOPED_TRACE(testing::Message() << "hive " << hive << ": " << c.what);
            // The label doubles as the value name, so the cases do not overwrite each other within
            // a hive.
            const QString name = QString::fromLatin1(c.what);
            ASSERT_EQ(reg.WriteRegValue(hive, kRoot, name, c.type, c.written), RegStatus::Success);
            qint32 rc = -1;
            const QVariant value = read(hive, kRoot, name, c.type, rc);
            EXPECT_EQ(rc, RegStatus::Success);
            // The type is compared separately because QVariant equality converts between numeric
            // types; an int and a qint64 of the same value would count as equal.
            EXPECT_EQ(value.typeId(), c.expected.typeId());
            EXPECT_EQ(value, c.expected);
        }
    }
}

// The default comes back exactly as passed, without conversion to the type asked for: the text
// "45" stays text in a number read, and an invalid QVariant stays invalid.
TEST_F(RegLibTest, MissingKeyOrValueGivesStatus2AndTheDefault)
{
    // This write makes the key exist, so the first case misses just the value. It also lets the
    // "missing key" case show that a value of the same name in the parent key is not picked up.
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Present"), RegValueType::String,
                                QStringLiteral("x")),
              RegStatus::Success);
    const struct {
        const char* what;
        QString key;
        QString name;
        qint32 type;
        QVariant def;
    } cases[] = {
        {"missing value", kRoot, QStringLiteral("Absent"), RegValueType::String, QStringLiteral("dflt")},
        {"missing key", kRoot + QStringLiteral("\\Nowhere"), QStringLiteral("Present"), RegValueType::String, 17},
        {"missing Boolean", kRoot, QStringLiteral("Absent"), RegValueType::Boolean, true},
        {"missing number", kRoot, QStringLiteral("Absent"), RegValueType::DWord, QStringLiteral("45")},
        {"default left untouched by type", kRoot, QStringLiteral("Absent"), RegValueType::DWord, QVariant()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qint32 rc = -1;
        const QVariant value = read(RegHive::LocalMachine, c.key, c.name, c.type, rc, c.def);
        EXPECT_EQ(rc, RegStatus::NotFound);
        EXPECT_EQ(value, c.def);
        EXPECT_EQ(value.typeId(), c.def.typeId());
    }
}

// Empty text is stored as a single NUL character and turned back on reading. The primitive shows
// the stored form, RegLib the empty text, so code that reads past RegLib has to expect the marker.
TEST_F(RegLibTest, EmptyTextIsStoredAsOneNulAndReadsBackEmpty)
{
    QVariant callerValue = QStringLiteral("");
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("SysAdmin"), RegValueType::String,
                                callerValue),
              RegStatus::Success);
    EXPECT_EQ(callerValue, QStringLiteral("")) << "the caller's variable must not receive the marker";

    QVariant raw;
    ASSERT_EQ(modRegistry::ReadRegistryValue(QStringLiteral("HKLM"), kRoot, QStringLiteral("SysAdmin"),
                                             QStringLiteral("S"), QVariant(), raw),
              RegStatus::Success);
    EXPECT_EQ(raw, kNul);

    qint32 rc = -1;
    const QVariant value = read(RegHive::LocalMachine, kRoot, QStringLiteral("SysAdmin"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::Success);
    EXPECT_EQ(value, QStringLiteral(""));
}

// One write to a path with missing keys creates each of them. The loop reads with type 9, for
// which the status tells only whether the key opened; a normal read would give NotFound for the
// missing value "x" as well.
TEST_F(RegLibTest, WritingCreatesTheWholePath)
{
    const QString deep = kRoot + QStringLiteral("\\Services\\Linkwell\\Deeper");
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, deep, QStringLiteral("AutoStart"), RegValueType::String,
                                QStringLiteral("1")),
              RegStatus::Success);
    qint32 rc = -1;
    EXPECT_EQ(read(RegHive::LocalMachine, deep, QStringLiteral("AutoStart"), RegValueType::String, rc),
              QStringLiteral("1"));
    EXPECT_EQ(rc, RegStatus::Success);
    // Every key on the way exists now: an unknown type reads nothing but opens the key.
    for (const QString& key : {kRoot, kRoot + QStringLiteral("\\Services"), kRoot + QStringLiteral("\\Services\\Linkwell")}) {
        read(RegHive::LocalMachine, key, QStringLiteral("x"), 9, rc);
        EXPECT_EQ(rc, RegStatus::Success) << key.toStdString();
    }
}

// Many keys read again and again, more than a reader keeps split: each read
// finds its own key's value, with or without doubled or trailing separators.
TEST_F(RegLibTest, ManyKeysReadRepeatedlyEachGiveTheirOwnValue)
{
    constexpr int kKeys = 300;
    const auto key = [](int n) { return kRoot + QStringLiteral("\\Many\\K%1").arg(n); };
    for (int n = 0; n < kKeys; ++n)
        ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key(n), QStringLiteral("V"), RegValueType::String,
                                    QString::number(n)),
                  RegStatus::Success);
    // The second round comes back to the first keys after all 300 have been read, so a key dropped
    // from whatever the reader keeps must still give its own value.
    for (int round = 0; round < 2; ++round)
        for (int n = 0; n < kKeys; ++n) {
            // The remainder of n picks the spelling: K3 is read as written, K4 with a trailing
            // backslash, and K5 with a doubled one before "Many". All three must lead to the key
            // that was written.
            const QString spelling = n % 3 == 0 ? key(n) : n % 3 == 1 ? key(n) + QStringLiteral("\\")
                                                                      : key(n).replace(QStringLiteral("\\Many"), QStringLiteral("\\\\Many"));
            qint32 rc = -1;
            EXPECT_EQ(read(RegHive::LocalMachine, spelling, QStringLiteral("V"), RegValueType::String, rc),
                      QString::number(n))
                << spelling.toStdString();
            EXPECT_EQ(rc, RegStatus::Success);
        }
}

// The hives -1 and 5 lie just outside the range at either end. The number is rejected before
// anything else happens: a read keeps the default, and writes and deletes return the same status.
TEST_F(RegLibTest, HiveOutsideZeroToFourDoesNothingAndReturns99)
{
    for (qint32 hive : {-1, 5, 6, 100}) {
        SCOPED_TRACE(hive);
        qint32 rc = -1;
        EXPECT_EQ(read(hive, kRoot, QStringLiteral("V"), RegValueType::String, rc), QStringLiteral("<default>"));
        EXPECT_EQ(rc, RegStatus::NoSuchHive);
        EXPECT_EQ(reg.WriteRegValue(hive, kRoot, QStringLiteral("V"), RegValueType::String, QStringLiteral("x")),
                  RegStatus::NoSuchHive);
        EXPECT_EQ(reg.DeleteRegValue(hive, kRoot, QStringLiteral("V")), RegStatus::NoSuchHive);
        EXPECT_EQ(reg.DeleteRegKey(hive, kRoot, QStringLiteral("K")), RegStatus::NoSuchHive);
    }
    // Neither folder may exist, so a rejected call must not even prepare the place where a hive
    // would be stored.
    EXPECT_FALSE(QDir(home.path() + QStringLiteral("/registry")).exists()) << "nothing may have been written";
    EXPECT_FALSE(QDir(home.configDir()).exists());
}

// With an unknown type the key is still handled but the value is not. A write reports success
// without storing "V", and a read reports whether the key opened, even where "V" exists, and gives
// the default.
TEST_F(RegLibTest, ValueTypeOutsideZeroToTwo)
{
    const QString key = kRoot + QStringLiteral("\\Typeless");
    // A write creates the sub-key but no value.
    EXPECT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("V"), 3, QStringLiteral("x")),
              RegStatus::Success);
    qint32 rc = -1;
    read(RegHive::LocalMachine, key, QStringLiteral("V"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);

    // A read leaves the default: status 0 once the key opened, 2 when it did not.
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, key, QStringLiteral("V"), RegValueType::String,
                                QStringLiteral("stored")),
              RegStatus::Success);
    EXPECT_EQ(read(RegHive::LocalMachine, key, QStringLiteral("V"), -1, rc), QStringLiteral("<default>"));
    EXPECT_EQ(rc, RegStatus::Success);
    read(RegHive::LocalMachine, key + QStringLiteral("\\Missing"), QStringLiteral("V"), 7, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);
}

// Sizes decide, not types. "hello" takes 6 bytes with its terminator and does not fit a Boolean or
// a number, whereas "1" takes 2 and fits a number, giving the character code 49. The two bytes of
// True widen to 65535, not to -1, because the upper bytes are zero.
TEST_F(RegLibTest, StoredDataLargerThanTheTypeGives234AndTheDefault)
{
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Num"), RegValueType::DWord, 5), 0);
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Txt"), RegValueType::String,
                                QStringLiteral("hello")),
              0);
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Short"), RegValueType::String,
                                QStringLiteral("1")),
              0);
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Flag"), RegValueType::Boolean, true), 0);
    const QVariant unchanged = QStringLiteral("<default>");
    const struct {
        const char* name;
        qint32 type;
        qint32 status;
        QVariant value;
    } cases[] = {
        {"Num", RegValueType::Boolean, RegStatus::MoreData, unchanged}, // 4 bytes into 2
        {"Txt", RegValueType::Boolean, RegStatus::MoreData, unchanged}, // 6 bytes into 2
        {"Txt", RegValueType::DWord, RegStatus::MoreData, unchanged},   // 6 bytes into 4
        {"Short", RegValueType::DWord, RegStatus::Success, qint32('1')}, // "1" and its terminator fit
        {"Flag", RegValueType::DWord, RegStatus::Success, 0xFFFF},       // True is stored as 0xFFFF
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint32 rc = -1;
        const QVariant value = read(RegHive::LocalMachine, kRoot, QString::fromLatin1(c.name), c.type, rc);
        EXPECT_EQ(rc, c.status);
        EXPECT_EQ(value, c.value);
    }
}

// A failed conversion must be noticed before storing. The limits are exact: "2147483648" is one
// more than the largest DWord. Reading the name as text afterwards gives NotFound, so neither a
// partial nor a zero value was left behind.
TEST_F(RegLibTest, ValueThatCannotTakeTheTypeStoresNothing)
{
    const struct {
        const char* what;
        qint32 type;
        QVariant value;
    } cases[] = {
        {"word as Boolean", RegValueType::Boolean, QStringLiteral("maybe")},
        {"empty text as Boolean", RegValueType::Boolean, QStringLiteral("")},
        {"word as number", RegValueType::DWord, QStringLiteral("twelve")},
        {"number too large", RegValueType::DWord, qint64(1) << 33},
        {"text too large", RegValueType::DWord, QStringLiteral("2147483648")},
        {"list as text", RegValueType::String, QVariantList{1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QString::fromLatin1(c.what);
        EXPECT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, name, c.type, c.value), RegStatus::InvalidData);
        qint32 rc = -1;
        read(RegHive::LocalMachine, kRoot, name, RegValueType::String, rc);
        EXPECT_EQ(rc, RegStatus::NotFound) << "nothing may be stored";
    }
}

// The steps build on each other. Deleting the value of "Portway" leaves the key itself, which is
// removed near the end, and "Modx" can go only after its sub-key "COM1" has gone. Deleting
// something that is already absent counts as success throughout.
TEST_F(RegLibTest, DeletingValuesAndKeys)
{
    const QString svc = kRoot + QStringLiteral("\\Services");
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QStringLiteral("AutoStart"),
                                RegValueType::String, QStringLiteral("1")),
              0);
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Modx\\COM1"), QStringLiteral("PIN"),
                                RegValueType::String, QStringLiteral("x")),
              0);
    qint32 rc = -1;

    // Values: deleted, and deleting again (or under a missing key) is still 0.
    EXPECT_EQ(reg.DeleteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QStringLiteral("autostart")), 0);
    read(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QStringLiteral("AutoStart"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);
    EXPECT_EQ(reg.DeleteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QStringLiteral("AutoStart")), 0);
    EXPECT_EQ(reg.DeleteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Gone"), QStringLiteral("AutoStart")), 0);

    // Keys: not recursive. A key with sub-keys stays, with its registry error.
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc, QStringLiteral("Modx")), RegStatus::AccessDenied);
    // The refused delete must not have taken part of the tree: the value in the sub-key is still
    // readable.
    read(RegHive::LocalMachine, svc + QStringLiteral("\\Modx\\COM1"), QStringLiteral("PIN"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::Success);

    // A key without sub-keys goes with its values; gone keys give 0.
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc + QStringLiteral("\\Modx"), QStringLiteral("com1")), 0);
    read(RegHive::LocalMachine, svc + QStringLiteral("\\Modx\\COM1"), QStringLiteral("PIN"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc + QStringLiteral("\\Modx"), QStringLiteral("COM1")), 0);
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc + QStringLiteral("\\Nowhere"), QStringLiteral("COM1")), 0);
    // The same call was refused above; it succeeds now because "Modx" has no sub-keys left.
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc, QStringLiteral("Modx")), 0);
    // An empty key name deletes the sub-key itself, and nothing beside it.
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, svc + QStringLiteral("\\Sibling"), QStringLiteral("y"),
                                RegValueType::String, QStringLiteral("kept")),
              0);
    // With an empty name the target is the key given as the path, here "Portway". Its parent
    // "Services" and the key "Sibling" have to survive.
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QString()), 0);
    read(RegHive::LocalMachine, svc + QStringLiteral("\\Portway"), QStringLiteral("x"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::NotFound) << "the key named by SubKey must go";
    read(RegHive::LocalMachine, svc + QStringLiteral("\\Sibling"), QStringLiteral("y"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::Success) << "a sibling key must survive";
    // The root of a hive is never deleted.
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, QString(), QString()), RegStatus::AccessDenied);
}

// Each case writes with one spelling and reads with another that must mean the same. Case is
// ignored beyond ASCII, a slash is an ordinary character in keys and values, and a backslash
// separates keys only in a key path. Blanks and control characters in a value name count, and a
// null name equals an empty one.
TEST_F(RegLibTest, NamesIgnoreCaseAndMayHoldAnyCharacter)
{
    const struct {
        const char* what;
        QString writeKey;
        QString writeName;
        QString readKey;
        QString readName;
    } cases[] = {
        {"ASCII case", kRoot + QStringLiteral("\\Database"), QStringLiteral("TLOff"),
         QStringLiteral("SOFTWARE\\quillon\\tesselserver\\DATABASE"), QStringLiteral("tloff")},
        {"non-ASCII case", kRoot + QStringLiteral("\\Ärger"), QStringLiteral("Straße"),
         kRoot + QStringLiteral("\\ÄRGER"), QStringLiteral("STRAßE")},
        {"slash in a value name", kRoot, QStringLiteral("SMTP/Drawbox_Status"), kRoot, QStringLiteral("smtp/drawbox_status")},
        {"slash in a key name", kRoot + QStringLiteral("\\a/b"), QStringLiteral("V"), kRoot + QStringLiteral("\\A/B"), QStringLiteral("v")},
        {"backslash in a value name", kRoot, QStringLiteral("C:\\Queue\\"), kRoot, QStringLiteral("c:\\queue\\")},
        {"blanks, percent and controls", kRoot, QStringLiteral(" odd %41 name\n\t "), kRoot, QStringLiteral(" ODD %41 NAME\n\t ")},
        {"empty value name", kRoot, QString(), kRoot, QStringLiteral("")},
        {"extra separators", kRoot + QStringLiteral("\\Extra"), QStringLiteral("V"),
         QStringLiteral("\\Software\\\\Quillon\\TesselServer\\Extra\\"), QStringLiteral("V")},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Several cases share one key, so each stores its own text ("value 1", "value 2" and so
        // on); a read that hits another case's value fails.
        const QString data = QStringLiteral("value %1").arg(++n);
        ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, c.writeKey, c.writeName, RegValueType::String, data), 0);
        qint32 rc = -1;
        EXPECT_EQ(read(RegHive::LocalMachine, c.readKey, c.readName, RegValueType::String, rc), data);
        EXPECT_EQ(rc, RegStatus::Success);
    }
    // "C:\Queue\" is one value name, not a path: no key "C:" was made.
    qint32 rc = -1;
    // Type 9 makes the status depend on the key alone: NotFound means that no key "C:" exists.
    read(RegHive::LocalMachine, kRoot + QStringLiteral("\\C:"), QStringLiteral("x"), 9, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);
}

// The same key and value name is used in two hives, so a shared store would let the second write
// replace the first. A third hive gives NotFound instead of falling back to another. Mode 0600
// leaves read and write to the owner.
TEST_F(RegLibTest, HivesAreSeparateFilesReadableByTheOwnerOnly)
{
    ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("Where"), RegValueType::String,
                                QStringLiteral("machine")),
              0);
    ASSERT_EQ(reg.WriteRegValue(RegHive::CurrentUser, kRoot, QStringLiteral("Where"), RegValueType::String,
                                QStringLiteral("user")),
              0);
    qint32 rc = -1;
    EXPECT_EQ(read(RegHive::LocalMachine, kRoot, QStringLiteral("Where"), RegValueType::String, rc),
              QStringLiteral("machine"));
    EXPECT_EQ(read(RegHive::CurrentUser, kRoot, QStringLiteral("Where"), RegValueType::String, rc),
              QStringLiteral("user"));
    read(RegHive::Users, kRoot, QStringLiteral("Where"), RegValueType::String, rc);
    EXPECT_EQ(rc, RegStatus::NotFound);

    for (const QString& file : {home.machineHive(), home.userHive()}) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_EQ(test::SettingsHome::fileMode(file), 0600);
    }
}

// A damaged hive has its own status, so a caller can tell it from a missing value, although the
// read still delivers the default. Writes and deletes must stop as well: saving after a failed
// load would replace the file, hence the byte comparison at the end.
TEST_F(RegLibTest, CorruptHiveIsReportedAndNeverOverwritten)
{
    const QByteArray garbage = "TesselServer settings 1\nkey \\Software\nval broken\n";
    home.writeFile(QStringLiteral("registry/machine.hive"), garbage);

    qint32 rc = -1;
    EXPECT_EQ(read(RegHive::LocalMachine, QStringLiteral("Software"), QStringLiteral("broken"),
                   RegValueType::String, rc),
              QStringLiteral("<default>"));
    EXPECT_EQ(rc, RegStatus::CorruptStore);
    EXPECT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kRoot, QStringLiteral("New"), RegValueType::String,
                                QStringLiteral("x")),
              RegStatus::CorruptStore);
    EXPECT_EQ(reg.DeleteRegValue(RegHive::LocalMachine, QStringLiteral("Software"), QStringLiteral("x")),
              RegStatus::CorruptStore);
    EXPECT_EQ(reg.DeleteRegKey(RegHive::LocalMachine, QString(), QStringLiteral("Software")),
              RegStatus::CorruptStore);
    EXPECT_EQ(test::SettingsHome::readFile(home.machineHive()), garbage);
}

// The short names match in any case, but the long form "HKEY_LOCAL_MACHINE" does not. Other text
// counts as an INI file if it is the path of an existing file whose name does not start with a
// dot. Both files have the same content, so the name alone makes the difference; a folder or a
// missing file gives None.
TEST(RegLibHiveHandle, HiveTexts)
{
    test::SettingsHome home;
    const QString ini = home.writeFile(QStringLiteral("profiles.ini"), "[a]\nb=c\n");
    const QString hidden = home.writeFile(QStringLiteral(".hidden.ini"), "[a]\nb=c\n");
    const struct {
        QString text;
        HiveHandle handle;
    } cases[] = {
        {QStringLiteral("HKCR"), HiveHandle::ClassesRoot}, {QStringLiteral("hkcu"), HiveHandle::CurrentUser},
        {QStringLiteral("HkLm"), HiveHandle::LocalMachine}, {QStringLiteral("HKU"), HiveHandle::Users},
        {QStringLiteral("HKCC"), HiveHandle::CurrentConfig}, {QStringLiteral("hkdd"), HiveHandle::DynData},
        {QString(), HiveHandle::None}, {QStringLiteral("HKEY_LOCAL_MACHINE"), HiveHandle::None},
        {ini, HiveHandle::IniFile}, {hidden, HiveHandle::None}, {home.path(), HiveHandle::None},
        {ini + QStringLiteral(".missing"), HiveHandle::None},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modRegistry::GetHiveHandle(c.text), c.handle) << c.text.toStdString();
}

} // namespace
