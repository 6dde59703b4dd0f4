// The class frame of the rule plug-ins: the exception list, the entry checks,
// the error trap and the data-access relay, on a small rule of the test's own.
#include "common/data/datahandler.h"
#include "common/data/recordingdataaccess.h"
#include "pallor/contract/ruleframe.h"
#include "support/testenv.h"

#include <gtest/gtest.h>

#include <functional>

namespace tessel::test {
namespace {

// A rule whose behaviour each test supplies as a closure. The base class does the real work of
// ProccessData, and the using lines open its protected members to the tests and their closures.
class ScriptedRule : public RuleFrame {
public:
    // clearsOnEntry decides whether a new call first empties the exception list; skipsNull decides
    // whether SkipNull may swallow the error of a null field.
    explicit ScriptedRule(bool clearsOnEntry = true, bool skipsNull = false)
        : RuleFrame({QStringLiteral("Test Rule"), QStringLiteral("Rule under test"), QStringLiteral("PallorT"),
                     QStringLiteral("Test Rules Configuration"), clearsOnEntry, skipsNull})
    {
    }

    std::function<void(RuleMessage&, bool&)> steps;
    bool loadFails = false;
    using RuleFrame::AddException;
    using RuleFrame::Data;
    using RuleFrame::SkipNull;

protected:
    void LoadSettings() override
    {
        if (loadFails)
            throw ComError(13, QStringLiteral("Loader"), QStringLiteral("Type mismatch"));
    }
    void Process(RuleMessage& Fields, bool& Remove, bool&, bool&, qint32&, bool&) override
    {
        // An unset std::function throws when called, so a test that gives no steps gets a rule
        // that does nothing.
        if (steps)
            steps(Fields, Remove);
    }
};

// ErrorNum starts at -1 because 0 is what a call without error reports; a value still at -1 shows
// that the rule never wrote it.
struct Outcome {
    bool Remove = false;
    bool Exceptions = false;
    bool HaltProc = false;
    qint32 ErrorNum = -1;
    bool bAbort = false;
};

Outcome run(RuleFrame& rule, RuleMessage& fields)
{
    Outcome o;
    rule.ProccessData(fields, o.Remove, o.Exceptions, o.HaltProc, o.ErrorNum, o.bAbort);
    return o;
}

// The lists run in parallel: one index describes one exception. Index 0 is a placeholder, so real
// exceptions start at 1 and an empty list has size 1.
struct ExceptionList {
    QString source;
    QList<qint16> types;
    QStringList sources;
    QList<qint32> numbers;
    QStringList descriptions;
};

// Asking also empties the rule's list, so a test must keep the result and not query twice for the
// same exceptions.
ExceptionList query(RuleFrame& rule)
{
    ExceptionList list;
    rule.QueryExceptions(list.source, list.types, list.sources, list.numbers, list.descriptions);
    return list;
}

class RuleFrameTest : public ::testing::Test {
protected:
    TempHome home;
    RuleMessage fields;
    // Not owned. The rule holds the recorder, so this pointer is good only while the rule made
    // last is alive; in the loops it dangles between two rounds.
    RecordingDataAccess* access = nullptr;

    void InitWithRecorder(ScriptedRule& rule)
    {
        // Set before Init so that the rule is given the recorder and not real data access.
        rule.SetDataAccessFactory([this] {
            auto made = std::make_unique<RecordingDataAccess>();
            access = made.get();
            return made;
        });
        rule.Init();
    }
};

TEST_F(RuleFrameTest, CallBeforeInitAbortsWithExceptionZero)
{
    // Init is left out on purpose; the call must refuse to run and say why.
    ScriptedRule rule;
    const Outcome o = run(rule, fields);
    EXPECT_TRUE(o.Exceptions);
    EXPECT_TRUE(o.bAbort);
    EXPECT_EQ(o.ErrorNum, -1) << "ErrorNum is not touched before Init";

    const ExceptionList first = query(rule);
    EXPECT_EQ(first.source, QStringLiteral("PallorT: (Test Rule)"));
    ASSERT_EQ(first.numbers.size(), 2);
    EXPECT_EQ(first.numbers[0], 0);
    EXPECT_TRUE(first.descriptions[0].isEmpty());
    // The real exception also carries number 0, like the placeholder. Its place in the list and
    // its description tell them apart.
    EXPECT_EQ(first.numbers[1], 0);
    EXPECT_EQ(first.types[1], 3);
    EXPECT_EQ(first.sources[1], QStringLiteral("Test Rule"));
    EXPECT_EQ(first.descriptions[1], QStringLiteral("Object has not been initialised correctly"));

    const ExceptionList second = query(rule);
    EXPECT_EQ(second.numbers.size(), 1) << "the list holds the placeholder alone after a query";
}

TEST_F(RuleFrameTest, FailedSettingsLeaveTheRuleUninitialised)
{
    ScriptedRule rule;
    rule.loadFails = true;
    // An error while loading settings reaches the caller of Init, unlike one in Process, which
    // ProccessData traps. The rule then answers calls as if Init had never run.
    EXPECT_THROW(rule.Init(), ComError);
    EXPECT_FALSE(rule.IsInitialised());
    EXPECT_TRUE(run(rule, fields).bAbort);
}

TEST_F(RuleFrameTest, RunTimeErrorsBecomeExceptionsWithTheirType)
{
    // An ordinary run-time error such as 13 is listed with type 3, the generic failure with type
    // 4.
    struct Case {
        qint32 number;
        qint16 type;
    } cases[] = {{13, 3}, {error::GenericFailure, 4}};
    for (const Case& c : cases) {
        ScriptedRule rule;
        InitWithRecorder(rule);
        rule.steps = [&](RuleMessage&, bool& Remove) {
            // Set before the throw, to show that the trap does not reset what Process had already
            // decided.
            Remove = true;
            throw ComError(c.number, QStringLiteral("Somewhere"), QStringLiteral("It broke"));
        };
        const Outcome o = run(rule, fields);
        EXPECT_EQ(o.ErrorNum, c.number);
        EXPECT_TRUE(o.Exceptions);
        EXPECT_TRUE(o.Remove) << "results keep the values they had when the error occurred";
        const ExceptionList list = query(rule);
        ASSERT_EQ(list.numbers.size(), 2);
        EXPECT_EQ(list.numbers[1], c.number);
        EXPECT_EQ(list.types[1], c.type);
        EXPECT_EQ(list.sources[1], QStringLiteral("Somewhere"));
        EXPECT_EQ(list.descriptions[1], QStringLiteral("It broke"));
    }
}

TEST_F(RuleFrameTest, NullFieldEndsTheCallUnlessTheClassSkipsIt)
{
    fields.Add(QStringLiteral("Body"), QVariant());
    for (const bool skips : {false, true}) {
        ScriptedRule rule(true, skips);
        InitWithRecorder(rule);
        bool reachedNext = false;
        rule.steps = [&](RuleMessage& f, bool&) {
            QString body = QStringLiteral("before");
            // Text raises error 94 on the null value before the assignment happens. If the class
            // skips nulls, the error ends only this closure; otherwise it leaves Process as well,
            // and the lines below are not reached.
            rule.SkipNull([&] { body = f.Text(QStringLiteral("Body")); });
            EXPECT_EQ(body, QStringLiteral("before")) << "an abandoned statement leaves the variable";
            reachedNext = true;
        };
        const Outcome o = run(rule, fields);
        EXPECT_EQ(reachedNext, skips);
        EXPECT_EQ(o.ErrorNum, skips ? 0 : 94);
    }
}

TEST_F(RuleFrameTest, DatabaseFailureBecomesExceptionThirtyAndTheRuleGoesOn)
{
    ScriptedRule rule;
    InitWithRecorder(rule);
    // Starts as true, so a false at the end can only have come from the relay.
    bool writeResult = true;
    rule.steps = [&](RuleMessage&, bool& Remove) {
        access->failure = ComError(error::GenericFailure, QStringLiteral("SQLite"), QStringLiteral("database is locked"));
        writeResult = rule.Data().WriteEventLog(QString(), QStringLiteral("6"), QStringLiteral("x"), QStringLiteral("y"));
        // Reached only because the failed write returns false instead of throwing.
        Remove = true;
    };
    const Outcome o = run(rule, fields);
    EXPECT_FALSE(writeResult);
    EXPECT_TRUE(o.Remove);
    // The failure is not an error of the call: ErrorNum stays 0 and only the exception list tells
    // of it.
    EXPECT_EQ(o.ErrorNum, 0);
    const ExceptionList list = query(rule);
    ASSERT_EQ(list.numbers.size(), 2);
    EXPECT_EQ(list.numbers[1], 30);
    EXPECT_EQ(list.types[1], 7);
    EXPECT_EQ(list.sources[1], QStringLiteral("Data Handler"));
    EXPECT_TRUE(list.descriptions[1].contains(QStringLiteral("database is locked")));
}

TEST_F(RuleFrameTest, ConversionRulesEmptyTheListOnEntryOthersKeepIt)
{
    for (const bool clears : {true, false}) {
        ScriptedRule rule(clears);
        InitWithRecorder(rule);
        rule.steps = [&](RuleMessage&, bool&) { rule.AddException(21, QStringLiteral("refused"), 4, QString()); };
        run(rule, fields);
        run(rule, fields);
        // Each call adds one entry. A clearing rule ends with the placeholder and the second
        // call's entry, 2; a keeping rule has the placeholder and both entries, 3.
        EXPECT_EQ(query(rule).numbers.size(), clears ? 2 : 3);
    }
}

TEST_F(RuleFrameTest, ObjectIdComesFromTheLibraryFileName)
{
    const struct {
        // The ID is the part after the first underscore, up to the next underscore or the dot:
        // "libpallor_1_debug.so" gives "1". A name without an underscore has no ID.
        const char* file;
        const char* id;
    } cases[] = {{"/opt/tessel/lib/libpallor_2.so", "2"},
                 {"Pallor_0.dll", "0"},
                 {"libpallor_1_debug.so", "1"},
                 {"pallor.so", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(RuleFrame::ObjectIdOf(QString::fromLatin1(c.file)), QString::fromLatin1(c.id)) << c.file;
    EXPECT_TRUE(RuleFrame::VersionText().endsWith(QLatin1Char('.')));
    // Three dots with one at the very end means three parts, each closed by a dot, in the shape
    // "1.2.3.".
    EXPECT_EQ(RuleFrame::VersionText().count(QLatin1Char('.')), 3);
}

} // namespace
} // namespace tessel::test
