// tessel-linkwell-start: runs the transport service without the Router.
// Creates a Linkwell object by class name, starts it, prints its log events
// and stops it again on SIGINT or SIGTERM. Ends when the service's process ends.
//
//   tessel-linkwell-start [LOGGINGMODE]
#include "platform/cli/programhelp.h"
#include "platform/com/comerror.h"
#include "platform/log/loggingmode.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kLogPacingMs = 50;

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
    const tessel::cli::ProgramHelp help{
        "tessel-linkwell-start", "[LOGGINGMODE]",
        "Runs the SMS transport service without the Router and prints its log lines until SIGINT or SIGTERM.\n"
        "  LOGGINGMODE  0 errors and warnings, 1 also information, 2 everything (the default)"};
    if (const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    static const char* const kModes[] = {"0", "1", "2", nullptr};
    if (argc > 2)
        return tessel::cli::RefuseArgument(argv[2], help);
    if (const int refused = tessel::cli::RefuseOtherArguments(argc, argv, help, kModes); refused >= 0)
        return refused;
    // Qt's glib-based loop wakes itself with a system call at every posted
    // event and socket notifier change, several times per log line; its own
    // loop does not.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    const int loggingMode = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2;
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    try {
        auto service = tessel::rpc::RemoteObject::create(QString::fromLatin1(tessel::rpc::classes::Linkwell));
        // The lines are read a few times a second rather than each as it
        // comes: every read costs the service a wake-up of this process.
        service->setNoticePacing(kLogPacingMs);
        QObject::connect(service.get(), &tessel::rpc::RemoteObject::eventRaised,
                         [loggingMode](const QString& name, QCborArray& args) {
                             if (name != QLatin1String("EventLog"))
                                 return;
                             // The service sends only what the mode lets through; checked here too.
                             if (args.size() >= 4 && tessel::logging::Passes(loggingMode, qint32(args.at(1).toInteger())))
                                 std::printf("%s [%lld] %s %s\n", qPrintable(args.at(0).toString()),
                                             static_cast<long long>(args.at(1).toInteger()),
                                             qPrintable(args.at(2).toString()), qPrintable(args.at(3).toString()));
                         });
        // The lines that came together go out in one write, once the loop has
        // nothing more to do, rather than one write a line.
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         [] { std::fflush(stdout); });
        service->call(QStringLiteral("CheckPrevInstance"));
        service->putProperty(QStringLiteral("LoggingMode"), loggingMode);
        if (!service->call(QStringLiteral("StartService")).toBool()) {
            std::fprintf(stderr, "The transport service did not start; see its log lines above.\n");
            return 1;
        }
        QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&stop, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        // Nothing is left to run once the service's process has gone.
        QObject::connect(service.get(), &tessel::rpc::RemoteObject::linkClosed, &app, [] {
            std::fprintf(stderr, "The transport service's process has ended.\n");
            QCoreApplication::exit(1);
        });
        if (app.exec() != 0)
            return 1;
        service->call(QStringLiteral("StopService"));
        return 0;
    } catch (const tessel::ComError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
}
