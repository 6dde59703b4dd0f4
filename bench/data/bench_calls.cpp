// Runs the calls the mail road makes per message, each alone, through
// DataHandler on a throwaway SQLite installation: a received mail stored,
// an outbound item written and claimed by itself, and a GUID made. Prints
// the processor time per call of each; under callgrind, toggle collection on
// the DataHandler method to count one call's instructions.
//
//   bench-calls [CALLS]    (2000 of each)
#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "platform/cli/programhelp.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

using namespace tessel;

[[noreturn]] void die(const QString& why)
{
    std::fprintf(stderr, "bench-calls: %s\n", qPrintable(why));
    std::exit(1);
}

// Counts the processor time of the whole process, all threads together, in user space and in the
// kernel. Time spent waiting, on the disk for instance, does not count. Only the difference
// between two readings means anything here.
qint64 processCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Hands call the numbers 0 to calls - 1 and prints the mean. The span also holds the loop, the
// building of the arguments and the check inside each lambda. calls must be at least 1, as it is
// the divisor: 50,000,000 ns over 2000 calls prints 25.0.
void report(QTextStream& out, const char* name, int calls, const std::function<void(int)>& call)
{
    const qint64 start = processCpuNs();
    for (int i = 0; i < calls; ++i)
        call(i);
    const double us = double(processCpuNs() - start) / 1000.0 / calls;
    out << name << "_cpu_us_per_call: " << QString::number(us, 'f', 1) << '\n';
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-calls", "[CALLS]",
         "Stores CALLS received mails (default 2000), writes and claims CALLS outbound items one at a time, and\n"
         "makes CALLS GUIDs, through the data layer in a throwaway SQLite installation, and prints the processor\n"
         "time per call of each."});
    // A negative answer means that neither help nor version was asked for; otherwise it is the
    // exit code.
    if (answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    // Text that is not a number converts to 0, which qMax raises to 1, so the divisor in report is
    // never zero.
    const int calls = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 2000;

    QTemporaryDir home;
    if (!home.isValid())
        die(QStringLiteral("cannot make a temporary folder"));
    // Set before the DataHandler below exists, so that the data layer works in the temporary
    // folder.
    qputenv("TESSEL_HOME", home.path().toUtf8());
    try {
        createSQLiteDatabase(home.filePath(QStringLiteral("TesselServer.db")),
                             creationScript(ConnectionTarget::Kind::SQLite));
    } catch (const ComError& e) {
        die(QString::fromUtf8(e.what()));
    }

    QTextStream out(stdout);
    {
        DataHandler data;
        // An event logged during a call ends the run, so a failure reported only this way cannot
        // pass as a timed success.
        QObject::connect(&data, &DataHandler::EventLog,
                         [](QString, int, QString, QString message) { die(QStringLiteral("failed: ") + message); });
        // Made once, outside the timed loops, so that formatting the date adds nothing to the
        // figures.
        const QString now = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QString body = QStringLiteral("The meeting moves to 3 pm in room 12; please confirm.");
        report(out, "store_received_mail", calls, [&](int i) {
            if (!data.StoreReceivedMail(now, QStringLiteral("bench"), QStringLiteral("<%1@bench>").arg(i),
                                        QStringLiteral("Windows-1252"), QStringLiteral("desk@example.org"),
                                        QStringLiteral("Desk"), QStringLiteral("+64211234567@sms"),
                                        QStringLiteral("Meeting"), body))
                die(QStringLiteral("mail %1 not stored").arg(i));
        });
        report(out, "write_sms_item", calls, [&](int i) {
            if (!data.WriteSMSItem(now, QStringLiteral("bench"), QStringLiteral("M%1").arg(i),
                                   QStringLiteral("Windows-1252"), QStringLiteral("desk@example.org"),
                                   QStringLiteral("Desk"), QStringLiteral("+64211234567"), QStringLiteral("Meeting"),
                                   body, QStringLiteral("O"), QString(), QStringLiteral("1")))
                die(QStringLiteral("item %1 not written").arg(i));
        });
        QSet<QString> claimed;
        // Must follow write_sms_item: it claims the ids 1 to calls, one per call, counting on the
        // new database to number its rows from 1. Call 0 claims "1".
        report(out, "claim_sms_items", calls, [&](int i) {
            const QString id = QString::number(i + 1);
            data.ClaimSMSItems({id}, claimed);
            if (!claimed.contains(id))
                die(QStringLiteral("item %1 not claimed").arg(id));
        });
        int length = 0;
        report(out, "create_guid", calls, [&](int) { length += int(modUtils::CreateGUIDString().size()); });
        // Checks the sum of the lengths, 64000 for 2000 calls, after the timing has ended.
        if (length != 32 * calls)
            die(QStringLiteral("a GUID of another length"));
    }
    // Comes after the block so that data is gone before its connections close, and before home
    // removes the folder with the database file.
    SqlDataAccess::CloseCachedConnections();
    return 0;
}
