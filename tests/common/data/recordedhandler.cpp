/*
 * Compares the calls and events that the recording doubles collected with what a test expects,
 * position by position.
 */
#include "common/data/recordedhandler.h"

#include <gtest/gtest.h>

namespace tessel::test {

SPParameter quad(const char* name, qint32 type, qint32 size, const QVariant& value)
{
    return SPParameter{QString::fromLatin1(name), type, size, value};
}

// Leaves the values out, so a test can check the form of a call alone: a parameter Id of type 3
// and size 4 gives "Id 3/4".
QStringList shapes(const RecordingDataAccess::Call& call)
{
    QStringList out{call.procedure};
    for (const SPParameter& p : call.params)
        out << QStringLiteral("%1 %2/%3").arg(p.name).arg(p.type).arg(p.size);
    return out;
}

void expectCalls(const QList<RecordingDataAccess::Call>& calls, std::span<const ExpectedCall> expected)
{
    // A wrong count ends the function here, which keeps the indexing below in range.
    ASSERT_EQ(calls.size(), qsizetype(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& call = calls[qsizetype(i)];
        EXPECT_EQ(call.procedure, QLatin1String(expected[i].procedure)) << i;
        EXPECT_EQ(call.recordset, expected[i].recordset) << expected[i].procedure;
        // The connection text and command type are recorded too, but not compared.
        EXPECT_EQ(call.params, expected[i].params) << expected[i].procedure;
    }
}

void expectWriterReports(const QList<LoggedEvent>& events, std::span<const WriterResult> writers,
                         const QString& failureText)
{
    ASSERT_EQ(events.size(), qsizetype(writers.size()));
    for (size_t i = 0; i < writers.size(); ++i) {
        EXPECT_FALSE(writers[i].result) << writers[i].message;
        // The whole text must match: message "A" with failure text ": [B]" requires "A: [B]".
        EXPECT_EQ(events[qsizetype(i)].message, QLatin1String(writers[i].message) + failureText);
    }
}

} // namespace tessel::test
