#pragma once

#include "drawbox/serverhandler/frmserver.h"
#include "drawbox/serverhandler/linereader.h"

#include <QString>
#include <exception>

namespace tessel {

// A session of a line protocol: what arrives is split into lines at every
// CR LF and handed to the protocol one line at a time, never re-entered. The
// connection is closed after a fixed number of ticks of the connection
// timer, however busy the client is; a session that is closing waits one
// tick more for its last reply to go out. A client that sends commands and
// does not read the replies is not served further once the socket's
// kOutputLimit bytes of replies wait for it: its commands are handled again
// as it reads.
class LineSession : public frmServer {
    Q_OBJECT

public:
    // The number of ticks after which the time is up.
    explicit LineSession(int TicksAllowed, QObject* parent = nullptr);

protected:
    // Whether a protocol is there to take lines.
    virtual bool CanPump() const = 0;
    // The limit of one line for the reader.
    virtual qsizetype LineLimit() const = 0;
    // Handles one complete line; false stops the pump.
    virtual bool HandleLine(const LineReader::Line& line) = 0;
    // Runs after every pump.
    virtual void OnPumped() {}
    // The time is up and the session is not closing yet.
    virtual void OnTimeUp() = 0;
    // The session's end.
    virtual void Finish() = 0;

    // Reads and handles every complete line that has arrived; not re-entered.
    void Pump();
    // A client may have sent before the greeting went out.
    void PumpEarlyInput();
    // Closes the connection once the last reply has gone out.
    void CloseWhenDone();

    bool IsPumping() const { return pumping_; }
    // Whether the client sent more than the lines handled so far.
    bool HasUnreadInput() const;
    bool IsClosing() const { return closing_; }
    void SetClosing() { closing_ = true; }

    // The log line of a failure: source, number and description of a
    // ComError, or FallbackSource and 0 with the failure's text.
    static QString FailureText(const std::exception& error, const QString& FallbackSource);

    void OnDataArrival() override;
    void OnConnectionTimer() override;
    void OnRepliesSent() override;

private:
    LineReader reader_;
    const int ticksAllowed_;
    int ticks_ = 0;
    bool pumping_ = false;
    bool closing_ = false;
    bool repliesBacklogged_ = false; // the pump stopped for the client to read
};

} // namespace tessel
