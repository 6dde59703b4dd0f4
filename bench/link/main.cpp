// bench-link: COUNT notices of PADDING bytes raised by a server object at its
// client, each printed by the client as a log line would be. Run both sides
// under callgrind with two counts and take the difference per notice:
//
//   valgrind --tool=callgrind tests/bin/tessel-rpc-testserver &
//   valgrind --tool=callgrind bin/bench-link 1000
//
// The server program is looked for beside this program, then in
// TESSEL_BIN_DIR (the build's tests/bin when unset).
#include "platform/cli/programhelp.h"
#include "platform/com/comerror.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    const tessel::cli::ProgramHelp help{
        "bench-link", "[COUNT [PADDING]]",
        "Has the link tests' server raise COUNT notices (default 10000) of PADDING bytes (default 80) at this\n"
        "client, prints each to /dev/null and reports the time taken."};
    if (const int answered = tessel::cli::AnswerHelpOrVersion(argc, argv, help); answered >= 0)
        return answered;
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? QString::fromLatin1(argv[1]).toLongLong() : 10000;
    const qint64 padding = argc > 2 ? QString::fromLatin1(argv[2]).toLongLong() : 80;
    if (count <= 0 || padding < 0 || argc > 3)
        return tessel::cli::RefuseArgument(argv[argc - 1], help);
    if (qEnvironmentVariableIsEmpty("TESSEL_BIN_DIR"))
        qputenv("TESSEL_BIN_DIR", QDir(QCoreApplication::applicationDirPath() + "/../tests/bin").absolutePath().toUtf8());
    const QString className = QStringLiteral("RpcTest.Echo");
    tessel::rpc::registerServerClass(className, QStringLiteral("tessel-rpc-testserver"));
    std::FILE* sink = std::fopen("/dev/null", "w");
    try {
        auto object = tessel::rpc::RemoteObject::create(className);
        qint64 received = 0;
        // Ended by the last notice, not polled: the client's count holds only the link's work.
        QEventLoop done;
        QTimer::singleShot(600000, &done, &QEventLoop::quit);
        QObject::connect(object.get(), &tessel::rpc::RemoteObject::eventRaised,
                         [&](const QString& name, QCborArray& args) {
                             if (name != QLatin1String("Note"))
                                 return;
                             ++received;
                             std::fprintf(sink, "%lld %s\n", static_cast<long long>(args.at(0).toInteger()),
                                          qPrintable(args.at(1).toString()));
                             if (received == count)
                                 done.quit();
                         });
        QElapsedTimer took;
        took.start();
        // Room for every notice at once: none is dropped as missed.
        object->call(QStringLiteral("SetNoticeLimits"), {count + 1, qint64(1) << 40, 600000});
        object->call(QStringLiteral("NotifyLater"), {0, count, padding});
        if (received < count)
            done.exec();
        if (received < count) {
            std::fprintf(stderr, "only %lld of %lld notices arrived\n", static_cast<long long>(received),
                         static_cast<long long>(count));
            return 1;
        }
        const QCborArray result = object->call(QStringLiteral("NotifyResult")).toArray();
        std::printf("%lld notices in %lld ms; the server sent %lld, missed %lld\n", static_cast<long long>(count),
                    static_cast<long long>(took.elapsed()), static_cast<long long>(result.at(0).toInteger()),
                    static_cast<long long>(result.at(1).toInteger()));
    } catch (const tessel::ComError& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        return 1;
    }
    return 0;
}
