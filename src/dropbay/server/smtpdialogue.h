#pragma once

#include "drawbox/serverhandler/linereader.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tessel {

// The receiving side of SMTP for one connection, without the socket: lines
// in, replies, log lines and finished messages out. Commands are HELO, EHLO,
// MAIL, RCPT, DATA, RSET, NOOP, VRFY and QUIT; one transaction at a time. EHLO
// advertises SIZE, the one extension there is; MAIL takes its SIZE parameter.
class SmtpDialogue {
public:
    // What the dialogue asks of its connection.
    class Connection {
    public:
        virtual ~Connection() = default;
        // One reply line, without its CR LF.
        virtual void Reply(const QString& Text) = 0;
        virtual void WriteLog(qint32 MessageType, const QString& Message) = 0;
        // Whether a log line of the type would be written; one that would
        // not is not formatted.
        virtual bool Logs(qint32 /*MessageType*/) const { return true; }
        // A complete message: whether the host stored it, or that its answer
        // comes later through StoreAnswered. MsgData is dot-unstuffed and
        // ends with the "." of the end line.
        enum class Outcome { Stored, NotStored, Pending };
        virtual Outcome HandOver(const QString& FromAddress, const QString& ToAddress, const QString& MsgData) = 0;
    };

    struct Settings {
        QString LocalHostName;  // the machine's name
        QString MyDomain;       // appended to it in the replies
        bool AuthDomain = false; // refuse recipients outside MyDomain
        QString ClientAddress;  // the client's dotted address
        // Characters of message data, as sent. RFC 5321 asks for at least
        // 64K octets; users' mail carries attachments.
        qsizetype MaxMessage = 10 * 1024 * 1024;
    };

    enum State : qint32 { Closing = 1, Connected = 2, Ready = 4, SenderHeld = 8, ReceivingData = 16 };

    static constexpr qsizetype kMaxCommandLine = 512;
    static constexpr int kMaxRecipients = 100;
    static constexpr qsizetype kMaxRecipientText = 4000;

    SmtpDialogue(Connection& connection, Settings settings);

    // The "220" greeting.
    void Greet();

    // One line as read from the client, without its CR LF.
    void HandleLine(const LineReader::Line& line);

    // The limit to read the next line with: the command or the data limit.
    qsizetype LineLimit() const;

    // The host's answer for a message handed over as Pending: "250" only
    // once it is stored.
    void StoreAnswered(bool stored);
    // The reply to a message stored, as StoreAnswered(true) gives it.
    static const QString& StoredReply();
    // A message's answer is still due: no more lines may be handled.
    bool AwaitsStore() const { return awaitsStore_; }

    // The connection's time is up: "421", a log line and Closing.
    void TimeUp();

    // A failure while handling input: "500" and Closing.
    void InternalError();

    qint32 CurrentState() const { return state_; }

    // The line as it may be written to a log: the argument of a command that
    // carries a password is left out.
    static QString LoggableLine(const QString& line);

private:
    void HandleCommand(const QString& line, bool overlong);
    void HandleDataLine(const QByteArray& line, bool overlong);
    void Helo(bool extended);
    void Mail(const QString& argument);
    void Rcpt(const QString& argument);
    void Data();
    void EndOfData();
    void ClearEnvelope();
    QString HostName() const;
    // Validates the path of a MAIL or RCPT argument into a bare address;
    // replies and returns false when it is refused.
    bool TakeAddress(const QString& argument, QString& address);

    Connection& connection_;
    Settings settings_;
    qint32 state_ = Connected;
    QString sender_;
    QStringList recipients_;
    QByteArray data_;       // unstuffed, as received
    qsizetype dataSize_ = 0; // as sent, before unstuffing
    bool oversize_ = false;
    bool awaitsStore_ = false;
};

} // namespace tessel
