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

// How long a woken program lets its next pass wait once wake-ups came
// during its last one (more work keeps arriving), so that what its peers
// store in the meantime (the rest of a burst) joins that pass rather than
// making passes of one or two items, each with its own commits.
constexpr int kGatherMs = 20;

// When a wake-up has a program run its next pass, given when its timer
// would run it (-1: not set): at once when it is idle, since a lone message
// should not wait; a pass already due within kGatherMs (the window a busy
// pass opened) stays as it is, so that what keeps arriving joins it.
constexpr int passDelayOnWake(int dueInMs)
{
    return dueInMs >= 0 && dueInMs <= kGatherMs ? dueInMs : 0;
}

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

    // Takes the notices that wait now, without a woken() for them: true when
    // there were any. A program whose pass holds its event loop asks this at
    // the pass's end to learn whether work kept arriving meanwhile.
    bool takePending();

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
