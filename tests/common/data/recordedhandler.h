#pragma once

#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "common/data/recordingdataaccess.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <span>

namespace tessel::test {

// A handler whose data-access object is the recording double, with its
// EventLog events recorded.
template <class Handler = DataHandler>
struct RecordedHandler {
    RecordingDataAccess* access = nullptr;
    std::unique_ptr<Handler> handler;
    std::unique_ptr<EventRecorder> log;

    RecordedHandler()
    {
        handler = std::make_unique<Handler>([this] {
            auto recorder = std::make_unique<RecordingDataAccess>();
            access = recorder.get();
            return recorder;
        });
        log = std::make_unique<EventRecorder>(*handler);
    }

    // The record set every call answers with from now on.
    void answer(const QStringList& columns, const QList<QVariantList>& rows)
    {
        access->rows = std::make_shared<RecordSet>(columns, rows);
    }
};

// One parameter quadruple (name, ADO type code, size, value).
SPParameter quad(const char* name, qint32 type, qint32 size, const QVariant& value);

// The procedure of a call, then "name type/size" of each of its parameters.
QStringList shapes(const RecordingDataAccess::Call& call);

// A call as a method must make it.
struct ExpectedCall {
    const char* procedure;
    bool recordset;
    SPParameters params;
};

// The recorded calls are exactly these, in this order.
void expectCalls(const QList<RecordingDataAccess::Call>& calls, std::span<const ExpectedCall> expected);

// What a writer returned when every call failed, and the message it must
// have reported.
struct WriterResult {
    bool result;
    const char* message;
};

// Every writer returned false and reported its own message followed by
// failureText (": [source: number. description]"), one event each, in order.
void expectWriterReports(const QList<LoggedEvent>& events, std::span<const WriterResult> writers,
                         const QString& failureText);

} // namespace tessel::test
