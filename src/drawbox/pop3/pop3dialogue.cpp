/*
 * Runs the server side of a POP3 session, one command line at a time, between a connection and a
 * mail-drop store. Greet opens the dialogue; USER, then PASS, lead to the transaction state, and
 * QUIT, a failed logon or an internal error close it. PASS locks the drop and fills messages_,
 * whose positions are the message numbers for the rest of the session. HandleLine picks a handler,
 * which returns true when nothing more is to be sent and false to get the unknown-command reply.
 * Sizes, unique ids and message text are rendered from freshly fetched rows, and the lock is given
 * up through Quit or ReleaseItems.
 */
#include "drawbox/pop3/pop3dialogue.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/userpassword.h"
#include "common/text/trimcrlf.h"
#include "common/text/utils.h"
#include "drawbox/pop3/maildropstore.h"
#include "drawbox/pop3/pop3command.h"
#include "drawbox/pop3/sessionledger.h"
#include "platform/com/comerror.h"

#include <QDateTime>
#include <algorithm>

#ifndef DRAWBOX_VERSION_MAJOR
// The guard tests the major number alone, so a build that defines it has to define the other two
// as well.
#define DRAWBOX_VERSION_MAJOR 1
#define DRAWBOX_VERSION_MINOR 0
#define DRAWBOX_VERSION_PATCH 0
#endif

namespace tessel {

namespace {

const QString kStateRefusal = QStringLiteral("-ERR Command is not valid in this state.");
const QString kRangeRefusal = QStringLiteral("-ERR The specified message is out of range.");
// Differs from the range refusal: the number is in the session's list, but the store no longer
// gives a row for it.
const QString kGoneRefusal =
    QStringLiteral("-ERR The specified message is no longer available; it may have been deleted.");
const QString kProduct = QStringLiteral("Tessel:Server");
const QString kComponent = QStringLiteral("POP3 service");

// A missing column reads as empty text. This lets ReadRow serve both stats rows, which come
// without Body, and item rows, which come without BodyLength.
QString FieldText(const RecordSet& set, const QString& name)
{
    return set.HasField(name) ? set.Field(name).toString() : QString();
}

bool HasRow(const RecordSetPtr& set)
{
    return set && set->IsOpen() && set->RecordCount() > 0;
}

// Needs a set with at least one row, so callers test HasRow first.
pop3::MailDropRow ReadRow(RecordSet& set)
{
    set.MoveFirst();
    pop3::MailDropRow row;
    row.GWQID = FieldText(set, QStringLiteral("GWQID"));
    row.DTReceived = FieldText(set, QStringLiteral("DTReceived"));
    row.Subject = FieldText(set, QStringLiteral("Subject"));
    row.Content = FieldText(set, QStringLiteral("Content"));
    row.MessageID = FieldText(set, QStringLiteral("MessageID"));
    row.FromName = FieldText(set, QStringLiteral("FromName"));
    row.FromAddress = FieldText(set, QStringLiteral("FromAddress"));
    row.ToAddress = FieldText(set, QStringLiteral("ToAddress"));
    row.Body = FieldText(set, QStringLiteral("Body"));
    // Without the column the length stays 0, so a size may be computed from a FetchStats row but
    // not from a FetchItem row.
    if (set.HasField(QStringLiteral("BodyLength")))
        row.BodyLength = set.Field(QStringLiteral("BodyLength")).toLongLong();
    return row;
}

// Gives both kinds of failure the same "source: number. description" shape; an exception that is
// no ComError gets a fixed source and the number 0.
QString FailureText(const std::exception& error)
{
    if (const auto* com = dynamic_cast<const ComError*>(&error))
        return QStringLiteral("%1: %2. %3").arg(com->source()).arg(com->number()).arg(com->description());
    return QStringLiteral("POP3 Session: 0. ") + QString::fromLocal8Bit(error.what());
}

} // namespace

Pop3Dialogue::Pop3Dialogue(Connection& connection, MailDropStore& store, Settings settings)
    : connection_(connection), store_(store), settings_(std::move(settings))
{
}

QString Pop3Dialogue::Version()
{
    return QStringLiteral("%1.%2.%3").arg(DRAWBOX_VERSION_MAJOR).arg(DRAWBOX_VERSION_MINOR).arg(DRAWBOX_VERSION_PATCH);
}

QString Pop3Dialogue::Greeting(const QString& hostName)
{
    // The four texts go in through one arg call, which fills the places in a single pass; a "%1"
    // inside the host name would stay as it is.
    return QStringLiteral("+OK %1 %2 version %3 (%4) ready.").arg(kProduct, kComponent, Version(), hostName);
}

QString Pop3Dialogue::SignOff()
{
    return QStringLiteral("+OK %1 %2 version %3 signing off.").arg(kProduct, kComponent, Version());
}

void Pop3Dialogue::Greet()
{
    // User accepts a name in this state alone, so Greet has to run before the first line is
    // handled.
    state_ = Greeted;
    connection_.Reply(Greeting(settings_.HostName));
}

// Reads one line and sees that it is answered. Arguments are split at each single blank, so "RETR
// 2" with two blanks yields an empty word and "2", and Retr refuses it for having two arguments.
// Exceptions from the store readers are not caught here and reach the caller.
void Pop3Dialogue::HandleLine(const QString& line)
{
    const QStringList words = pop3::SplitWords(line);
    const QStringList args = words.mid(1);
    const bool passLine = pop3::IsPassLine(line);

    // A password line is never written to the log, whatever becomes of it.
    if (passLine) {
        // The password is everything after the first five characters, taken from the raw line and
        // not from the split words, so that "PASS a b" keeps its blank.
        if (Pass(line.mid(5)))
            return;
    } else {
        connection_.WriteLog(7, line);
    }

    if (line.size() > kMaxCommandLine) {
        connection_.Reply(QStringLiteral("-ERR Line too long."));
        return;
    }

    bool handled = false;
    switch (pop3::MatchCommand(line)) {
    case pop3::Command::Capa: handled = Capa(); break;
    case pop3::Command::User: handled = User(args); break;
    case pop3::Command::Stat: handled = Stat(); break;
    case pop3::Command::List: handled = List(args, false); break;
    case pop3::Command::Uidl: handled = List(args, true); break;
    case pop3::Command::Retr: handled = Retr(args); break;
    case pop3::Command::Top: handled = Top(args); break;
    case pop3::Command::Dele: handled = Dele(args); break;
    case pop3::Command::Rset: handled = Rset(); break;
    case pop3::Command::Quit: handled = Quit(); break;
    case pop3::Command::Noop: handled = Noop(); break;
    case pop3::Command::None: break;
    }
    // False means that the handler has sent nothing. "LIST abc", for example, names a command but
    // holds no number, so it falls through and is answered as an unknown command.
    if (handled)
        return;

    if (passLine) {
        // The unknown-command reply would echo the password.
        connection_.Reply(kStateRefusal);
        return;
    }
    QString text = line;
    if (text.size() > 1)
        text = TrimCRLF(text);
    // An empty line gets no reply at all.
    if (!text.isEmpty())
        connection_.Reply(QStringLiteral("-ERR Unknown command '") + text + QStringLiteral("'."));
}

// The client gets a fixed text while the details go to the log.
void Pop3Dialogue::InternalError(const std::exception& error)
{
    state_ = Closing;
    connection_.Reply(QStringLiteral("-ERR Internal server error occured. Closing transmission channel"));
    connection_.WriteLog(7, FailureText(error));
}

// Answered in any state. The listing and its closing dot go out as one reply.
bool Pop3Dialogue::Capa()
{
    connection_.Reply(QStringLiteral("+OK Capability list follows.\r\nUSER \r\nTOP \r\nUIDL\r\n."));
    return true;
}

// Takes a single nonempty name, and just once per greeting; anything else returns false and is
// answered as an unknown command. The name is not looked up until the password arrives.
bool Pop3Dialogue::User(const QStringList& args)
{
    if (args.size() != 1 || args[0].isEmpty() || state_ != Greeted)
        return false;
    userName_ = args[0];
    connection_.Reply(QStringLiteral("+OK Prove your worthiness."));
    state_ = UserGiven;
    return true;
}

// Checks the password against the stored digest and opens the mail drop when it matches. An
// unknown name, a disabled account and a wrong password all get the same delayed reply and close
// the dialogue, so a connection has one attempt. Outside the UserGiven state the store is not
// asked.
bool Pop3Dialogue::Pass(const QString& password)
{
    if (state_ == UserGiven) {
        const RecordSetPtr user = store_.GetP3UserDetails(userName_);
        bool accepted = false;
        if (HasRow(user)) {
            user->MoveFirst();
            const bool disabled = user->Field(QStringLiteral("AcctDisabled")).toInt() == 1;
            const QString stored = FieldText(*user, QStringLiteral("UserPassword"));
            const QString userId = FieldText(*user, QStringLiteral("UserID"));
            // A client may send the password as Windows-1252 or as UTF-8.
            const QStringList readings = modCryptoFunctions::ReceivedPasswordReadings(password);
            // The stored value is compared with the digest of password, user id and salt, in that
            // order. With two readings and an earlier salt set, up to four digests are tried.
            auto matches = [&](const QString& salt) {
                return std::any_of(readings.begin(), readings.end(), [&](const QString& reading) {
                    const QString hash = modCryptoFunctions::HashString(reading + userId + salt);
                    // An empty digest must not count: it would equal the empty text that FieldText
                    // gives for a missing UserPassword column.
                    return !hash.isEmpty() && stored == hash;
                });
            };
            accepted = !disabled && (matches(settings_.Salt)
                                     || (!settings_.EarlierSalt.isEmpty() && matches(settings_.EarlierSalt)));
            // The drop is locked and listed by this address, not by the logon name.
            if (accepted)
                emailAddress_ = FieldText(*user, QStringLiteral("Email"));
        }
        if (accepted) {
            connection_.Reply(QStringLiteral("+OK Well howdy pilgrim."));
            connection_.WriteLog(6, QStringLiteral("Opened session for POP3 user '%1'").arg(userName_));
            state_ = Transaction;
            OpenMailDrop();
        } else {
            state_ = Closing;
            connection_.WriteLog(4, QStringLiteral("Authentication of POP3 user '%1' failed; client %2")
                                        .arg(userName_, settings_.ClientAddress));
            connection_.ReplyAfterPause(QStringLiteral("-ERR Logon failure: unknown username or bad password."));
        }
        return true;
    }
    if (state_ != UserGiven && !password.isEmpty()) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    return false;
}

// Locks the drop and lists its items. The logon has already been answered, so a refused lock is
// not reported here; it leaves messages_ empty, and STAT then gives "+OK 0 0".
void Pop3Dialogue::OpenMailDrop()
{
    // Recorded before the lock, so that a crash while holding leaves a trace
    // that the next start can clear.
    holding_ = true;
    // The ledger is optional, and a failure to write it is logged without ending the session.
    if (settings_.Ledger && !settings_.Ledger->Add(settings_.SessionID))
        connection_.WriteLog(4, QStringLiteral("Unable to record POP3 session %1 in %2: %3")
                                    .arg(settings_.SessionID, settings_.Ledger->Path(), settings_.Ledger->LastError()));
    if (store_.LockP3MailDrop(emailAddress_, settings_.SessionID)) {
        const RecordSetPtr drop = store_.GetP3MailDrop(emailAddress_, settings_.SessionID);
        if (HasRow(drop)) {
            // The store's row order fixes the numbering: message n is messages_[n - 1]. Dele
            // leaves the list as it is, so later messages keep their numbers.
            for (drop->MoveFirst(); !drop->Eof(); drop->MoveNext())
                messages_ << drop->Field(QStringLiteral("GWQID")).toString();
        }
    }
    // Without a listed item the session holds nothing.
    if (messages_.isEmpty())
        StopHolding();
}

// Drops the ledger's record as well as the flag. Call it once the store has released the items or
// when there are none; earlier, a crash would leave locked items without a trace.
void Pop3Dialogue::StopHolding()
{
    holding_ = false;
    if (settings_.Ledger && !settings_.Ledger->Remove(settings_.SessionID))
        connection_.WriteLog(4, QStringLiteral("Unable to remove POP3 session %1 from %2: %3")
                                    .arg(settings_.SessionID, settings_.Ledger->Path(), settings_.Ledger->LastError()));
}

bool Pop3Dialogue::SetSessionItemsStatus(const QString& status, bool release)
{
    return store_.SetP3ItemsStatus(settings_.SessionID, status, release ? QStringLiteral("-1") : QStringLiteral("0"));
}

// Gives the items back when the session ends without a completed QUIT. A store failure is logged
// and not passed on.
void Pop3Dialogue::ReleaseItems()
{
    if (!holding_)
        return;
    // Cleared before the attempt, so a second call does nothing even when the first one failed.
    holding_ = false;
    bool released = false;
    try {
        released = SetSessionItemsStatus(QStringLiteral("0"), true);
    } catch (const std::exception& error) {
        connection_.WriteLog(4, FailureText(error));
    }
    // When the release failed the ledger keeps the session, and the next
    // start releases its items.
    if (released)
        StopHolding();
}

// Turns a message number into an item id; empty text means out of range. With three messages, 3
// gives messages_[2], while 0 and 4 give nothing.
QString Pop3Dialogue::Entry(qint64 n) const
{
    if (n < 1 || n > messages_.size())
        return QString();
    return messages_[n - 1];
}

// Gets the row with the body's length but not its text, which is enough for sizes and unique ids.
// The row is left untouched when false is returned.
bool Pop3Dialogue::FetchStats(const QString& id, pop3::MailDropRow& row)
{
    const RecordSetPtr set = store_.GetP3ItemStats(id);
    if (!HasRow(set))
        return false;
    row = ReadRow(*set);
    return true;
}

bool Pop3Dialogue::FetchItem(const QString& id, pop3::MailDropRow& row)
{
    const RecordSetPtr set = store_.GetP3MailItem(id);
    if (!HasRow(set))
        return false;
    row = ReadRow(*set);
    return true;
}

// Sends the refusal itself when it returns false, so the caller just returns true; a second reply
// would put the client out of step.
bool Pop3Dialogue::FetchNumbered(qint64 n, QString& id, pop3::MailDropRow& row)
{
    id = Entry(n);
    if (id.isEmpty()) {
        connection_.Reply(kRangeRefusal);
        return false;
    }
    if (!FetchItem(id, row)) {
        connection_.Reply(kGoneRefusal);
        return false;
    }
    return true;
}

// Supplies what rendering needs besides the row. The date matters beyond display: the header block
// enters the message size, and its digest is the unique id of an item without a MessageID, so a
// changing date would make old mail look new.
pop3::RenderContext Pop3Dialogue::ContextFor(const pop3::MailDropRow& row)
{
    pop3::RenderContext context;
    context.HostName = settings_.HostName;
    if (!row.DTReceived.isEmpty())
        return context;
    // An item stored without a date gets the date it was stored, the same in
    // every session, rather than the present time.
    auto known = storedDates_.constFind(row.GWQID);
    if (known != storedDates_.constEnd()) {
        context.DateWhenEmpty = *known;
        return context;
    }
    const QVariant created = store_.ItemCreated(row.GWQID);
    QString date;
    try {
        // The column may come as a date or as text. An invalid variant matches neither branch and
        // leaves the date empty, and rendering then uses the present time.
        if (created.metaType().id() == QMetaType::QDateTime)
            date = modUtils::FormatRFC822Date(created.toDateTime());
        else if (!created.toString().isEmpty())
            date = modUtils::FormatRFC822Date(created.toString());
    } catch (const ComError& error) {
        connection_.WriteLog(4, QStringLiteral("The stored time of POP3 item %1 is no date: %2")
                                    .arg(row.GWQID, error.description()));
    }
    // An unreadable date is not kept, so the store is asked again the next time the item is
    // rendered.
    if (!date.isEmpty())
        storedDates_.insert(row.GWQID, date);
    context.DateWhenEmpty = date;
    return context;
}

bool Pop3Dialogue::Stat()
{
    if (state_ != Transaction) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    qint64 count = 0;
    qint64 total = 0;
    // Walks a copy, so the loop does not depend on messages_ staying the same across a yield.
    for (const QString& id : QStringList(messages_)) {
        pop3::MailDropRow row;
        if (!FetchStats(id, row))
            continue;
        ++count;
        total += pop3::MessageSize(row, ContextFor(row));
        // False from Yield ends the command without a reply; returning true keeps HandleLine from
        // sending one.
        if (!connection_.Yield())
            return true;
    }
    connection_.Reply(QStringLiteral("+OK %1 %2").arg(count).arg(total));
    return true;
}

// Serves LIST and UIDL, which differ in the value shown and in the opening line.
bool Pop3Dialogue::List(const QStringList& args, bool uniqueIds)
{
    if (state_ != Transaction) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    auto describe = [&](const pop3::MailDropRow& row) {
        const pop3::RenderContext context = ContextFor(row);
        return uniqueIds ? pop3::UniqueId(row, context) : QString::number(pop3::MessageSize(row, context));
    };

    if (args.size() == 1) {
        // Fractions are rounded with halves to even, so 2.5 asks for message 2.
        const std::optional<qint64> n = pop3::ReadNumber(args[0]);
        if (!n)
            return false;
        const QString id = Entry(*n);
        if (id.isEmpty()) {
            connection_.Reply(kRangeRefusal);
            return true;
        }
        pop3::MailDropRow row;
        if (!FetchStats(id, row)) {
            connection_.Reply(kGoneRefusal);
            return true;
        }
        // The number is echoed as the client typed it: "LIST 02" is answered with "+OK 02" and the
        // size.
        connection_.Reply(QStringLiteral("+OK ") + args[0] + QLatin1Char(' ') + describe(row));
        return true;
    }

    // One store call per message: the rows are read once, with a yield after
    // each, and the listing is sent from them. Messages whose row is gone are
    // left out; the others keep their numbers.
    const QStringList messages = messages_;
    QList<QPair<qint64, QString>> lines;
    qint64 total = 0;
    for (qint64 n = 1; n <= messages.size(); ++n) {
        pop3::MailDropRow row;
        if (!FetchStats(messages[n - 1], row))
            continue;
        const pop3::RenderContext context = ContextFor(row);
        if (uniqueIds) {
            lines.append({n, pop3::UniqueId(row, context)});
        } else {
            const qint64 size = pop3::MessageSize(row, context);
            total += size;
            lines.append({n, QString::number(size)});
        }
        if (!connection_.Yield())
            return true;
    }
    // This line carries the total, which is why all rows are read before anything is sent. With
    // three messages, the second gone and the others 400 and 600 octets, LIST sends "+OK 2 1000",
    // "1 400", "3 600" and the dot.
    connection_.Reply(uniqueIds ? QStringLiteral("+OK") : QStringLiteral("+OK %1 %2").arg(lines.size()).arg(total));
    for (const auto& [n, value] : lines) {
        connection_.Reply(QStringLiteral("%1 %2").arg(n).arg(value));
        if (!connection_.Yield())
            return true;
    }
    connection_.Reply(QStringLiteral("."));
    return true;
}

// Expects the body unstuffed and already cut for TOP. Dots are doubled here, last, and are not
// part of the size LIST gives.
void Pop3Dialogue::SendMessage(const pop3::MailDropRow& row, const QString& body)
{
    connection_.Reply(pop3::RenderMessage(row, ContextFor(row)) + pop3::ByteStuff(body));
    connection_.Reply(QStringLiteral("."));
}

bool Pop3Dialogue::Retr(const QStringList& args)
{
    if (state_ != Transaction || args.size() != 1) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    const std::optional<qint64> n = pop3::ReadNumber(args[0]);
    if (!n)
        return false;
    QString id;
    pop3::MailDropRow row;
    if (!FetchNumbered(*n, id, row))
        return true;
    // Sent after the fetch has succeeded, since a refusal could no longer follow it.
    connection_.Reply(QStringLiteral("+OK"));
    SendMessage(row, row.Body);
    // Marked only at QUIT: until then the message stays listed and may be
    // deleted or reset like any other.
    if (settings_.ForceDelete)
        retrieved_.insert(id);
    return true;
}

bool Pop3Dialogue::Top(const QStringList& args)
{
    // Tested before the state, so "TOP 1" is an unknown command even before logon, while three
    // arguments get the state refusal.
    if (args.size() == 1)
        return false;
    if (state_ != Transaction || args.size() != 2) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    const std::optional<qint64> n = pop3::ReadNumber(args[0]);
    const std::optional<qint64> count = pop3::ReadNumber(args[1]);
    if (!n || !count)
        return false;
    QString id;
    pop3::MailDropRow row;
    if (!FetchNumbered(*n, id, row))
        return true;
    connection_.Reply(QStringLiteral("+OK"));
    // For a count of 0 the header block already ends with an empty line, so the dot can follow it
    // directly. A negative count takes the first branch with an empty body.
    if (*count != 0)
        SendMessage(row, pop3::TopLines(row.Body, *count));
    else
        connection_.Reply(pop3::RenderMessage(row, ContextFor(row)) + QLatin1Char('.'));
    return true;
}

bool Pop3Dialogue::Dele(const QStringList& args)
{
    if (state_ != Transaction || args.size() != 1) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    const std::optional<qint64> n = pop3::ReadNumber(args[0]);
    if (!n)
        return false;
    QString id;
    pop3::MailDropRow row;
    // Fetching first means that an item already gone is refused instead of marked.
    if (!FetchNumbered(*n, id, row))
        return true;
    // Only the store's status changes; the removal waits for QUIT, and RSET can still undo the
    // mark.
    const bool marked = store_.UpdateP3ItemStatus(id, QStringLiteral("5"));
    connection_.Reply(marked ? QStringLiteral("+OK") : QStringLiteral("-ERR"));
    return true;
}

bool Pop3Dialogue::Rset()
{
    if (state_ != Transaction) {
        connection_.Reply(kStateRefusal);
        return true;
    }
    // Forgets the retrieved messages too, so with ForceDelete they are not marked at QUIT unless
    // they are fetched again.
    retrieved_.clear();
    // An empty drop holds nothing in the store, so there is no status to reset.
    if (messages_.isEmpty()) {
        connection_.Reply(QStringLiteral("+OK"));
        return true;
    }
    const bool reset = SetSessionItemsStatus(QStringLiteral("4"), false);
    connection_.Reply(reset ? QStringLiteral("+OK") : QStringLiteral("-ERR"));
    return true;
}

// Accepted in any state; without listed messages it just signs off. Otherwise the order counts:
// retrieved items are marked, marked items are removed, and what remains is released.
bool Pop3Dialogue::Quit()
{
    bool removed = true;
    if (!messages_.isEmpty()) {
        for (const QString& id : std::as_const(retrieved_))
            removed = store_.UpdateP3ItemStatus(id, QStringLiteral("6")) && removed;
        removed = store_.RemoveP3Items(settings_.SessionID) && removed;
        // Cleared before the release, so ReleaseItems will not repeat it; if the release fails,
        // the ledger entry stays.
        holding_ = false;
        if (SetSessionItemsStatus(QStringLiteral("0"), true))
            StopHolding();
    }
    state_ = Closing;
    quitReceived_ = true;
    // One reply: the sign-off only when the marked messages are gone.
    connection_.Reply(removed ? SignOff() : QStringLiteral("-ERR Error deleting flagged messages"));
    return true;
}

bool Pop3Dialogue::Noop()
{
    // Does not touch the store; before logon it is refused like the other transaction commands.
    connection_.Reply(state_ == Transaction ? QStringLiteral("+OK") : kStateRefusal);
    return true;
}

} // namespace tessel
