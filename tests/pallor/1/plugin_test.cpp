// libpallor_1.so and libpallor_2.so loaded by name as the hosts load them:
// what each class says of itself, and the frame's answers before Init.
#include "common/text/qstringprint.h"
#include "pallor/contract/rulelibrary.h"
#include "pallor/contract/rulemessage.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

namespace tessel::test {
namespace {

// Creates the inbound and outbound class of both plug-ins by name and checks two things on each:
// the description it gives of itself, and that it turns down an item when Init has not been
// called.
TEST(AccessAndContentPlugins, ClassesDescribeThemselvesAndRefuseWorkBeforeInit)
{
    // The temporary home has to stand before the first plug-in is created.
    TempHome home;
    RuleLibrary::SetPluginDir(binDir() + QStringLiteral("/../lib"));
    const struct {
        const char* creationName;
        const char* objectID;
        const char* name;
        const char* function;
        const char* caption;
        const char* source;
    } cases[] = {
        {"SMS_Pallor_1.Inbound", "1", "SMS ACL", "SMS Access Control List handler",
         "SMS Access Control List Configuration", "Pallor1: (SMS ACL)"},
        {"SMS_Pallor_1.Outbound", "1", "Email ACL", "E-mail Access Control List handler",
         "E-mail Access Control List Configuration", "Pallor1: (Email ACL)"},
        {"SMS_Pallor_2.Inbound", "2", "SMS ECL", "SMS Exception Control List handler",
         "SMS Exception Control List Configuration", "Pallor2: (SMS ECL)"},
        {"SMS_Pallor_2.Outbound", "2", "Email ECL", "E-mail Exception Control List handler",
         "E-mail Exception Control List Configuration", "Pallor2: (Email ECL)"},
    };
    for (const auto& c : cases) {
        QString problem;
        const std::shared_ptr<BusinessRule> rule = RuleLibrary::Create(QString::fromLatin1(c.creationName), &problem);
        // A missing class must end the test here, since the rule is dereferenced right below; the
        // loader's problem text then shows in the failure.
        ASSERT_TRUE(rule) << c.creationName << ": " << problem.toStdString();
        QStringList names;
        QStringList values;
        EXPECT_TRUE(rule->GetRuleInfo(names, values).isEmpty());
        // The size check guards the indexing that follows. Of the six values the first four are
        // compared, the fourth only for its closing full stop.
        ASSERT_EQ(values.size(), 6);
        EXPECT_EQ(values[0], c.objectID);
        EXPECT_EQ(values[1], c.name);
        EXPECT_EQ(values[2], c.function);
        EXPECT_TRUE(values[3].endsWith('.'));
        EXPECT_EQ(rule->Configure(), c.caption);

        RuleMessage item;
        item.Add("FromAddress", "6421000");
        // The flags start as false, so the true values expected after the call can come only from
        // the rule.
        bool Remove = false;
        bool Exceptions = false;
        bool HaltProc = false;
        bool bAbort = false;
        qint32 ErrorNum = 0;
        rule->ProccessData(item, Remove, Exceptions, HaltProc, ErrorNum, bAbort);
        EXPECT_TRUE(Exceptions) << c.creationName;
        EXPECT_TRUE(bAbort) << c.creationName;
        QString source;
        QList<qint16> types;
        QStringList sources;
        QList<qint32> numbers;
        QStringList descriptions;
        // The exceptions are fetched separately after the call, as parallel lists: index 1 in
        // numbers, sources and descriptions belongs to the same exception.
        rule->QueryExceptions(source, types, sources, numbers, descriptions);
        EXPECT_EQ(source, c.source);
        // Two entries are expected, and the second must carry number 0 and the message about the
        // missing initialisation.
        ASSERT_EQ(numbers.size(), 2) << c.creationName;
        EXPECT_EQ(numbers[1], 0);
        EXPECT_EQ(descriptions[1], "Object has not been initialised correctly");
        EXPECT_EQ(sources[1], c.name);
    }
}

} // namespace
} // namespace tessel::test
