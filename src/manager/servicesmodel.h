#pragma once

#include <QString>

// The three supervised services as the services panel shows them: row n
// is service n of the control link.
namespace tessel::manager {

inline constexpr int kServiceCount = 3;

QString serviceName(int row); // "Portway", "Linkwell", "Arbiter"
// The key of the service's start mode below the installation root.
QString serviceKey(int row);
// "Manual" for 0 or a text that is not a number, else "Automatic".
QString startModeText(const QString& autoStart);
// The line asking for (or starting, stopping) service n.
QString queryLine(int row);
QString startLine(int row);
QString stopLine(int row);

// Which of Start and Stop a status allows; `known` false leaves both as they are.
struct StartStopState {
    bool known;
    bool start;
    bool stop;
};
StartStopState startStopFor(const QString& status);

// The rotation of the status queries: 1, 2, 3, 1, ...
class QueryRotation {
public:
    int next();
    int current() const { return current_; }

private:
    int current_ = 0;
};

// A status reply: "RESPONSE:ServiceNStatus:V" (first two fields in any case).
// Gives the row (1..3) and whether V is exactly "1"; row 0 when the line is
// not a status reply.
struct StatusReply {
    int row = 0;
    bool running = false;
};
StatusReply parseStatusReply(const QString& line);
// "CONTROL:Quit" in any case.
bool isQuitLine(const QString& line);

} // namespace tessel::manager
