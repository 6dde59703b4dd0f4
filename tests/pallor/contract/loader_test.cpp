// Rule classes created by name from the plug-in folder.
#include "pallor/contract/rulelibrary.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

class RuleLibraryTest : public ::testing::Test {
protected:
    TempHome home;
    // The folder is set on the class and not on an object, so it is set again before each test. It
    // is found relative to the test program, whatever the working directory.
    void SetUp() override { RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib")); }
};

TEST_F(RuleLibraryTest, ConversionClassesDescribeThemselves)
{
    const struct {
        const char* creationName;
        const char* name;
        const char* function;
        const char* caption;
    } cases[] = {
        {"SMS_Pallor_0.Inbound", "SMS-2-Email", "SMS to E-mail rules handler", "SMS to E-mail Rules Configuration"},
        {"SMS_Pallor_0.Outbound", "Email-2-SMS", "E-mail to SMS rules handler", "E-mail to SMS Rules Configuration"},
    };
    for (const auto& c : cases) {
        QString problem;
        std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QString::fromLatin1(c.creationName), &problem);
        ASSERT_TRUE(rule) << problem.toStdString();
        // Filled beforehand to show that GetRuleInfo replaces the caller's lists and does not
        // append to them.
        QStringList names{QStringLiteral("stale")};
        QStringList values;
        EXPECT_TRUE(rule->GetRuleInfo(names, values).isEmpty());
        EXPECT_EQ(names, (QStringList{QStringLiteral("ObjectID"), QStringLiteral("Name"), QStringLiteral("Function"),
                                      QStringLiteral("Version"), QStringLiteral("Customised"), QStringLiteral("Info")}));
        // Names and values run in parallel; the size is asserted first because the lines below
        // index without a check.
        ASSERT_EQ(values.size(), 6);
        EXPECT_EQ(values[0], QStringLiteral("0"));
        EXPECT_EQ(values[1], QString::fromLatin1(c.name));
        EXPECT_EQ(values[2], QString::fromLatin1(c.function));
        EXPECT_TRUE(values[3].endsWith(QLatin1Char('.')));
        EXPECT_TRUE(values[4].isEmpty());
        EXPECT_EQ(values[5], QStringLiteral("None"));
        EXPECT_EQ(rule->Configure(), QString::fromLatin1(c.caption));
    }
}

TEST_F(RuleLibraryTest, NamesThatNameNoClassAreRefused)
{
    // In turn: a class the plug-in lacks, a plug-in that is not there, a name with path steps in
    // it, a name without a dot, and nothing after the dot.
    for (const char* name : {"SMS_Pallor_0.Sideways", "SMS_Pallor_7.Inbound", "../../tmp/x.Inbound", "Pallor_0",
                             "SMS_Pallor_0."}) {
        // Declared inside the loop, so each refusal has to supply its own text.
        QString problem;
        EXPECT_FALSE(RuleLibrary::Create(QString::fromLatin1(name), &problem)) << name;
        EXPECT_FALSE(problem.isEmpty()) << name;
    }
}

TEST_F(RuleLibraryTest, ObjectsShareOneLoadedLibrary)
{
    auto first = RuleLibrary::Create(QStringLiteral("SMS_Pallor_0.Inbound"));
    auto second = RuleLibrary::Create(QStringLiteral("SMS_Pallor_0.Outbound"));
    ASSERT_TRUE(first && second);
    // The code of the second object's methods lives in the library too. Were it unloaded with the
    // first object, the call below would jump into memory no longer mapped.
    first.reset();
    // The library stays while the second object lives.
    QStringList names;
    QStringList values;
    second->GetRuleInfo(names, values);
    // value() gives an empty string for a missing index, so a short list fails the comparison
    // instead of crashing the test.
    EXPECT_EQ(values.value(1), QStringLiteral("Email-2-SMS"));
}

} // namespace
} // namespace tessel::test
