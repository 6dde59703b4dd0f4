/*
 * Turns the raw bytes of a control connection into text lines and each line into a Command, and
 * builds the short texts sent back. Feed holds unfinished bytes in pile_ between reads, the one
 * piece of state here, so each connection's data must reach its own framer in order. ParseCommand
 * then sorts a line by its second ":"-field and hands log lines to ParseLogLine. A malformed line
 * gives nullopt and an error text, while a line that is merely unknown gives a Command of kind
 * Ignored.
 */
#include "router/controlprotocol.h"

namespace tessel::router {

QStringList LineFramer::Feed(const QByteArray& data)
{
    QStringList lines;
    // Bytes until a line is whole, so that a character split between two
    // reads is decoded whole.
    const QByteArray text = pile_ + data;
    pile_.clear();
    if (!text.contains('\n')) {
        // A pile of 4096 bytes is kept and one of 4097 dropped; what follows later is then framed
        // as if it began a line.
        pile_ = text.size() > MaxPile ? QByteArray() : text;
        return lines;
    }
    const QList<QByteArray> pieces = text.split('\n');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QByteArray& piece = pieces.at(i);
        const bool last = i == pieces.size() - 1;
        // The last piece has no LF yet, so its CR may be half of a CR LF: "PING\r" waits, and a
        // following "\n" completes it. The size limit applies to the pile, not to a line completed
        // here.
        if (!last && piece.endsWith('\r')) {
            lines << QString::fromUtf8(piece.chopped(1));
        } else {
            pile_ += piece;
            if (pile_.size() > MaxPile)
                pile_.clear();
        }
    }
    return lines;
}

namespace {

std::optional<Command> ParseLogLine(const QString& line, QString* error)
{
    static const QString prefix = QStringLiteral("CONTROL:LOG:");
    const QStringList fields = line.split(QLatin1Char('|'));
    if (fields.size() < 4)
        return Command{};
    // ParseCommand tests just the start of the word, so "CONTROL:LOG|4|Src|Text" gets here too;
    // its first field has 11 characters against the prefix's 12 and is refused.
    if (fields.at(0).size() < prefix.size()) {
        *error = QStringLiteral("The log line's first field is too short");
        return std::nullopt;
    }
    bool ok = false;
    const qint32 level = fields.at(1).trimmed().toInt(&ok);
    if (!ok) {
        *error = QStringLiteral("The log line's level \"%1\" is not a number").arg(fields.at(1));
        return std::nullopt;
    }
    Command c;
    c.kind = CommandKind::Log;
    c.dateTime = fields.at(0).mid(prefix.size());
    c.level = level;
    c.source = fields.at(2);
    c.message = fields.at(3);
    return c;
}

} // namespace

std::optional<Command> ParseCommand(const QString& input, QString* error)
{
    QString line = input;
    if (line.endsWith(QStringLiteral("\r\n")))
        line.chop(2);
    const QStringList fields = line.split(QLatin1Char(':'));
    if (fields.size() < 2) {
        *error = QStringLiteral("The control line \"%1\" has no command").arg(StripCRLF(line).left(80));
        return std::nullopt;
    }
    Command c;
    if (fields.at(0).toUpper() != QLatin1String("CONTROL"))
        return c;
    const QString word = fields.at(1).toUpper();
    struct Word {
        const char* text;
        CommandKind kind;
        int service;
    };
    // Compared whole with the upper-cased word, so an entry must be in capitals to match. Service
    // stays 0 where the command concerns no single service.
    static const Word words[] = {
        {"SHUTDOWN", CommandKind::Shutdown, 0},          {"RESTART", CommandKind::Restart, 0},
        {"QUERYSERVICES", CommandKind::QueryServices, 0}, {"QUERYDB", CommandKind::QueryDB, 0},
        {"STARTSERVICE1", CommandKind::StartService, 1},  {"STARTSERVICE2", CommandKind::StartService, 2},
        {"STARTSERVICE3", CommandKind::StartService, 3},  {"STOPSERVICE1", CommandKind::StopService, 1},
        {"STOPSERVICE2", CommandKind::StopService, 2},    {"STOPSERVICE3", CommandKind::StopService, 3},
        {"QUERYSERVICE1", CommandKind::QueryService, 1},  {"QUERYSERVICE2", CommandKind::QueryService, 2},
        {"QUERYSERVICE3", CommandKind::QueryService, 3},  {"PING", CommandKind::Ping, 0},
    };
    for (const Word& w : words) {
        if (word == QLatin1String(w.text)) {
            c.kind = w.kind;
            c.service = w.service;
            return c;
        }
    }
    // The whole line goes on, because a date and time with colons in it has been cut apart in
    // fields.
    if (word.startsWith(QLatin1String("LOG")))
        return ParseLogLine(line, error);
    return c;
}

QString ServiceStatusReply(int service, bool running)
{
    return QStringLiteral("RESPONSE:Service%1Status:%2").arg(service).arg(running ? 1 : 0);
}

QString StripCRLF(QString text)
{
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    return text;
}

} // namespace tessel::router
