/*
 * Runs one device discovery and turns the manager's signals into a stream of records.
 * RunQueryProgram parses the arguments and opens standard output, then RunQuery builds a manager,
 * connects it, and calls Init and Shutdown in turn. The done record comes last and tells the
 * reader that the stream is complete.
 */
#include "modemix/server/queryrun.h"

#include <QFile>
#include <cstdio>

namespace tessel::modemix {

using namespace query;

bool RunQuery(const QueryChoices& choices, const std::function<void(const QByteArray&)>& write,
              GSMManager::Options options)
{
    // A hook passed in by the caller is dropped, because the done record is still to be written
    // after Shutdown returns.
    options.endProcess = {};
    // Only choices that were given replace a value: with CommsMode alone set, DSRCheck and
    // COMPortLogging keep theirs.
    options.adjustGlobalSettings = [choices](GlobalDvcSettings& g) {
        if (choices.CommsMode)
            g.SetCommsMode(*choices.CommsMode);
        if (choices.DSRCheck)
            g.SetDSRCheck(*choices.DSRCheck);
        if (choices.COMPortLogging)
            g.SetCOMPortLogging(*choices.COMPortLogging);
    };
    GSMManager manager(std::move(options));
    // The signals are connected before Init, so that events raised during it are written too.
    QObject::connect(&manager, &GSMManager::EventLog, &manager,
                     [&](const QString& dateTime, qint32 type, const QString& source, const QString& message) {
                         write(EncodeRecord({kLogRecord, dateTime, QString::number(type), source, message}));
                     });
    QObject::connect(&manager, &GSMManager::ComPortFound, &manager,
                     [&](qint16 port) { write(EncodeRecord({kPortRecord, QString::number(port)})); });
    QObject::connect(&manager, &GSMManager::DeviceFound, &manager,
                     [&](const QString& maker, const QString& model, const QString& revision, const QString& serial,
                         const QString& port) {
                         write(EncodeRecord({kDeviceRecord, maker, model, revision, serial, port}));
                     });
    const bool initialised = manager.Init(true);
    // Shutdown comes before the done record, so that what the manager reports while it stops still
    // precedes it.
    manager.Shutdown(true);
    write(EncodeRecord({kDoneRecord, initialised ? QStringLiteral("1") : QStringLiteral("0")}));
    return initialised;
}

int RunQueryProgram(const QStringList& arguments)
{
    QueryChoices choices;
    QString error;
    if (!ParseQueryArguments(arguments, choices, error)) {
        std::fprintf(stderr, "tessel-modemix: %s\n", qPrintable(error));
        return 2;
    }
    // Each record reaches the reader at once: it shows the log as it grows.
    QFile out;
    if (!out.open(stdout, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        std::fprintf(stderr, "tessel-modemix: standard output cannot be written\n");
        return 1;
    }
    RunQuery(choices, [&out](const QByteArray& record) { out.write(record); });
    return 0;
}

} // namespace tessel::modemix
