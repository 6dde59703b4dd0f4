/*
 * Checks how modUtils::GetDomainName turns the stored values DomainName and AuthDomain into a
 * domain text and a flag owned by the caller. The tests that need stored values write them through
 * the fixture's RegLib, then look at both the return value and the flag passed by reference. The
 * last test damages the stored files and expects the same result as with nothing stored.
 */
#include "common/settings/reglib.h"
#include "common/text/utils.h"

#include "support/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tessel {
namespace {

const QString kPortwayKey = QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway");

class DomainNameTest : public ::testing::Test {
protected:
    test::TempHome home;
    RegLib reg;

    void set(const QString& name, const QString& value)
    {
        // ASSERT_EQ leaves only this helper, so after a failed write the calling test goes on.
        ASSERT_EQ(reg.WriteRegValue(RegHive::LocalMachine, kPortwayKey, name, RegValueType::String, value),
                  RegStatus::Success);
    }
};

TEST_F(DomainNameTest, DefaultsLeaveTheFlagAsTheCallerSetIt)
{
    // Both starting values are needed: with false alone, a function that cleared the flag would
    // pass.
    for (bool initial : {false, true}) {
        bool auth = initial;
        EXPECT_EQ(modUtils::GetDomainName(auth), QStringLiteral("tesselserver.domain"));
        EXPECT_EQ(auth, initial);
    }
}

TEST_F(DomainNameTest, ReadsDomainAndAuthenticationFlag)
{
    struct Case {
        const char* domain;
        const char* authDomain;
        bool initial;
        const char* expectedDomain;
        bool expectedAuth;
    };
    // The flag can be raised but not lowered: a stored "0" leaves true as it was. Only the exact
    // text "1" raises it, so "True" and " 1" do not. An empty domain gives the default, yet its
    // AuthDomain still counts.
    const Case cases[] = {
        {"mail.example.org", "1", false, "mail.example.org", true},
        {"mail.example.org", "0", false, "mail.example.org", false},
        {"mail.example.org", "0", true, "mail.example.org", true},
        {"Example.ORG", "True", false, "Example.ORG", false},
        {"", "1", false, "tesselserver.domain", true},
        {"x", " 1", false, "x", false},
    };
    for (const Case& c : cases) {
        set(QStringLiteral("DomainName"), QString::fromLatin1(c.domain));
        set(QStringLiteral("AuthDomain"), QString::fromLatin1(c.authDomain));
        bool auth = c.initial;
        EXPECT_EQ(modUtils::GetDomainName(auth), QString::fromLatin1(c.expectedDomain)) << c.domain;
        EXPECT_EQ(auth, c.expectedAuth) << c.domain << " / " << c.authDomain;
    }
}

TEST_F(DomainNameTest, UnreadableStoreGivesTheDefault)
{
    set(QStringLiteral("DomainName"), QStringLiteral("mail.example.org"));
    set(QStringLiteral("AuthDomain"), QStringLiteral("1"));
    // Spoil whatever files the store keeps.
    QDir registry(home.filePath(QStringLiteral("registry")));
    const QStringList files = registry.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile file(registry.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_GT(file.write("\x01\x02 not a settings file [[[\n"), 0);
    }
    bool auth = false;
    EXPECT_EQ(modUtils::GetDomainName(auth), QStringLiteral("tesselserver.domain"));
    EXPECT_FALSE(auth);
}

} // namespace
} // namespace tessel
