#pragma once

#include "modemsim/modemcore.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tessel::modemsim {

// A simulated GSM modem on a pseudo-terminal. start() opens the terminal and
// serves it from a thread of its own, so the test's thread may block, wait
// for the port or run its own event loop. The modem (a ModemCore) is scripted
// and inspected through with(), which runs under the simulator's lock:
//
//     ModemSim sim;
//     sim.with([](ModemCore& m) { m.requirePin("1234"); });
//     sim.start();
//     ... open sim.portName() ...
//     sim.waitUntil([](const ModemCore& m) { return m.pinReady(); }, 5000);
class ModemSim {
public:
    ModemSim();
    ~ModemSim();
    ModemSim(const ModemSim&) = delete;
    ModemSim& operator=(const ModemSim&) = delete;

    // Opens the pseudo-terminal in raw mode and starts serving it. False, with
    // the reason in `error`, when the terminal cannot be opened or linked.
    // Each start opens a new terminal, at a new path.
    bool start(QString* error = nullptr);
    // Stops serving and closes the terminal; writes still waiting are dropped.
    // A client with the port open sees it hang up.
    void stop();
    // A device file that comes and goes with the modem, as a USB modem's
    // does: from the next start on, `path` is a symbolic link to the
    // terminal, removed again by stop. An existing file that is not a
    // symbolic link is left alone and fails the start.
    void setLink(const QString& path) { link_ = path; }
    // The modem pulled out: the terminal and its link go, and the modem
    // loses its power (its set-up is lost, its storages are kept). start()
    // plugs it in again.
    void unplug();
    bool isRunning() const { return thread_.joinable(); }
    // The path of the terminal's slave side, for example /dev/pts/4.
    QString portName() const { return portName_; }

    template <class F>
    auto with(F&& f) -> std::invoke_result_t<F, ModemCore&>
    {
        std::unique_lock lock(mutex_);
        core_.setNow(elapsedMsLocked());
        if constexpr (std::is_void_v<std::invoke_result_t<F, ModemCore&>>) {
            f(core_);
            scheduleLocked();
        } else {
            auto result = f(core_);
            scheduleLocked();
            return result;
        }
    }

    // Waits until `done` holds for the modem; true when it did within
    // `timeoutMs`. It is checked after every read and every write.
    bool waitUntil(const std::function<bool(const ModemCore&)>& done, int timeoutMs);
    // Waits until the modem has received a command line matching `pattern`
    // (as a Rule pattern matches) and has written its answer.
    bool waitForCommand(const QByteArray& pattern, int timeoutMs);
    // Waits until every write made so far has gone out.
    bool waitForWrites(int timeoutMs);
    // Line noise: from now on, 1 to 6 random bytes (any value) every
    // `everyMs`, written between the modem's own writes; 0 stops it. The
    // same seed gives the same bytes.
    void setLineNoise(int everyMs, quint32 seed = 1);

private:
    using Clock = std::chrono::steady_clock;

    struct Pending {
        QByteArray bytes;
        Clock::time_point due;
    };

    void run();
    // Milliseconds since the terminal was opened, the modem's own time.
    qint64 elapsedMsLocked() const;
    void scheduleLocked();
    void readInput();
    bool writeDueLocked();
    void writeNoiseLocked();
    int pollTimeoutLocked() const;
    void wake();
    void closeAll();
    bool makeLink(QString* error);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    ModemCore core_;
    std::deque<Pending> queue_;
    Clock::time_point lastDue_{};
    Clock::time_point started_{};
    std::thread thread_;
    bool stopping_ = false;
    int master_ = -1;
    int slave_ = -1;
    int wakeFd_ = -1;
    QString portName_;
    QString link_;
    int noiseEveryMs_ = 0;
    quint32 noiseSeed_ = 1;
    Clock::time_point nextNoise_{};
};

} // namespace tessel::modemsim
