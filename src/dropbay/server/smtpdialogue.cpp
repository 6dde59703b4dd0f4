/*
 * Runs the server's side of an SMTP conversation as a state machine fed one line at a time.
 * HandleLine sends a line to the command branch or, after DATA, to the message collector; MAIL and
 * RCPT fill the envelope, and the end line joins the recipients, clears the envelope and hands the
 * message to the connection. The connection answers at once or later through StoreAnswered, and
 * until then no further line may be given. The caller must ask LineLimit before each read, since
 * it changes with the state, and must close the connection once the state is Closing.
 */
#include "dropbay/server/smtpdialogue.h"

#include "common/text/persecond.h"
#include "common/text/trimcrlf.h"
#include "common/text/utils.h"
#include "platform/text/windows1252.h"

#include <QDateTime>

#ifndef DROPBAY_VERSION_MAJOR
// Only the major number is tested, so a build that sets its own version must define all three.
#define DROPBAY_VERSION_MAJOR 1
#define DROPBAY_VERSION_MINOR 0
#define DROPBAY_VERSION_PATCH 0
#endif

namespace tessel {

namespace {

const QString kProductName = QStringLiteral("Tessel:Server");
const QString kServiceName = QStringLiteral("SMTP service");
// An address with both parts at the limit has 64 + 1 + 64 = 129 characters.
constexpr qsizetype kMaxPathPart = 64; // local part and domain each

// Addresses are echoed in replies and log lines, where a control character could break the line;
// TakeAddress refuses them for that reason.
bool HasControlCharacter(const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

// The text between the first and the second ":" of a command line.
QString CommandArgument(const QString& line)
{
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QString();
    const qsizetype next = line.indexOf(QLatin1Char(':'), colon + 1);
    // A length of -1 takes the rest. In "X:ab:c" the colons are at 1 and 4, so 4 - 1 - 1 = 2
    // characters are taken: "ab".
    return line.mid(colon + 1, next < 0 ? -1 : next - colon - 1);
}

// The text before the first "@" of an address (all of it without one), and
// the text between the first and the second "@".
QStringView LocalPart(const QString& address)
{
    // The view points into the address, which must outlive it; the same holds for DomainPart.
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    return QStringView(address).left(at < 0 ? address.size() : at);
}

// "a@b" gives "b"; an address without "@" gives an empty view.
QStringView DomainPart(const QString& address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    if (at < 0)
        return QStringView();
    const qsizetype next = address.indexOf(QLatin1Char('@'), at + 1);
    return QStringView(address).mid(at + 1, next < 0 ? -1 : next - at - 1);
}

// Command words are ASCII: compared without a copy of the line in upper case.
bool IsWord(const QString& line, QLatin1String word)
{
    return line.compare(word, Qt::CaseInsensitive) == 0;
}

bool BeginsWith(const QString& line, QLatin1String word)
{
    return line.startsWith(word, Qt::CaseInsensitive);
}

// Splits "<path> PARAM=value ..." (or "path PARAM ...") into the path and
// the parameters; one blank before the path is allowed.
void SplitPath(const QString& argument, QString& path, QStringList& parameters)
{
    QString text = argument;
    if (text.startsWith(QLatin1Char(' ')))
        text.remove(0, 1);
    // Index of the path's last character. "<a@b> SIZE=5" gives 4 and "a@b SIZE=5" gives 3 - 1 = 2.
    // A missing ">" gives -1 and a missing blank -2; both mean that the whole text is the path,
    // without parameters.
    qsizetype end = -1;
    if (text.startsWith(QLatin1Char('<')))
        end = text.indexOf(QLatin1Char('>'));
    else
        end = text.indexOf(QLatin1Char(' ')) - 1;
    parameters.clear();
    if (end < 0 || end + 1 >= text.size()) {
        path = text;
        return;
    }
    path = text.left(end + 1);
    parameters = text.mid(end + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Now, as the greeting gives it; the same for every client within a second.
const QString& GreetingDate()
{
    // One cache for each thread, so no lock is needed.
    thread_local modUtils::PerSecond<QString> date(
        [] { return modUtils::FormatRFC822Date(QDateTime::currentDateTime()); });
    return date.Now();
}

} // namespace

SmtpDialogue::SmtpDialogue(Connection& connection, Settings settings)
    : connection_(connection), settings_(std::move(settings))
{
}

QString SmtpDialogue::HostName() const
{
    // Without a domain the bare machine name is used, so that no dot is left at its end.
    if (settings_.MyDomain.isEmpty())
        return settings_.LocalHostName;
    return settings_.LocalHostName + QLatin1Char('.') + settings_.MyDomain;
}

QString SmtpDialogue::LoggableLine(const QString& line)
{
    const QString upper = line.toUpper();
    // "PASS secret" is logged as "PASS ****". The test ignores case, while the logged word keeps
    // the client's spelling.
    if (upper.startsWith(QLatin1String("PASS ")))
        return line.left(4) + QStringLiteral(" ****");
    if (upper.startsWith(QLatin1String("AUTH "))) {
        // Keep the mechanism, drop an initial response (it holds the password).
        const QString mechanism = line.section(QLatin1Char(' '), 0, 1);
        // "AUTH PLAIN abc" becomes "AUTH PLAIN ****"; "AUTH LOGIN" has nothing after the mechanism
        // and stays as it is.
        return mechanism.size() < line.size() ? mechanism + QStringLiteral(" ****") : line;
    }
    return line;
}

void SmtpDialogue::Greet()
{
    state_ = Connected;
    const QString version = QStringLiteral("%1.%2.%3")
                                .arg(DROPBAY_VERSION_MAJOR)
                                .arg(DROPBAY_VERSION_MINOR)
                                .arg(DROPBAY_VERSION_PATCH);
    connection_.Reply(QStringLiteral("220 ") + HostName() + QLatin1Char(' ') + kProductName + QLatin1Char(' ')
                      + kServiceName + QStringLiteral(" version ") + version + QStringLiteral(" ready at ")
                      + GreetingDate());
}

qsizetype SmtpDialogue::LineLimit() const
{
    // A data line longer than the whole message limit makes the message too
    // large anyway; command lines past the limit are refused, but a little
    // more is kept for the log.
    return state_ == ReceivingData ? settings_.MaxMessage + 1 : 2 * kMaxCommandLine;
}

void SmtpDialogue::HandleLine(const LineReader::Line& line)
{
    // Message data stays bytes until the message is complete.
    if (state_ == ReceivingData)
        HandleDataLine(line.text, line.overlong);
    else
        HandleCommand(windows1252::toUnicode(line.text), line.overlong);
}

// SmtpSession holds this back while lines are being handled or a store's answer is due, so the 421
// cannot take the place of a message's own reply.
void SmtpDialogue::TimeUp()
{
    state_ = Closing;
    connection_.Reply(QStringLiteral("421 %1 Connection too long. Closing transmission channel").arg(HostName()));
    connection_.WriteLog(4, QStringLiteral("SMTP session of host %1 reached its time limit and was closed")
                                .arg(settings_.ClientAddress));
}

void SmtpDialogue::InternalError()
{
    // Reached when handling a line threw. The transaction may be half done, so the session is
    // closed rather than continued.
    state_ = Closing;
    connection_.Reply(QStringLiteral("500 Internal server error occured. Closing transmission channel"));
}

void SmtpDialogue::HandleCommand(const QString& line, bool overlong)
{
    // Asked first, so that the line is not masked and copied when nobody logs it.
    if (connection_.Logs(7))
        connection_.WriteLog(7, LoggableLine(line) + (overlong ? QStringLiteral("...") : QString()));
    // Both tests are needed: the reader's limit is 1024 here, so a line of 600 characters can come
    // whole, without the overlong mark, and is refused by its size. The state and the envelope
    // stay as they were.
    if (overlong || line.size() > kMaxCommandLine) {
        connection_.Reply(QStringLiteral("500 Line too long"));
        return;
    }

    if (IsWord(line, QLatin1String("HELO")) || BeginsWith(line, QLatin1String("HELO "))) {
        Helo(false);
    } else if (IsWord(line, QLatin1String("EHLO")) || BeginsWith(line, QLatin1String("EHLO "))) {
        Helo(true);
    } else if (BeginsWith(line, QLatin1String("MAIL FROM:"))) {
        // The prefix ends with the first colon, so the argument is what follows: "MAIL FROM: <a@b>
        // SIZE=9" gives " <a@b> SIZE=9", whose leading blank SplitPath drops.
        Mail(CommandArgument(line));
    } else if (BeginsWith(line, QLatin1String("RCPT TO:"))) {
        Rcpt(CommandArgument(line));
    } else if (BeginsWith(line, QLatin1String("DATA"))) {
        Data();
    } else if (IsWord(line, QLatin1String("RSET"))) {
        ClearEnvelope();
        connection_.Reply(QStringLiteral("250 Resetting"));
        state_ = Ready;
    } else if (IsWord(line, QLatin1String("QUIT"))) {
        connection_.Reply(QStringLiteral("221 %1.%2 Service closing transmission channel")
                              .arg(settings_.LocalHostName, settings_.MyDomain));
        state_ = Closing;
    } else if (IsWord(line, QLatin1String("NOOP"))) {
        connection_.Reply(QStringLiteral("250 OK"));
    } else if (BeginsWith(line, QLatin1String("VRFY "))) {
        // Every receiver must answer VRFY (RFC 5321); nobody's mailbox is
        // confirmed or denied to a stranger.
        connection_.Reply(QStringLiteral("252 Cannot VRFY user, but will accept message and attempt delivery"));
    } else if (IsWord(line, QLatin1String("VRFY"))) {
        connection_.Reply(QStringLiteral("501 Syntax: VRFY <address>"));
    } else {
        QString rest = line;
        if (rest.size() > 1)
            rest = TrimCRLF(rest);
        // A line with nothing left after trimming gets no reply at all.
        if (!rest.isEmpty())
            connection_.Reply(QStringLiteral("500 Unrecognized command"));
    }
}

void SmtpDialogue::Helo(bool extended)
{
    // EHLO clears a transaction as RSET does (RFC 5321); HELO leaves a held
    // sender held.
    const QString hello = QStringLiteral("%1 Hello [%2]").arg(HostName(), settings_.ClientAddress);
    if (extended) {
        ClearEnvelope();
        state_ = Ready;
        connection_.Reply(QStringLiteral("250-") + hello);
        // The last line of the reply has a blank after the code, the one before it a hyphen. The
        // figure is the same limit that Mail and HandleDataLine enforce.
        connection_.Reply(QStringLiteral("250 SIZE %1").arg(settings_.MaxMessage));
    } else {
        connection_.Reply(QStringLiteral("250 ") + hello);
    }
    // Matters for HELO only, since EHLO has just set Ready. Moving a held sender to Ready would
    // leave sender_ filled: RCPT would then ask for MAIL, and MAIL would answer that there is a
    // sender already.
    if (state_ != SenderHeld)
        state_ = Ready;
}

bool SmtpDialogue::TakeAddress(const QString& argument, QString& address)
{
    address = argument;
    // The characters are checked after the validation, on the address as it will be kept and
    // echoed. On failure address may already be overwritten, so callers drop it.
    if (!modUtils::ValidateEmailAddress(address) || HasControlCharacter(address)) {
        connection_.Reply(QStringLiteral("501 Invalid address"));
        return false;
    }
    if (LocalPart(address).size() > kMaxPathPart || DomainPart(address).size() > kMaxPathPart) {
        connection_.Reply(QStringLiteral("501 Path too long"));
        return false;
    }
    return true;
}

void SmtpDialogue::Mail(const QString& argument)
{
    // The empty sender is kept as the text "<>", so it counts as a sender here too.
    if (!sender_.isEmpty()) {
        connection_.Reply(QStringLiteral("503 Sender already specified"));
        return;
    }
    QString address;
    QStringList parameters;
    SplitPath(argument, address, parameters);
    if (address != QLatin1String("<>") && !TakeAddress(address, address))
        return;
    // Nothing is stored until the whole list has passed, so a refused MAIL can simply be sent
    // again. With the default limit of 10485760, "SIZE=5000" passes and "SIZE=10485761" gets 552,
    // while "BODY=8BITMIME" gets 555 naming BODY.
    for (const QString& parameter : std::as_const(parameters)) {
        const qsizetype equals = parameter.indexOf(QLatin1Char('='));
        const QStringView name = QStringView(parameter).left(equals < 0 ? parameter.size() : equals);
        if (name.compare(QLatin1String("SIZE"), Qt::CaseInsensitive) != 0) {
            connection_.Reply(QStringLiteral("555 Parameter not recognized: ") + name.toString().toUpper());
            return;
        }
        bool number = false;
        // A SIZE without "=" leaves number false, as do an empty value, one that is no number and
        // one too big for 64 bits; they get 501. The size is only the client's announcement: the
        // data is counted again as it arrives.
        const qint64 size = equals < 0 ? 0 : QStringView(parameter).mid(equals + 1).toLongLong(&number);
        if (!number || size < 0) {
            connection_.Reply(QStringLiteral("501 Invalid SIZE parameter"));
            return;
        }
        if (size > settings_.MaxMessage) {
            connection_.Reply(QStringLiteral("552 Message size exceeds fixed maximum message size"));
            return;
        }
    }
    connection_.Reply(QStringLiteral("250 ") + address + QStringLiteral(".....Sender OK"));
    sender_ = address;
    state_ = SenderHeld;
}

void SmtpDialogue::Rcpt(const QString& argument)
{
    if (state_ != SenderHeld) {
        connection_.Reply(QStringLiteral("503 Need Mail From: first"));
        return;
    }
    QString path, address;
    QStringList parameters;
    SplitPath(argument, path, parameters);
    // The reserved local name without a domain is this server's postmaster
    // (RFC 5321), as mail to postmaster@ our domain.
    if (!settings_.MyDomain.isEmpty()
        && (path.compare(QLatin1String("<postmaster>"), Qt::CaseInsensitive) == 0
            || path.compare(QLatin1String("postmaster"), Qt::CaseInsensitive) == 0))
        path = QStringLiteral("postmaster@") + settings_.MyDomain;
    if (!TakeAddress(path, address))
        return;
    // RCPT takes no parameters. The reply names only the part before "=", so "NOTIFY=NEVER" is
    // answered with NOTIFY.
    if (!parameters.isEmpty()) {
        connection_.Reply(QStringLiteral("555 Parameter not recognized: ") +
                          parameters.first().section(QLatin1Char('='), 0, 0).toUpper());
        return;
    }
    // Runs after the postmaster replacement above, so a bare postmaster passes as an address of
    // MyDomain.
    if (settings_.AuthDomain && DomainPart(address).compare(settings_.MyDomain, Qt::CaseInsensitive) != 0) {
        connection_.Reply(QStringLiteral("550 Unable to relay for ") + address);
        connection_.WriteLog(4, QStringLiteral("Failed relay attempt detected. Origin: '%1'. Target: '%2'. Host: %3")
                               .arg(sender_, address, settings_.ClientAddress));
        return;
    }
    // Refused here, not after the data: the client can send to the others
    // in a second transaction.
    if (recipients_.size() >= kMaxRecipients) {
        connection_.Reply(QStringLiteral("452 Too many recipients"));
        return;
    }
    // Length of the list as EndOfData will join it, one ";" for each earlier recipient. Addresses
    // of 129 characters reach this limit before the count of 100: thirty make 129 + 29 * 130 =
    // 3899, and the next would make 4029 and is refused. Those already accepted stay.
    qsizetype joined = address.size();
    for (const QString& recipient : std::as_const(recipients_))
        joined += recipient.size() + 1;
    if (joined >= kMaxRecipientText) {
        connection_.Reply(QStringLiteral("452 Too many recipients (Max buffer count reached)"));
        return;
    }
    recipients_.append(address);
    connection_.Reply(QStringLiteral("250 ") + address + QLatin1Char(' '));
}

void SmtpDialogue::Data()
{
    // SenderHeld is left only by RSET, EHLO, DATA or closing, so a sender is certain here; the
    // recipients need their own test.
    if (state_ != SenderHeld) {
        connection_.Reply(QStringLiteral("503 Need mail command"));
        return;
    }
    if (recipients_.isEmpty()) {
        connection_.Reply(QStringLiteral("503 Need rcpt command"));
        return;
    }
    data_.clear();
    dataSize_ = 0;
    oversize_ = false;
    connection_.Reply(QStringLiteral("354 Start mail input; end with <crlf>.<crlf>"));
    // From the next line on, input is message data and no longer a command, until the end line.
    state_ = ReceivingData;
}

void SmtpDialogue::HandleDataLine(const QByteArray& line, bool overlong)
{
    // Tested before oversize_, or the end of a message that is too large would never be seen. A
    // text line holding a single dot arrives as ".." and does not match.
    if (!overlong && line == ".") {
        EndOfData();
        return;
    }
    if (oversize_)
        return;
    if (!overlong) {
        // The 2 stands for the CR LF that the reader took off, and a doubled dot counts as sent:
        // "..a" adds 5 here but only the 4 bytes of ".a" and CR LF to data_. A message of exactly
        // MaxMessage is accepted.
        dataSize_ += line.size() + 2;
        // The client doubled a leading dot so that the line cannot end the
        // data; one goes again.
        data_ += line.startsWith('.') ? QByteArrayView(line).sliced(1) : QByteArrayView(line);
        data_ += "\r\n";
    }
    if (overlong || dataSize_ > settings_.MaxMessage) {
        // Too large: keep reading to the end line, but hold nothing.
        oversize_ = true;
        // Frees what was collected; later lines are dropped until the end line brings the 552.
        data_ = QByteArray();
    }
}

void SmtpDialogue::EndOfData()
{
    state_ = Ready;
    if (oversize_) {
        ClearEnvelope();
        connection_.Reply(QStringLiteral("552 Message size exceeds fixed maximum message size"));
        return;
    }
    const QString toAddress = recipients_.join(QLatin1Char(';'));
    // The end line is not added by HandleDataLine, so its dot is put back here: one line "Hi" is
    // handed over as "Hi", CR LF and ".".
    data_ += '.';
    const QString message = windows1252::toUnicode(data_);
    const QString sender = sender_;
    // Cleared only after the texts were taken, and before the hand-over, so the next transaction
    // starts empty whatever the host answers. It also frees the bytes while the host works on the
    // decoded text.
    ClearEnvelope();
    const Connection::Outcome outcome = connection_.HandOver(sender, toAddress, message);
    if (outcome == Connection::Outcome::Pending) {
        // No reply yet: StoreAnswered sends it, and SmtpSession reads no further line while this
        // is set.
        awaitsStore_ = true;
        return;
    }
    StoreAnswered(outcome == Connection::Outcome::Stored);
}

// SmtpSession may let the store's thread send this line early, and then leaves out of the real
// reply as many bytes as already went. Both must therefore take the text from here, or the client
// would get a mixture of two replies.
const QString& SmtpDialogue::StoredReply()
{
    static const QString reply = QStringLiteral("250 Queued mail for delivery");
    return reply;
}

void SmtpDialogue::StoreAnswered(bool stored)
{
    // Must be reset before the session goes on reading, as its CanPump asks for it. After a 451
    // the envelope is already gone, so the client has to begin again with MAIL.
    awaitsStore_ = false;
    // A message that could not be stored is worth sending again later: the
    // store's failures (locked, read-only, full, unreachable) pass.
    connection_.Reply(stored ? StoredReply()
                             : QStringLiteral("451 Requested action aborted: local error in processing"));
}

// Leaves state_ alone: callers must have it at Ready before the next line, since SenderHeld with
// an empty sender would let RCPT and DATA through without one.
void SmtpDialogue::ClearEnvelope()
{
    sender_.clear();
    recipients_.clear();
    data_ = QByteArray();
    dataSize_ = 0;
    oversize_ = false;
}

} // namespace tessel
