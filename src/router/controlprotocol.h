#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// The lines of the loopback control link, as text: framing of what a client
// sends and the meaning of each line. No sockets here.
namespace tessel::router {

// Unfinished text of one connection. Lines from a client end with CR LF and
// are UTF-8, as the windows write them; a piece ended by a bare LF, and the
// bytes after the last LF, wait in the pile for the next data. The pile
// never holds more than MaxPile bytes: a longer one is dropped.
class LineFramer {
public:
    static constexpr int MaxPile = 4096;

    // The complete lines (without CR LF) that DATA finishes, in order.
    QStringList Feed(const QByteArray& data);
    QString Pile() const { return QString::fromUtf8(pile_); }

private:
    QByteArray pile_;
};

enum class CommandKind {
    Ignored,      // not a CONTROL line, or an unknown word
    Shutdown,
    Restart,
    QueryServices,
    QueryDB,
    StartService, // Service holds 1 to 3
    StopService,
    QueryService,
    Ping,
    Log,          // DateTime, Level, Source, Message
};

struct Command {
    CommandKind kind = CommandKind::Ignored;
    int service = 0;
    QString dateTime;
    qint32 level = 0;
    QString source;
    QString message;
};

// Interprets one line. A line with fewer than two ":"-fields, a log line whose
// first field is shorter than "CONTROL:LOG:" or whose level is no number,
// gives an error text in ERROR and no command.
std::optional<Command> ParseCommand(const QString& line, QString* error);

// "RESPONSE:ServiceNStatus:1" or ":0".
QString ServiceStatusReply(int service, bool running);

// TEXT without any CR or LF.
QString StripCRLF(QString text);

} // namespace tessel::router
