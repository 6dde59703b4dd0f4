/*
 * Gives the host a POP3 client whose calls report failure by a false result and a log entry.
 * Connect, Authenticate, GetMessages and Disconnect each pass on to one controller, which keeps
 * the connection between them, so they are to be called in that order. The controller's signals
 * come back here: a raw mail is parsed into fields before it goes on as MessageReceived, and log
 * entries are filtered and stamped with the time.
 */
#include "fetchel/fetchel.h"

#include "fetchel/pop3message.h"
#include "fetchel/winsockcontroller.h"
#include "platform/net/socketerrors.h"

#include <QDateTime>

namespace tessel {

namespace {

const QString kPart = QStringLiteral("Fetchel Class");
const QString kSource = QStringLiteral("Fetchel");

} // namespace

Fetchel::Fetchel(QObject* parent)
    : QObject(parent)
    , controller_(std::make_unique<fetchel::WinSockController>())
{
    using fetchel::WinSockController;
    connect(controller_.get(), &WinSockController::EventLog, this,
            [this](int type, const QString& part, const QString& message) { WriteLog(type, part, message); });
    // The handlers run directly on the emitting thread, so what the host writes to Duplicate is in
    // the controller's variable when its emit returns; a queued connection could not carry the
    // reference back.
    connect(controller_.get(), &WinSockController::CheckUID, this, &Fetchel::CheckUID);
    connect(controller_.get(), &WinSockController::NewMessage, this, &Fetchel::OnNewMessage);
    connect(controller_.get(), &WinSockController::RemoveAnswersAwaited, this, &Fetchel::RemoveAnswersAwaited);
}

Fetchel::~Fetchel() = default;

qint16 Fetchel::LeaveMessages() const
{
    // Any non-zero value that was set reads back as -1: after SetLeaveMessages(5) the result is
    // -1, not 5.
    return controller_->LeaveMessages() ? -1 : 0;
}

void Fetchel::SetLeaveMessages(qint16 value)
{
    controller_->SetLeaveMessages(value != 0);
}

std::function<void(bool remove)> Fetchel::DeferRemove()
{
    return controller_->DeferRemove();
}

void Fetchel::setTimeUnit(std::chrono::milliseconds unit)
{
    controller_->setTimeUnit(unit);
}

bool Fetchel::Connect(const QString& Host, const QString& Port)
{
    const QString port = Port.isEmpty() ? QStringLiteral("110") : Port;
    try {
        WriteLog(7, kPart, QStringLiteral("Opening connection with ") + Host + QLatin1Char(':') + port);
        host_ = Host;
        port_ = port;
        // Nothing is connected when Init fails. A false result and an exception both reach the
        // entry below, so an exception is reported twice, as type 3 and as type 4.
        if (controller_->Init() && controller_->OpenConnection(Host, net::PortNumber(port, kSource)))
            return true;
    } catch (const std::exception& failure) {
        ReportError(failure);
    }
    WriteLog(4, kPart, QStringLiteral("Unable to establish connection with ") + Host + QLatin1Char(':') + port);
    return false;
}

bool Fetchel::Authenticate(const QString& UserName, const QString& Password)
{
    try {
        return controller_->Authenticate(UserName, Password);
    } catch (const std::exception& failure) {
        ReportError(failure);
        return false;
    }
}

bool Fetchel::GetMessages()
{
    bool result = false;
    try {
        WriteLog(6, kPart, QStringLiteral("Checking for new messages"));
        result = controller_->GetMessages();
    } catch (const std::exception& failure) {
        ReportError(failure);
        result = false;
    }
    emit SessionComplete();
    return result;
}

bool Fetchel::Disconnect()
{
    try {
        // Without an open connection this is false and nothing is logged. The controller clears
        // its own host name here, so the entries use the copies Connect kept.
        if (!controller_->CloseConnection())
            return false;
        WriteLog(7, kPart, QStringLiteral("Closing connection to ") + host_ + QLatin1Char(':') + port_);
        WriteLog(7, kPart, QStringLiteral("Connection to ") + host_ + QLatin1Char(':') + port_ +
                               QStringLiteral(" closed sucessfully"));
        return true;
    } catch (const std::exception& failure) {
        ReportError(failure);
        return false;
    }
}

// A message that cannot be parsed is reported and left on the server: Remove
// stays false, so nothing unstored is ever deleted.
void Fetchel::OnNewMessage(const QString& RawData, const QString& UID, bool& Remove)
{
    try {
        const fetchel::FetchedMessage m = fetchel::ParseMessage(RawData);
        emit MessageReceived(m.MsgDate, m.MsgID, m.ContentType, m.FromName, m.FromAddress, m.ToAddress, m.Subject,
                             m.Body, RawData, UID, Remove);
        WriteLog(6, kPart, QStringLiteral("New message recieved from: ") + m.FromAddress);
    } catch (const std::exception& failure) {
        // A handler of MessageReceived may have set Remove before it threw, so the value is put
        // back.
        Remove = false;
        ReportError(failure);
    }
}

void Fetchel::WriteLog(int type, const QString& part, const QString& message)
{
    if (!net::PassesLogFilter(loggingMode_, type))
        return;
    emit EventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), type,
                  QStringLiteral("POP3 Client: (") + part + QLatin1Char(')'), message);
}

void Fetchel::ReportError(const std::exception& failure)
{
    // Type 3 lies below the bounds of modes 0 and 1, so failures are logged in those as well as in
    // mode 2.
    WriteLog(3, kPart, net::FailureReport(failure, kSource));
}

} // namespace tessel
