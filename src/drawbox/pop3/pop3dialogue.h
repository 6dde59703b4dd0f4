#pragma once

#include "drawbox/pop3/messagerender.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <exception>

namespace tessel {

class MailDropStore;
class SessionLedger;

// The server side of POP3 for one connection, without the socket: lines in,
// replies and log lines out, the mail drop through the store. Commands are
// USER, PASS, STAT, LIST, UIDL, RETR, TOP, DELE, RSET, QUIT, NOOP and CAPA.
//
// Store readers throw ComError; HandleLine lets it through, and the caller
// answers it with InternalError and ends the session.
class Pop3Dialogue {
public:
    // What the dialogue asks of its connection.
    class Connection {
    public:
        virtual ~Connection() = default;
        // One reply, without its CR LF; may hold several lines.
        virtual void Reply(const QString& Text) = 0;
        virtual void WriteLog(qint32 MessageType, const QString& Message) = 0;
        // Lets the host's event loop run once during a listing. False when
        // the session has begun to end meanwhile: the listing stops at once.
        virtual bool Yield() = 0;
        // The reply to a failed login: sent only after a pause (about a
        // second, so that guessing passwords is slow) that holds up no other
        // session; nothing more is read from this client meanwhile.
        virtual void ReplyAfterPause(const QString& Text) = 0;
    };

    struct Settings {
        QString HostName;       // machine name, "." and the mail domain
        bool ForceDelete = false; // a retrieved message is removed at QUIT, as if deleted
        QString SessionID;      // lock key of the mail drop
        QString ClientAddress;  // the client's address, for the log
        QString Salt;           // the installation's password salt
        QString EarlierSalt;    // the salt of passwords set before it; may be empty
        SessionLedger* Ledger = nullptr; // where holding sessions are recorded; may be null
    };

    enum State : qint32 { Closing = 1, Greeted = 2, UserGiven = 4, Transaction = 8 };

    static constexpr qsizetype kMaxCommandLine = 255;
    static constexpr qsizetype kMaxInputLine = 4096;

    Pop3Dialogue(Connection& connection, MailDropStore& store, Settings settings);

    // "+OK ... ready." and state Greeted.
    void Greet();

    // One line as read from the client, without its CR LF.
    void HandleLine(const QString& line);

    // A failure while handling input: the internal-error reply, the failure
    // logged, state Closing. The caller ends the session.
    void InternalError(const std::exception& error);

    // The session ends without QUIT (client gone, time up, failure, server
    // stopped): the items it holds go back to the mail drop unmarked. Once.
    void ReleaseItems();

    qint32 CurrentState() const { return state_; }
    bool QuitReceived() const { return quitReceived_; }
    // Whether the session may hold mail-drop items in the store.
    bool HoldsItems() const { return holding_; }
    qsizetype MessageCount() const { return messages_.size(); }

    static QString Version();
    static QString Greeting(const QString& hostName);
    static QString SignOff();

private:
    // Each returns whether it handled the line.
    bool Capa();
    bool User(const QStringList& args);
    // The whole text after "PASS ": a password may hold blanks.
    bool Pass(const QString& password);
    bool Stat();
    bool List(const QStringList& args, bool uniqueIds);
    bool Retr(const QStringList& args);
    bool Top(const QStringList& args);
    bool Dele(const QStringList& args);
    bool Rset();
    bool Quit();
    bool Noop();

    void OpenMailDrop();
    bool SetSessionItemsStatus(const QString& status, bool release);
    void StopHolding();
    // Message n of the list, or empty when n is not 1 to N.
    QString Entry(qint64 n) const;
    // The row of GetP3ItemStats or GetP3MailItem; false when none came back.
    bool FetchStats(const QString& id, pop3::MailDropRow& row);
    bool FetchItem(const QString& id, pop3::MailDropRow& row);
    // The id and the item of message n; false once the refusal for a number
    // outside the list or an item gone has been sent.
    bool FetchNumbered(qint64 n, QString& id, pop3::MailDropRow& row);
    pop3::RenderContext ContextFor(const pop3::MailDropRow& row);
    void SendMessage(const pop3::MailDropRow& row, const QString& body);

    Connection& connection_;
    MailDropStore& store_;
    Settings settings_;
    qint32 state_ = 0;
    QString userName_;
    QString emailAddress_;
    QStringList messages_; // message n is messages_[n - 1]
    QHash<QString, QString> storedDates_; // Date values of items stored without one
    QSet<QString> retrieved_; // with ForceDelete: removed at QUIT unless RSET came first
    bool quitReceived_ = false;
    bool holding_ = false;
};

} // namespace tessel
