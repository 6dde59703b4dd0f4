// tessel-modemsim: a simulated GSM modem on a pseudo-terminal, for tests that
// run the modem driver in another process.
#include "controlfile.h"
#include "modemsim/directives.h"
#include "modemsim/modemsim.h"
#include "modemsim/transcript.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <cstdio>
#include <mutex>
#include <unistd.h>

using namespace tessel::modemsim;

namespace {

// Read end first, write end second. Global because a signal handler is given no context of its
// own.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed, so the
// actual quitting is left to the event loop. A signal that comes before app.exec() is not lost:
// its byte stays in the pipe until the loop looks at it.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void complain(const QString& text)
{
    // Goes to stderr because readers take the first line of stdout as the terminal's path.
    std::fprintf(stderr, "tessel-modemsim: %s\n", qPrintable(text));
}

// Appends transcript lines from the modem's thread and from the control
// file's, one whole line at a time, flushed so that a reader sees it at once.
class TranscriptWriter {
public:
    bool open(const QString& path, QString* error)
    {
        file_.setFileName(path);
        if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error = QStringLiteral("cannot open the transcript %1: %2").arg(path, file_.errorString());
            return false;
        }
        // it holds whatever the driver sent, PINs included
        file_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }

    // Does nothing while no file is open, so the control loop may call it whether or not
    // --transcript was given.
    void write(const QByteArray& tag, const QByteArray& bytes)
    {
        std::lock_guard lock(mutex_);
        if (!file_.isOpen())
            return;
        if (file_.write(formatTranscriptLine(tag, bytes)) < 0 || !file_.flush()) {
            complain(QStringLiteral("writing the transcript failed: %1; it is no longer written").arg(file_.errorString()));
            // Closing makes later calls return at the isOpen() check, so a full disk is reported
            // once and the simulator runs on.
            file_.close();
        }
    }

private:
    // Held across the write and the flush, so lines from two threads cannot mix. open() does not
    // take it: it runs before the sink is set.
    std::mutex mutex_;
    QFile file_;
};

// Applies the lines in order, each in its own sim.with() call, and stops at the first one refused;
// those before it stay applied. Errors count from 1, so a bad third --do is reported as "--do:3:".
// An empty list succeeds.
bool runLines(ModemSim& sim, const QList<QByteArray>& lines, const QString& origin)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString error;
        if (!sim.with([&](ModemCore& m) { return applyDirective(m, lines.at(i), &error); })) {
            complain(QStringLiteral("%1:%2: %3").arg(origin).arg(i + 1).arg(error));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessel-modemsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSEL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A simulated GSM modem on a pseudo-terminal. The first line of output is the terminal's path.\n"
                       "Directives (one per line in the files, with --do, or appended to the --control file) "
                       "script the modem. Words are separated by blanks; a word in double quotes may hold blanks; "
                       "escapes (\\r \\n \\t \\e \\\" \\\\ \\xHH) work in every word.\n\nDirectives:\n")
        + directiveHelp());
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("Run the directives of FILE at start."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption doOption(QStringLiteral("do"), QStringLiteral("Run one directive at start (repeatable)."),
                                      QStringLiteral("DIRECTIVE"));
    const QCommandLineOption controlOption(
        QStringLiteral("control"),
        QStringLiteral("Run each line appended to FILE after the start (lines already in it are not run); "
                       "the line 'quit' ends the program."),
        QStringLiteral("FILE"));
    const QCommandLineOption transcriptOption(
        QStringLiteral("transcript"), QStringLiteral("Append what the modem receives and writes to FILE."),
        QStringLiteral("FILE"));
    const QCommandLineOption linkOption(QStringLiteral("link"),
                                        QStringLiteral("Make PATH a symbolic link to the terminal while running."),
                                        QStringLiteral("PATH"));
    parser.addOptions({scriptOption, doOption, controlOption, transcriptOption, linkOption});
    parser.process(app);

    // Ready for signals before the terminal's path is out: whoever reads it may stop us at once.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0) {
        complain(QStringLiteral("cannot make the signal pipe"));
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // The byte is never read from the pipe, as one wake-up is enough to end the loop.
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);

    ModemSim sim;
    TranscriptWriter transcript;
    if (parser.isSet(transcriptOption)) {
        QString error;
        if (!transcript.open(parser.value(transcriptOption), &error)) {
            complain(error);
            return 1;
        }
        // Set before any directive runs and before the modem starts, so the sink is in place for
        // both. It holds a reference to transcript, which must outlive its use.
        sim.with([&](ModemCore& m) {
            m.setSink([&transcript](const QByteArray& tag, const QByteArray& bytes) { transcript.write(tag, bytes); });
        });
    }

    // Every script runs before the first --do, however the two are mixed on the command line. A
    // script that cannot be read or a directive that is refused exits with 2; failures of the
    // pipe, transcript or terminal exit with 1.
    for (const QString& path : parser.values(scriptOption)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            complain(QStringLiteral("cannot read the script %1: %2").arg(path, file.errorString()));
            return 2;
        }
        // split() keeps empty pieces: "a\nb\n" gives "a", "b" and "", so blank lines reach
        // applyDirective() too and the reported line numbers match the file.
        if (!runLines(sim, file.readAll().split('\n'), path))
            return 2;
    }
    QList<QByteArray> directives;
    for (const QString& directive : parser.values(doOption))
        directives.append(directive.toUtf8());
    if (!runLines(sim, directives, QStringLiteral("--do")))
        return 2;

    QString error;
    sim.setLink(parser.value(linkOption));
    if (!sim.start(&error)) {
        complain(QStringLiteral("cannot open a pseudo-terminal: %1").arg(error));
        return 1;
    }

    // Taken before the terminal's path is out: whoever reads it may append at once.
    std::unique_ptr<ControlFile> control;
    if (parser.isSet(controlOption))
        control = std::make_unique<ControlFile>(parser.value(controlOption));

    std::printf("%s\n", qPrintable(sim.portName()));
    // stdout is fully buffered when it is a pipe, so without the flush a waiting parent process
    // would not see the path.
    std::fflush(stdout);

    QTimer controlTimer;
    if (control) {
        // Runs on the main thread from the event loop. When readLines() fails it has added no
        // lines, so the loop below is skipped and the next tick tries again.
        QObject::connect(&controlTimer, &QTimer::timeout, &app, [&] {
            QList<QByteArray> lines;
            QString readError;
            if (!control->readLines(&lines, &readError))
                complain(readError);
            for (const QByteArray& line : lines) {
                // Handled here and not by applyDirective(), so it is tested first. Trimming lets
                // "quit\r" match as well. Lines after it in the same batch are dropped.
                if (line.trimmed() == "quit") {
                    transcript.write("CTL", line);
                    QCoreApplication::quit();
                    return;
                }
                QString lineError;
                if (sim.with([&](ModemCore& m) { return applyDirective(m, line, &lineError); })) {
                    transcript.write("CTL", line);
                } else {
                    // Unlike a directive given at start, a refused control line does not end the
                    // program: it is noted with its reason, and the next line still runs.
                    transcript.write("ERR", line + " -- " + lineError.toUtf8());
                    complain(QStringLiteral("control line '%1': %2").arg(QString::fromUtf8(line), lineError));
                }
            }
        });
        // In milliseconds, so an appended line waits about 50 ms at most while the event loop is
        // idle.
        controlTimer.start(50);
    }

    // A signal and a control "quit" both end up in quit(), so either one gives exit status 0.
    const int result = app.exec();
    // Stopped explicitly while transcript still exists: locals are destroyed in reverse order, so
    // transcript goes before sim, whose sink refers to it.
    sim.stop();
    return result;
}
