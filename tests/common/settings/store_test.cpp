/*
 * Checks how settings are kept, first as trees of keys and values in memory, then as hive files on
 * disk. The format tests build a tree, write it with serializeHive, read it back with parseHive
 * and compare texts, so a change to the format shows up here as a changed string or message. The
 * store tests run a SettingsStore on a private home, and some edit the hive file directly to see
 * when reads notice. Those tests depend on the order of their sleeps, reads and edits, because a
 * file's stamp must age before its parse may be kept.
 */
#include "platform/settings/filestamp.h"
#include "platform/settings/hiveformat.h"
#include "platform/settings/settingsstore.h"
#include "platform/settings/storestatus.h"
#include "settingshome.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <gtest/gtest.h>

using namespace tessel::settings;

namespace {

StoredValue text(const QString& name, const QString& data)
{
    StoredValue v;
    v.name = name;
    v.kind = ValueKind::String;
    v.text = data;
    return v;
}

StoredValue number(const QString& name, qint32 n)
{
    StoredValue v;
    v.name = name;
    v.kind = ValueKind::DWord;
    v.number = n;
    return v;
}

StoredValue binary(const QString& name, const QByteArray& bytes)
{
    StoredValue v;
    v.name = name;
    v.kind = ValueKind::Binary;
    v.bytes = bytes;
    return v;
}

TEST(HiveFormat, WritesTheDocumentedForm)
{
    HiveKey root;
    HiveKey& db = root.ensurePath({QStringLiteral("Software"), QStringLiteral("Quillon"), QStringLiteral("Data base")});
    // The values go in as Path, Flag, a b and must come out sorted by name: a b, Flag, Path. Text
    // data keeps its blanks and backslashes but writes % as %25 and a line feed as %0A. In a name
    // a blank becomes %20, since blanks separate the parts of a line.
    db.setValue(text(QStringLiteral("Path"), QStringLiteral("C:\\50% off\n")));
    db.setValue(binary(QStringLiteral("Flag"), QByteArray("\xFF\xFF", 2)));
    db.setValue(number(QStringLiteral("a b"), -40000));
    // This value has an empty name and sits on the root itself, which gives two blanks after val
    // and a lone backslash as key path.
    root.setValue(text(QString(), QStringLiteral("root value")));

    EXPECT_EQ(serializeHive(root),
              "TesselServer settings 1\n"
              "key \\\n"
              "val  sz root value\n"
              "key \\Software\n"
              "key \\Software\\Quillon\n"
              "key \\Software\\Quillon\\Data%20base\n"
              "val a%20b dword -40000\n"
              "val Flag binary ffff\n"
              "val Path sz C:\\50%25 off%0A\n"
              "end\n");
}

TEST(HiveFormat, EveryNameAndTextSurvivesARoundTrip)
{
    // Several names imitate the format's own syntax. %41 would come back as A if the percent sign
    // were not escaped, end and key \x look like whole lines, and a raw line break would cut a
    // line in two.
    const QString odd[] = {
        QString(), QStringLiteral(" "), QStringLiteral("%"), QStringLiteral("%41"), QStringLiteral("a\\b/c"),
        QStringLiteral("line\nbreak\r\n"), QString(QChar(0)), QStringLiteral("tab\there"), QStringLiteral("end"),
        QStringLiteral("key \\x"), QStringLiteral("Grüße 漢字 \U0001F600"), QStringLiteral("trailing  "),
        QString(QChar(0x7F)),
    };
    HiveKey root;
    int n = 0;
    for (const QString& name : odd) {
        if (name.isEmpty())
            continue; // a key needs a name
        HiveKey& key = root.ensurePath({QStringLiteral("Top"), name});
        for (const QString& valueName : odd)
            key.setValue(text(valueName, name + valueName + QString::number(++n)));
        key.setValue(binary(QStringLiteral("bin"), QByteArray()));
    }
    const QByteArray once = serializeHive(root);
    HiveKey parsed;
    QString error;
    ASSERT_TRUE(parseHive(once, parsed, error)) << error.toStdString();
    EXPECT_EQ(serializeHive(parsed), once);

    // The count starts over and the loops run in the same order as above, so each expected number
    // matches the stored one. Reordering one pair of loops alone would break the comparison.
    n = 0;
    for (const QString& name : odd) {
        if (name.isEmpty())
            continue;
        const HiveKey* key = parsed.find({QStringLiteral("top"), name});
        ASSERT_NE(key, nullptr) << name.toStdString();
        EXPECT_EQ(key->name(), name);
        for (const QString& valueName : odd) {
            const StoredValue* value = key->value(valueName);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->name, valueName);
            EXPECT_EQ(value->text, name + valueName + QString::number(++n));
        }
    }
}

// Names are found in any case: the quick fold of plain ASCII names must give
// what the full Unicode fold gives, and a name written in one spelling must be
// found in another.
TEST(HiveTree, NamesFoundInAnyCase)
{
    // The row of brackets holds the ASCII neighbours of the letters: @ is 0x40, just before A, and
    // [ is 0x5B, just after Z. A fold that added 0x20 one place too far would turn them into 0x60
    // and 0x7B and so mix up different names. The Kelvin sign folds to a plain k, so a pure ASCII
    // name must also be found through one that is not.
    const struct {
        QString stored;
        QString asked;
    } cases[] = {
        {QStringLiteral("Software"), QStringLiteral("SOFTWARE")},
        {QStringLiteral("PollingInt"), QStringLiteral("pollingint")},
        {QStringLiteral("BusObject_7"), QStringLiteral("busOBJECT_7")},
        {QStringLiteral("[@Z`a{z]"), QStringLiteral("[@z`A{Z]")},
        {QStringLiteral("Grüße"), QStringLiteral("GRÜßE")},
        {QStringLiteral("kelvin"), QStringLiteral("\u212Aelvin")}, // the Kelvin sign
        {QStringLiteral("ΣΟΦΊΑ"), QStringLiteral("σοφία")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HiveKey::foldName(c.stored), c.stored.toCaseFolded()) << c.stored.toStdString();
        EXPECT_EQ(HiveKey::foldName(c.asked), c.asked.toCaseFolded()) << c.asked.toStdString();
        HiveKey root;
        root.ensurePath({QStringLiteral("Top"), c.stored}).setValue(number(c.stored, 1));
        const HiveKey* key = root.find({QStringLiteral("TOP"), c.asked});
        ASSERT_NE(key, nullptr) << c.asked.toStdString();
        EXPECT_EQ(key->name(), c.stored);
        EXPECT_NE(key->value(c.asked), nullptr) << c.asked.toStdString();
    }
}

TEST(HiveFormat, AcceptsHandEditedLineEndings)
{
    HiveKey root;
    QString error;
    // The lines end in CR LF, one is blank and the last has no line end. If the CR counted as part
    // of its line, the key name and the number 7 would not read as meant.
    ASSERT_TRUE(parseHive("TesselServer settings 1\r\nkey \\A\r\n\r\nval V dword 7\r\nend", root, error))
        << error.toStdString();
    ASSERT_NE(root.find({QStringLiteral("a")}), nullptr);
    EXPECT_EQ(root.find({QStringLiteral("a")})->value(QStringLiteral("v"))->number, 7);
}

TEST(HiveFormat, RejectsDamagedFiles)
{
    const QByteArray head = "TesselServer settings 1\n";
    const struct {
        const char* what;
        QByteArray data;
        const char* error;
    } cases[] = {
        {"empty file", "", "line 1: the file is empty"},
        {"other file", "[Section]\nk=v\n", "line 1: not a settings hive"},
        {"newer format", "TesselServer settings 2\nend\n", "line 1: unsupported format version \"2\""},
        {"cut short", head + "key \\A\nval V sz x\n", "line 4: the file ends before its end line"},
        {"text after end", head + "end\nkey \\A\n", "line 3: text after the end line"},
        {"value before key", head + "val V sz x\nend\n", "line 2: a value comes before any key"},
        {"relative key path", head + "key A\nend\n", "line 2: a key path is malformed"},
        {"empty key name", head + "key \\A\\\\B\nend\n", "line 2: a key path is malformed"},
        {"key listed twice", head + "key \\A\nkey \\a\nend\n", "line 3: a key is listed twice"},
        {"value listed twice", head + "key \\A\nval V sz 1\nval v sz 2\nend\n", "line 4: a value is listed twice in one key"},
        {"value without data", head + "key \\A\nval V\nend\n", "line 3: a value line needs a name, a kind and data"},
        {"bad escape in name", head + "key \\A\nval V%4 sz x\nend\n", "line 3: a value name is badly escaped"},
        {"bad escape in text", head + "key \\A\nval V sz 100%\nend\n", "line 3: a text value is badly escaped"},
        {"raw control byte", head + "key \\A\nval V sz a\tb\nend\n", "line 3: a text value is badly escaped"},
        {"unknown kind", head + "key \\A\nval V qword 1\nend\n", "line 3: unknown value kind \"qword\""},
        {"number too large", head + "key \\A\nval V dword 2147483648\nend\n", "line 3: a number value is not a 32-bit decimal number"},
        {"number not decimal", head + "key \\A\nval V dword 0x10\nend\n", "line 3: a number value is not a 32-bit decimal number"},
        {"odd binary", head + "key \\A\nval V binary fff\nend\n", "line 3: binary data has an odd number of digits"},
        {"bad binary", head + "key \\A\nval V binary zz\nend\n", "line 3: binary data holds a character that is no hexadecimal digit"},
        {"unknown line", head + "key \\A\nhello\nend\n", "line 3: unknown line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HiveKey root;
        QString error;
        EXPECT_FALSE(parseHive(c.data, root, error));
        EXPECT_EQ(error, QString::fromLatin1(c.error));
    }
}

// Damaged copies of a good file: each parses to a result or an error, never
// a crash, and whatever parses writes back to the same text.
TEST(HiveFormat, RandomDamageGivesAResultOrAnError)
{
    HiveKey good;
    HiveKey& key = good.ensurePath({QStringLiteral("Software"), QStringLiteral("Quillon te%st")});
    key.setValue(text(QStringLiteral("Path"), QStringLiteral("C:\\x y\n")));
    key.setValue(number(QStringLiteral("N"), -5));
    // The length is given because the first byte is NUL; without it the array would stop there and
    // be empty.
    key.setValue(binary(QStringLiteral("B"), QByteArray("\x00\xFF", 2)));
    good.ensurePath({QStringLiteral("Empty")});
    const QByteArray original = serializeHive(good);

    QRandomGenerator random(7);
    int parsed = 0;
    for (int round = 0; round < 5000; ++round) {
        QByteArray data = original;
        const int edits = 1 + random.bounded(3);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which allows an insert after the last byte. It also
            // stays valid when a cut has left no data, since bounded(1) gives 0. Changing a byte
            // needs the extra check below for that reason.
            const int at = random.bounded(int(data.size()) + 1);
            switch (random.bounded(3)) {
            case 0: // change a byte
                if (at < data.size())
                    data[at] = char(random.bounded(256));
                break;
            case 1: // cut the file
                data.truncate(at);
                break;
            default: // insert a byte
                data.insert(at, char(random.bounded(256)));
                break;
            }
        }
        HiveKey root;
        QString error;
        if (parseHive(data, root, error)) {
            ++parsed;
            HiveKey again;
            // Damaged text can parse without being in the writer's exact form, with an added blank
            // line for instance. So two writings of the tree are compared, not the writing and the
            // damaged data.
            ASSERT_TRUE(parseHive(serializeHive(root), again, error)) << error.toStdString();
            EXPECT_EQ(serializeHive(again), serializeHive(root));
        } else {
            EXPECT_TRUE(error.startsWith(QStringLiteral("line "))) << error.toStdString();
        }
    }
    EXPECT_GT(parsed, 0) << "some harmless changes (a changed letter in a name) must still parse";
}

// Gives a test a private home and a store for the machine hive. home is declared before store
// because members are built in that order: the environment is set before the store exists, and the
// store is gone before the environment is put back.
class StoreTest : public ::testing::Test {
protected:
    tessel::test::SettingsHome home;
    SettingsStore store{Hive::LocalMachine};

    // Stores V = "a" under KEY; WRITTEN is the file, EDITED the same file
    // with "b" for "a", as another writer would leave it.
    void WriteAAndEditToB(const QStringList& key, QByteArray& written, QByteArray& edited)
    {
        // An ASSERT needs a function that returns void, hence the output parameters. It leaves
        // just this helper, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(store.setValue(key, text(QStringLiteral("V"), QStringLiteral("a"))), status::Success);
        written = tessel::test::SettingsHome::readFile(home.machineHive());
        edited = written;
        // The pattern includes the kind and the line end, so no other letter a is touched. If it
        // ever stopped matching, both texts would be equal and the callers would prove nothing;
        // the next check stops that.
        edited.replace(QByteArray(" sz a\n"), QByteArray(" sz b\n"));
        ASSERT_NE(edited, written) << written.toStdString();
    }
};

TEST_F(StoreTest, HivesLiveWhereTheInstallationSays)
{
    EXPECT_EQ(store.filePath(), home.machineHive());
    EXPECT_EQ(SettingsStore(Hive::CurrentUser).filePath(), home.userHive());
    // The fixture's destructor restores the variable to its value from before the test, so this
    // override needs no clean-up.
    qputenv("XDG_CONFIG_HOME", "relative/path"); // not absolute: ignored
    EXPECT_EQ(hiveFilePath(Hive::CurrentUser), QDir::homePath() + QStringLiteral("/.config/tesselserver/user.hive"));
}

TEST_F(StoreTest, HivesFollowTheInstallationWhenItChanges)
{
    {
        const tessel::test::SettingsHome other;
        EXPECT_EQ(hiveFilePath(Hive::LocalMachine), other.machineHive());
        // The path enters registry, climbs out again and ends in two slashes. It names the home
        // folder, but paths are compared as text here, so the result must come out tidied.
        const tessel::test::ScopedEnv winding("TESSEL_HOME", (home.path() + QStringLiteral("/registry/..//")).toLocal8Bit());
        EXPECT_EQ(hiveFilePath(Hive::LocalMachine), home.machineHive());
    }
    EXPECT_EQ(SettingsStore(Hive::LocalMachine).filePath(), home.machineHive());
}

TEST_F(StoreTest, ASnapshotStaysTheSameObjectUntilTheHiveChanges)
{
    const QStringList key{QStringLiteral("Software"), QStringLiteral("Quillon")};
    ASSERT_EQ(store.setValue(key, number(QStringLiteral("N"), 1)), status::Success);
    const auto first = store.snapshot();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(store.snapshot(), first);
    ASSERT_EQ(store.setValue(key, number(QStringLiteral("N"), 2)), status::Success);
    const auto second = store.snapshot();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->find(key)->value(QStringLiteral("N"))->number, 2);
}

TEST_F(StoreTest, KeysAndValues)
{
    const QStringList key{QStringLiteral("Software"), QStringLiteral("Quillon")};
    // These checks must stay before the first write: they show that asking about a hive without a
    // file works and does not create it.
    EXPECT_EQ(store.keyExists(key), status::NotFound);
    EXPECT_EQ(store.keyExists({}), status::Success) << "the hive itself always opens";
    EXPECT_FALSE(QFileInfo::exists(home.machineHive())) << "reads create nothing";

    ASSERT_EQ(store.setValue(key, text(QStringLiteral("AutoStart"), QStringLiteral("1"))), status::Success);
    ASSERT_EQ(store.setValue(key, text(QStringLiteral("AUTOSTART"), QStringLiteral("0"))), status::Success);
    StoredValue value;
    ASSERT_EQ(store.queryValue({QStringLiteral("software"), QStringLiteral("QUILLON")}, QStringLiteral("autostart"), value),
              status::Success);
    EXPECT_EQ(value.name, QStringLiteral("AutoStart")) << "the first spelling of a name stays";
    EXPECT_EQ(value.text, QStringLiteral("0"));
    // The raw data of a text includes its closing NUL, so one digit gives two bytes and the
    // expected array states its length.
    EXPECT_EQ(value.rawData(), QByteArray("0\0", 2));

    // The hive itself and the top-level key Software are refused. The key Quillon below it can be
    // deleted once, is NotFound the second time, and leaves its parent in place.
    EXPECT_EQ(store.deleteKey({}), status::AccessDenied);
    EXPECT_EQ(store.deleteKey({QStringLiteral("Software")}), status::AccessDenied);
    EXPECT_EQ(store.deleteValue(key, QStringLiteral("Missing")), status::NotFound);
    EXPECT_EQ(store.deleteKey(key), status::Success);
    EXPECT_EQ(store.deleteKey(key), status::NotFound);
    EXPECT_EQ(store.keyExists({QStringLiteral("Software")}), status::Success);
}

// A reader keeps the last parse while the file stays as it was; an edit in
// place (same file, same size) must still be seen at once, settled or not.
TEST_F(StoreTest, AnEditInPlaceIsSeenByTheNextRead)
{
    const QStringList key{QStringLiteral("K")};
    QByteArray written, edited;
    ASSERT_NO_FATAL_FAILURE(WriteAAndEditToB(key, written, edited));
    // With equal sizes the file size tells nothing, so the store must notice the edit by other
    // means.
    ASSERT_EQ(edited.size(), written.size());

    const auto read = [this, &key] {
        StoredValue value;
        EXPECT_EQ(store.queryValue(key, QStringLiteral("V"), value), status::Success);
        return value.text;
    };
    QThread::msleep(1100); // the file's stamp has settled: reads may keep the parse
    EXPECT_EQ(read(), QStringLiteral("a"));
    EXPECT_EQ(read(), QStringLiteral("a"));
    home.writeFile(QStringLiteral("registry/machine.hive"), edited);
    EXPECT_EQ(read(), QStringLiteral("b"));
    QThread::msleep(1100);
    EXPECT_EQ(read(), QStringLiteral("b"));
    // This brings back the bytes of the very first parse, under a newer stamp, and must be noticed
    // like any other edit.
    home.writeFile(QStringLiteral("registry/machine.hive"), written);
    EXPECT_EQ(read(), QStringLiteral("a"));
}

// While HeldStamps lives a settled file is looked at once: another writer's
// edit shows from its end on, while this thread's own write shows at once.
TEST_F(StoreTest, HeldStampsKeepTheSettingsAsAtTheStartButShowOwnWrites)
{
    const QStringList key{QStringLiteral("K")};
    QByteArray written, edited;
    ASSERT_NO_FATAL_FAILURE(WriteAAndEditToB(key, written, edited));
    const auto read = [this, &key](const QString& name) {
        StoredValue value;
        EXPECT_EQ(store.queryValue(key, name, value), status::Success) << name.toStdString();
        return value.text;
    };
    QThread::msleep(1100); // the file's stamp has settled
    {
        const HeldStamps pass;
        // This read makes the one look at the file that the block holds on to, so it must come
        // before the edit.
        EXPECT_EQ(read(QStringLiteral("V")), QStringLiteral("a"));
        home.writeFile(QStringLiteral("registry/machine.hive"), edited);
        EXPECT_EQ(read(QStringLiteral("V")), QStringLiteral("a")) << "as at the start";
        // The write has to start from the file as it is now. Starting from the held parse, it
        // would put V = a back and lose the other writer's edit.
        ASSERT_EQ(store.setValue(key, text(QStringLiteral("W"), QStringLiteral("own"))), status::Success);
        EXPECT_EQ(read(QStringLiteral("W")), QStringLiteral("own"));
        EXPECT_EQ(read(QStringLiteral("V")), QStringLiteral("b")) << "the write was made over the edit";
    }
    home.writeFile(QStringLiteral("registry/machine.hive"), written);
    EXPECT_EQ(read(QStringLiteral("V")), QStringLiteral("a")) << "no stamps held after the scope";
}

TEST_F(StoreTest, AFolderThatCannotBeMadeFailsTheWrite)
{
    // A plain file takes the folder's name. This blocks the store even when the tests run as root,
    // where permission bits would not.
    home.writeFile(QStringLiteral("registry"), "not a folder");
    EXPECT_EQ(store.setValue({QStringLiteral("K")}, number(QStringLiteral("N"), 1)), status::IoFailed);
    StoredValue value;
    // For a read, the blocked folder counts as a hive that is not there, not as a failure.
    EXPECT_EQ(store.queryValue({QStringLiteral("K")}, QStringLiteral("N"), value), status::NotFound);
}

TEST_F(StoreTest, WritesLeaveOnlyOwnerReadableFilesAndNoTemporaries)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(store.setValue({QStringLiteral("K")}, number(QStringLiteral("N"), i)), status::Success);
    const QDir folder(QFileInfo(home.machineHive()).absolutePath());
    // Hidden files are listed too, or a temporary with a leading dot would go unnoticed. The lock
    // file stays beside the hive after a write and is expected.
    EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden, QDir::Name),
              (QStringList{QStringLiteral("machine.hive"), QStringLiteral("machine.hive.lock")}));
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
        EXPECT_EQ(tessel::test::SettingsHome::fileMode(folder.filePath(name)), 0600) << name.toStdString();
    EXPECT_EQ(tessel::test::SettingsHome::fileMode(folder.path()), 0700);
}

} // namespace
