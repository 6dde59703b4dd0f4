#pragma once

// Wake-ups between the programs: one that stores work for another tells it
// at once, so that the work does not wait for the receiver's next poll.
// A notice is an empty datagram on an owner-only socket in the home's run/
// folder; it carries nothing but "look now". Its loss costs at most one poll
// interval, since every receiver keeps polling as its settings say.

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace tessel::wake {

// The programs that take wake-ups.
enum class Program { RulesHost, Transport, MailGateway };

// How long a woken program lets its pass wait, so that what its peers store
// in the meantime (the rest of a burst) joins that pass rather than making
// passes of one or two items, each with its own commits.
constexpr int kGatherMs = 20;

// Where PROGRAM's wake-up socket lives in the installation home.
QString socketPath(Program program);

// Sends PROGRAM one notice without ever waiting: a receiver that is not
// running, or one that has notices unread already, costs nothing. True when
// the notice was taken.
bool notify(Program program);

// The receiving end, bound while its program serves. Every notice that is
// waiting when the event loop gets to it makes one woken() together.
class Listener : public QObject {
    Q_OBJECT

public:
    explicit Listener(Program program, QObject* parent = nullptr);
    ~Listener() override;

    // Binds the socket (0600), replacing one that a killed program left.
    // False with the reason in `error`; the program then finds its work at
    // its polls only.
    bool listen(QString& error);
    bool isListening() const { return fd_ >= 0; }
    void close();

signals:
    void woken();

private:
    void drain();

    Program program_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    // The socket file as bound: removed at close only while it is still ours.
    quint64 device_ = 0;
    quint64 inode_ = 0;
};

} // namespace tessel::wake
