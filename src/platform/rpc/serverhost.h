#pragma once

#include "platform/rpc/serverobject.h"
#include "platform/rpc/serverprocess.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tessel::rpc {

class ObjectSession;
class PendingLink;
class ObjectThread;

// The main part of a server program: registers the classes it serves by name,
// takes its pid file, listens on its socket in run/ and makes one object per
// client link. One process serves every client of its classes.
//
//   int main(int argc, char** argv) {
//       QCoreApplication app(argc, argv);
//       tessel::rpc::ServerHost host;
//       host.registerClass("SMS_Modemix.GSMManager", [] { return std::make_unique<Manager>(); },
//                          tessel::rpc::ServerHost::Placement::OwnThread);
//       return host.run();
//   }
class ServerHost : public QObject {
    Q_OBJECT
public:
    enum class Placement {
        MainThread, // every object of the class on the program's main thread
        OwnThread,  // every object on a thread of its own
    };
    using Factory = std::function<std::unique_ptr<ServerObject>()>;

    static constexpr int ExitFailed = 1;         // cannot take the pid file or listen
    static constexpr int ExitAlreadyRunning = 2; // another process of this program serves
    // Told to end, the program has ended within this, its objects' threads
    // stopped or not: those that end it from outside (the transport ending
    // its modem driver) give it 2 seconds after SIGTERM before they kill it.
    static constexpr int kEndGraceMs = 1500;

    // PROGRAM names the socket and pid file; by default the running program's file name.
    explicit ServerHost(const QString& program = {}, QObject* parent = nullptr);
    ~ServerHost() override;

    void registerClass(const QString& className, Factory factory, Placement placement = Placement::MainThread);

    // On (the default): the process ends once its last object is released,
    // or when no client comes within the start-up grace.
    void setExitWhenIdle(bool on) { exitWhenIdle_ = on; }
    void setStartupGrace(int ms) { startupGraceMs_ = ms; }

    // Serves until the program is told to end (idle, SIGTERM, SIGINT or
    // QCoreApplication::exit); returns the exit code.
    int run();

private:
    struct ClassEntry {
        Factory factory;
        Placement placement;
    };

    void acceptLinks();
    void startObject(PendingLink* link);
    void linkEnded();
    int liveCount() const;
    void checkIdle();
    void stopListening();
    int shutDown(int exitCode);

    QString program_;
    QHash<QString, ClassEntry> classes_; // key: lower-case class name
    bool exitWhenIdle_ = true;
    int startupGraceMs_ = 30000;
    PidFileLock pidLock_;
    QString socketPath_;
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
    QSet<PendingLink*> pending_;      // links whose create request has not come yet
    QSet<ObjectSession*> sessions_;   // objects on the main thread
    QSet<ObjectThread*> threads_;     // objects on threads of their own
    QSocketNotifier* signalNotifier_ = nullptr;
    bool everServed_ = false;
};

} // namespace tessel::rpc
