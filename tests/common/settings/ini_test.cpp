/*
 * Checks how INI text is searched and changed in memory, then how the modRegistry calls act when a
 * file path takes the place of a hive text. The table tests fix single rules for findEntry,
 * setEntry, canWrite and leadingNumber, and a random test plays setEntry against findEntry. The
 * fixture tests go through a real modems.ini: a status is returned, and a value read arrives
 * through the last argument. The final test shows that RegLib, which takes hive numbers, does not
 * end up in a file named like a hive.
 */
#include "common/settings/modregistry.h"
#include "common/settings/reglib.h"
#include "platform/settings/iniformat.h"
#include "platform/settings/storestatus.h"
#include "settingshome.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <gtest/gtest.h>

using namespace tessel;
namespace ini = tessel::settings::ini;

namespace {

// Lookup ignores the case of section and entry names, trims blanks around names and values, and
// drops a pair of matching quotes. The value starts after the first equals sign, so "Formula=a=b"
// gives "a=b".
TEST(IniFormat, FindsEntries)
{
    // "top" stands before the first header and belongs to no section. "[database]" repeats an
    // earlier section in another case, and its entries still count: "Late" is found although "[
    // Other ]" lies between.
    const QByteArray file = "top=outside\r\n"
                            "[Database]\r\n"
                            "  Server = db1  \r\n"
                            "Name=\"quoted value\"\r\n"
                            "Single='x'\r\n"
                            "; Commented=1\r\n"
                            "Formula=a=b\r\n"
                            "no equals sign\r\n"
                            "[ Other ]\r\n"
                            "Server=db2\r\n"
                            "[database]\r\n"
                            "Late=second section\r\n";
    const struct {
        const char* section;
        const char* entry;
        std::optional<QString> expected;
    } cases[] = {
        {"Database", "Server", QStringLiteral("db1")},
        {"DATABASE", "server", QStringLiteral("db1")},
        {"Database", "Name", QStringLiteral("quoted value")},
        {"Database", "Single", QStringLiteral("x")},
        {"Database", "Formula", QStringLiteral("a=b")},
        {"Database", "; Commented", std::nullopt},
        {"Database", "no equals sign", std::nullopt},
        {"Database", "top", std::nullopt},
        {"Other", "Server", QStringLiteral("db2")},
        {"Database", "Late", QStringLiteral("second section")},
        {"Missing", "Server", std::nullopt},
        {"Database", "Missing", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.entry);
        EXPECT_EQ(ini::findEntry(file, QString::fromLatin1(c.section), QString::fromLatin1(c.entry)), c.expected);
    }
    // A UTF-8 byte order mark in front of the first header is skipped; taken as text, it would
    // hide section "a".
    EXPECT_EQ(ini::findEntry("\xEF\xBB\xBF[a]\nk=v", QStringLiteral("a"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(ini::findEntry("[Ü]\nschlüssel=wert", QStringLiteral("ü"), QStringLiteral("SCHLÜSSEL")),
              QStringLiteral("wert"));
}

// The result is the whole new content, compared byte for byte. A replaced line takes the caller's
// spelling, so "k=1" set as "K" becomes "K=9", while "j = 2" keeps its blanks. A new entry goes
// below the last entry of the first section with that name, a new section to the end. Added lines
// follow the file's line ending.
TEST(IniFormat, SetEntryChangesOnlyItsLine)
{
    const struct {
        const char* what;
        QByteArray before;
        const char* section;
        const char* entry;
        const char* value;
        QByteArray after;
    } cases[] = {
        {"replace, keeping CRLF, comments and case of other lines", "[a]\r\nk=1\r\n; note\r\nj = 2\r\n", "A", "K", "9",
         "[a]\r\nK=9\r\n; note\r\nj = 2\r\n"},
        {"add at the end of its section, before blank lines", "[a]\nk=1\n\n[b]\nx=1\n", "a", "new", "v",
         "[a]\nk=1\nnew=v\n\n[b]\nx=1\n"},
        {"add to an empty section", "[a]\n[b]\n", "a", "k", "v", "[a]\nk=v\n[b]\n"},
        {"add to the first of two sections of one name", "[a]\nk=1\n[b]\n[a]\nj=2\n", "a", "n", "v",
         "[a]\nk=1\nn=v\n[b]\n[a]\nj=2\n"},
        {"new section after a last line without newline", "[a]\nk=1", "b", "x", "y", "[a]\nk=1\n[b]\nx=y\n"},
        {"new section in a CRLF file", "[a]\r\nk=1\r\n", "b", "x", "y", "[a]\r\nk=1\r\n[b]\r\nx=y\r\n"},
        {"empty file", "", "s", "e", "v", "[s]\ne=v\n"},
        {"empty value", "[a]\nk=1\n", "a", "k", "", "[a]\nk=\n"},
        {"non-ASCII kept as UTF-8", "[a]\n", "a", "Grüße", "Straße", "[a]\nGrüße=Straße\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ini::setEntry(c.before, QString::fromUtf8(c.section), QString::fromUtf8(c.entry),
                                QString::fromUtf8(c.value)),
                  c.after);
    }
}

// Refused is what would read back as something else. A CR or LF would start a new line, an equals
// sign would end the name early, and a name starting with "[" or, after blanks, ";" would make the
// line a header or a comment. A "]" inside a section name is accepted.
TEST(IniFormat, RefusesTextThatWouldChangeOtherEntries)
{
    const struct {
        const char* section;
        const char* entry;
        const char* value;
        bool ok;
    } cases[] = {
        {"Modem", "Init", "AT&F E0 V1", true},
        {"a]b", "k", "v", true},
        {"Modem", "Init", "AT\r\n[Evil]\r\nx=1", false},
        {"Modem", "Init", "line\nbreak", false},
        {"Modem", "Init", "cr\ronly", false},
        {"Mo\ndem", "Init", "v", false},
        {"Modem", "In\nit", "v", false},
        {"Modem", "Init=x", "v", false},
        {"Modem", "[Init", "v", false},
        {"Modem", " ;Init", "v", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.entry << "=" << c.value);
        EXPECT_EQ(ini::canWrite(QString::fromLatin1(c.section), QString::fromLatin1(c.entry),
                                QString::fromLatin1(c.value)),
                  c.ok);
    }
}

// Digits are read after blanks and an optional sign, up to the first other character: "30 seconds"
// gives 30, "0x10" gives 0. A sign must be followed directly by a digit, and a number beyond the
// qint32 range gives no result instead of wrapping.
TEST(IniFormat, LeadingNumber)
{
    const struct {
        const char* text;
        // The lowest value is spelled -2147483647 - 1 because 2147483648 does not fit an int, so
        // its negation would have a wider type.
        std::optional<qint32> number;
    } cases[] = {
        {"42", 42}, {"  -7 ", -7}, {"+5", 5}, {"30 seconds", 30}, {"0x10", 0},
        {"2147483647", 2147483647}, {"-2147483648", qint32(-2147483647 - 1)},
        {"2147483648", std::nullopt}, {"99999999999999999999", std::nullopt},
        {"abc", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt}, {" - 3", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini::leadingNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

// Random files and changes: whatever the file holds, an entry that was set
// reads back as set, and no other entry changes.
TEST(IniFormat, RandomFilesKeepEveryOtherEntry)
{
    const QByteArray fragments[] = {
        "[a]", "[A]", " [ b ] ", "[c", "[]", "k=1", "K = 2", "new='q'", "; k=3", "", "x", "=v", "k", "\xEF\xBB\xBF[a]",
        "\xFF\xFE=bad utf8", "a]b=1", "  ", "\t[a]\t", "[a]]", "k=\"\"",
    };
    const char* sections[] = {"a", "b", "c", "", "a]"};
    const char* entries[] = {"k", "K", "new", "x", "", "k k"};
    const char* values[] = {"v1", "", "has = sign", "ü", "x y", "'half"};
    // The fixed seed gives the same files on each run, so a failure can be repeated. An added draw
    // shifts all later rounds.
    QRandomGenerator random(20240501);
    for (int round = 0; round < 3000; ++round) {
        QByteArray content;
        const int lines = random.bounded(8);
        for (int i = 0; i < lines; ++i) {
            content += fragments[random.bounded(int(std::size(fragments)))];
            // The last line gets an ending only by chance, which also covers files that stop
            // without a newline.
            if (i + 1 < lines || random.bounded(2))
                content += random.bounded(2) ? "\n" : "\r\n";
        }
        const QString section = QString::fromUtf8(sections[random.bounded(int(std::size(sections)))]);
        const QString entry = QString::fromUtf8(entries[random.bounded(int(std::size(entries)))]);
        const QString value = QString::fromUtf8(values[random.bounded(int(std::size(values)))]);
        ASSERT_TRUE(ini::canWrite(section, entry, value));
        const QByteArray changed = ini::setEntry(content, section, entry, value);
        SCOPED_TRACE(testing::Message() << "file: " << content.toStdString() << "\nset [" << section.toStdString()
                                        << "] " << entry.toStdString() << "=" << value.toStdString());
        ASSERT_EQ(ini::findEntry(changed, section, entry), value);
        for (const char* otherSection : sections) {
            for (const char* otherEntry : entries) {
                const QString s = QString::fromUtf8(otherSection);
                const QString e = QString::fromUtf8(otherEntry);
                if (s.compare(section, Qt::CaseInsensitive) == 0 && e.compare(entry, Qt::CaseInsensitive) == 0)
                    continue;
                // Comparing the optional results also catches an entry that appears or vanishes,
                // not just one whose text changed.
                ASSERT_EQ(ini::findEntry(changed, s, e), ini::findEntry(content, s, e))
                    << "[" << otherSection << "] " << otherEntry;
            }
        }
    }
}

// GoogleTest builds a new fixture for each test, so each starts with a freshly written modems.ini.
// "home" must stay declared before "file", whose initializer uses it.
class IniModeTest : public ::testing::Test {
protected:
    test::SettingsHome home;
    QString file = home.writeFile(QStringLiteral("modems.ini"),
                                  "; modem presets\n"
                                  "[Generic]\n"
                                  "Init=AT&F\n"
                                  "Baud=115200\n"
                                  "Word=fast\n"
                                  "Long=" + QByteArray(300, 'x') + "\n");

    qint32 read(const char* section, const char* entry, const char* type, const QVariant& def, QVariant& value)
    {
        return modRegistry::ReadRegistryValue(file, QString::fromLatin1(section), QString::fromLatin1(entry),
                                              QString::fromLatin1(type), def, value);
    }
    QByteArray content() const { return test::SettingsHome::readFile(file); }
};

// A text read returns 0 even if the section or entry is missing, and then delivers the default as
// text: 5 becomes "5". Both stored text and a default are cut to 254 characters.
TEST_F(IniModeTest, ReadsText)
{
    const struct {
        const char* section;
        const char* entry;
        QVariant def;
        QString expected;
    } cases[] = {
        {"Generic", "Init", QStringLiteral("dflt"), QStringLiteral("AT&F")},
        {"generic", "INIT", QStringLiteral("dflt"), QStringLiteral("AT&F")},
        {"Generic", "Missing", QStringLiteral("dflt"), QStringLiteral("dflt")},
        {"Missing", "Init", 5, QStringLiteral("5")},
        {"Generic", "Long", QStringLiteral("dflt"), QString(254, u'x')},
        {"Generic", "Missing", QString(300, u'd'), QString(254, u'd')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.entry);
        QVariant value;
        EXPECT_EQ(read(c.section, c.entry, "s", c.def, value), 0);
        EXPECT_EQ(value, QVariant(c.expected));
    }
}

// The types "D", "B" and "" all give a number, so Baud is 115200 even as "B". Text without a
// leading number and a missing entry both give 0, still with status 0.
TEST_F(IniModeTest, ReadsOtherTypesAsWholeNumbers)
{
    const struct {
        const char* entry;
        const char* type;
        qint32 expected;
    } cases[] = {
        {"Baud", "D", 115200}, {"Baud", "B", 115200}, {"Baud", "", 115200},
        {"Word", "D", 0}, {"Missing", "D", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.entry << " as \"" << c.type << "\"");
        QVariant value;
        EXPECT_EQ(read("Generic", c.entry, c.type, 77, value), 0);
        EXPECT_EQ(value, QVariant(c.expected)) << "the default does not apply to numbers";
    }
}

// The first write matches "[Generic]" despite the other case and keeps that header, but the entry
// line becomes "init". The second adds a section at the end and stores 42 as text, which a "D"
// read turns back into a number.
TEST_F(IniModeTest, WritesText)
{
    EXPECT_EQ(modRegistry::WriteRegistryValue(file, QStringLiteral("GENERIC"), QStringLiteral("init"),
                                              QStringLiteral("S"), QStringLiteral("ATZ")),
              0);
    EXPECT_EQ(modRegistry::WriteRegistryValue(file, QStringLiteral("Siemens"), QStringLiteral("Init"),
                                              QStringLiteral("s"), 42),
              0);
    QVariant value;
    EXPECT_EQ(read("Generic", "Init", "S", QVariant(), value), 0);
    EXPECT_EQ(value, QStringLiteral("ATZ"));
    EXPECT_EQ(read("Siemens", "Init", "D", QVariant(), value), 0);
    EXPECT_EQ(value, 42);
    EXPECT_TRUE(content().startsWith("; modem presets\n[Generic]\ninit=ATZ\nBaud=115200\n"));
    EXPECT_TRUE(content().endsWith("\n[Siemens]\nInit=42\n"));
}

// Writes of type "D" or "B" get the status of an unknown hive, and keys cannot be deleted. The
// final comparison covers all four refused calls: none may change a byte.
TEST_F(IniModeTest, WhatIniModeDoesNotDo)
{
    const QByteArray before = content();
    EXPECT_EQ(modRegistry::WriteRegistryValue(file, QStringLiteral("Generic"), QStringLiteral("Baud"),
                                              QStringLiteral("D"), 9600),
              modRegistry::NoSuchHive);
    EXPECT_EQ(modRegistry::WriteRegistryValue(file, QStringLiteral("Generic"), QStringLiteral("Flag"),
                                              QStringLiteral("B"), true),
              modRegistry::NoSuchHive);
    EXPECT_NE(modRegistry::DeleteRegistryKey(file, QString(), QStringLiteral("Generic")), 0);
    EXPECT_EQ(modRegistry::WriteRegistryValue(file, QStringLiteral("Generic"), QStringLiteral("Init"),
                                              QStringLiteral("S"), QStringLiteral("ATZ\r\n[Evil]\r\nInit=ATD123")),
              settings::status::InvalidParameter);
    EXPECT_EQ(content(), before);
}

// The line stays, with nothing after the equals sign. A later read therefore finds an entry and
// gives empty text, not "dflt".
TEST_F(IniModeTest, DeletingAValueEmptiesItsLine)
{
    EXPECT_EQ(modRegistry::DeleteRegistryValue(file, QStringLiteral("Generic"), QStringLiteral("Init")), 0);
    EXPECT_TRUE(content().contains("\n[Generic]\nInit=\nBaud=115200\n"));
    QVariant value;
    EXPECT_EQ(read("Generic", "Init", "S", QStringLiteral("dflt"), value), 0);
    EXPECT_EQ(value, QStringLiteral(""));
}

// The write goes through a symbolic link. The link must stay a link while its target gets the text
// and keeps its mode; putting a new file at the given path would replace the link.
TEST_F(IniModeTest, WritingKeepsPermissionsAndLinks)
{
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    const QString link = home.path() + QStringLiteral("/link.ini");
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_EQ(modRegistry::WriteRegistryValue(link, QStringLiteral("Generic"), QStringLiteral("Init"),
                                              QStringLiteral("S"), QStringLiteral("ATZ")),
              0);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(content().contains("Init=ATZ\n"));
    EXPECT_EQ(test::SettingsHome::fileMode(file), 0644);
}

TEST(IniModeReach, RegLibNeverReachesIniMode)
{
    test::SettingsHome home;
    // Only hive numbers reach the primitives; a file named like a hive text
    // in the working folder does not turn a hive into an INI file.
    const QString cwd = QDir::currentPath();
    // The relative path "HKLM" now leads to the file written next, whose section and entry match
    // the names read below. The working folder is process-wide, so it is put back at the end.
    ASSERT_TRUE(QDir::setCurrent(home.path()));
    home.writeFile(QStringLiteral("HKLM"), "[Software]\nV=from file\n");
    RegLib reg;
    QVariant value;
    EXPECT_EQ(reg.ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software"), QStringLiteral("V"),
                               RegValueType::String, QStringLiteral("dflt"), value),
              RegStatus::NotFound);
    EXPECT_EQ(value, QStringLiteral("dflt"));
    QDir::setCurrent(cwd);
}

} // namespace
