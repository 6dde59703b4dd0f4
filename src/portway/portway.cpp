#include "portway/portway.h"

#include "common/data/datahandler.h"
#include "common/dbconnection/configuredconnection.h"
#include "drawbox/pop3/drawbox.h"
#include "dropbay/server/dropbay.h"
#include "platform/com/comerror.h"
#include "platform/data/connectiontarget.h"
#include "platform/data/schemascript.h"
#include "portway/groupstore.h"
#include "portway/outboundrelay.h"
#include "portway/walspacing.h"

#include <QDateTime>

namespace tessel {

namespace {

// Ports below 1024 need privileges, and another server may hold the port.
QString ChangePortHint(const QString& setting)
{
    return QStringLiteral(" The port is the setting %1; change it with: tessel-setting set 'Services\\Portway' %1 PORT")
        .arg(setting);
}

// Why the store cannot be used at start. A database that answers but lacks
// the schema is named as such: "cannot be reached" would send the
// administrator after the network.
QString StoreProblem(const ComError& error)
{
    const QString refused = QStringLiteral("messages are refused until it can");
    try {
        const QString database = resolveConnection(QString()).describe();
        switch (findSchema(QString())) {
        case SchemaFound::Schema:
            break;
        case SchemaFound::NoTables:
            return QStringLiteral("The %1 has no tables: the TesselServer schema is missing (the Router creates it "
                                  "when it starts); %2.")
                .arg(database, refused);
        case SchemaFound::OtherTables:
            return QStringLiteral("The %1 holds other tables and not the TesselServer schema (no table Version): the "
                                  "schema is missing. Name the gateway's database, or an empty one, in the database "
                                  "settings and restart the Router; %2.")
                .arg(database, refused);
        }
    } catch (const ComError&) {
        // Not even looked at: the failure itself says why.
    }
    return QStringLiteral("The database cannot be reached (%1); %2. %3")
        .arg(error.description(), refused, databaseSettingsAdvice(error.description()));
}

} // namespace

const QString Portway::kSource = QStringLiteral("Portway");

Portway::Portway(Log log, QObject* parent)
    : QObject(parent), log_(std::move(log)), data_(std::make_unique<DataHandler>()), smtp_(new Dropbay(this)),
      pop3_(new Drawbox(this))
{
    // The store writes with a connection of its own, in its own thread.
    store_ = new GroupStore(
        [](QString& note) {
            auto data = std::make_unique<DataHandler>();
            if (const QString problem = SpaceWalCheckpoints(); !problem.isEmpty())
                note = QStringLiteral("The database's write-ahead log was not laid out in advance (%1); it grows "
                                      "with the commits instead, which makes them slower until it has grown.")
                           .arg(problem);
            return data;
        },
        [this](qint32 messageType, const QString& message) { Write(messageType, message); }, this);
    auto write = [this](const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message) {
        Raise(DateTime, MessageType, Source, Message);
    };
    connect(smtp_, &Dropbay::EventLog, this, write);
    connect(pop3_, &Drawbox::EventLog, this, write);
    connect(store_, &GroupStore::EventLog, this, write);
    connect(data_.get(), &DataHandler::EventLog, this,
            [this](QString DateTime, int MessageType, QString Source, QString Message) {
                Raise(DateTime, MessageType, Source, Message);
            });
    connect(smtp_, &Dropbay::MessageReceived, this,
            [this](const QString& MsgDate, const QString& ServerIP, const QString& MsgID, const QString& ContentType,
                   const QString& FromAddress, const QString& FromName, const QString& ToAddress,
                   const QString& Subject, const QString& Body, const QString&, bool& SafeStored) {
                SafeStored = StoreMessage(MsgDate, ServerIP, MsgID, ContentType, FromAddress, FromName, ToAddress,
                                          Subject, Body);
            },
            Qt::DirectConnection);
}

Portway::~Portway()
{
    Stop();
}

void Portway::Write(qint32 MessageType, const QString& Message)
{
    Raise(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), MessageType, kSource, Message);
}

void Portway::Raise(const QString& DateTime, qint32 MessageType, const QString& Source, const QString& Message)
{
    if (log_)
        log_(DateTime, MessageType, Source, Message);
}

bool Portway::Start(const PortwaySettings& settings)
{
    stopped_ = false;
    for (const QString& problem : settings.Problems)
        Write(4, problem);
    routeNonDelivery_ = settings.RouteNonDelivery;

    // Whether the store can be reached; the servers start either way, and a
    // message that cannot be stored is refused to its sender.
    try {
        data_->GetDatabaseVersion();
    } catch (const ComError& error) {
        Write(3, StoreProblem(error));
    }

    const qint16 serverLogging = settings.LogMode;
    smtp_->SetMaxConnections(settings.MaxSMTPCons);
    smtp_->SetAcceptAddresses(settings.AcceptIPs);
    smtp_->SetMyDomain(settings.DomainName);
    smtp_->SetAuthDomain(settings.AuthDomain);
    smtp_->SetLoggingMode(serverLogging);

    pop3_->SetMaxConnections(settings.MaxPOP3Cons);
    pop3_->SetMyDomain(settings.DomainName);
    pop3_->SetAcceptAddresses(settings.AcceptIPs);
    pop3_->SetForceDelete(settings.ForceP3MsgDelete);
    pop3_->SetLoggingMode(serverLogging);

    if (!settings.ServersEnabled) {
        Write(4, QStringLiteral("The SMTP and POP3 servers are not started: the SMTP/POP3 Server connector is "
                                "disabled (setting %1). Enable it in the Manager's Gateway connector list, then "
                                "restart the Portway service.")
                     .arg(QLatin1String(PortwaySettings::kServersSwitch)));
    } else if (!smtp_->StartListening(settings.SMTPSvrPort)) {
        Write(3, QStringLiteral("The SMTP server could not start on port %1.%2")
                     .arg(settings.SMTPSvrPort)
                     .arg(ChangePortHint(QStringLiteral("SMTPSvrPort"))));
        return false;
    }
    // Outbound mail is handled by one service only: with the relay on, the
    // POP3 server stays off, so no user can collect an item the relay sends.
    if (!settings.ServersEnabled) {
        // said above
    } else if (settings.OutboundService) {
        Write(5, QStringLiteral("The POP3 server is not started: outbound mail is relayed to the upstream SMTP "
                                "server (OutboundService is 1)."));
    } else if (!pop3_->StartListening(settings.POP3SvrPort)) {
        Write(3, QStringLiteral("The POP3 server could not start on port %1.%2")
                     .arg(settings.POP3SvrPort)
                     .arg(ChangePortHint(QStringLiteral("POP3SvrPort"))));
        smtp_->StopListening();
        return false;
    }
    // Users' mail for addresses outside goes to the upstream server.
    if (relay_) {
        relay_->Stop();
        relay_->deleteLater(); // a pass of it may still be on the stack
        relay_ = nullptr;
    }
    if (settings.OutboundService) {
        relay_ = new OutboundRelay(
            settings, [this](qint32 messageType, const QString& message) { Write(messageType, message); }, this);
        connect(relay_, &OutboundRelay::EventLog, this,
                [this](const QString& DateTime, int MessageType, const QString& Source, const QString& Message) {
                    Raise(DateTime, MessageType, Source, Message);
                });
        relay_->Start();
    }
    const QString outbound = settings.OutboundService
                                 ? QStringLiteral("outbound mail relayed to %1:%2").arg(settings.SMTPSrv).arg(settings.SMTPClntPort)
                                 : QStringLiteral("POP3 on port %1").arg(settings.POP3SvrPort);
    if (settings.ServersEnabled)
        Write(6, QStringLiteral("Mail gateway started for %1: SMTP on port %2, %3.")
                     .arg(settings.DomainName)
                     .arg(settings.SMTPSvrPort)
                     .arg(outbound));
    else
        Write(6, QStringLiteral("Mail gateway started for %1 with its SMTP and POP3 servers disabled%2.")
                     .arg(settings.DomainName)
                     .arg(settings.OutboundService ? QStringLiteral(", ") + outbound : QString()));
    return true;
}

void Portway::Stop()
{
    // A relay pass may be on the stack (waiting for the upstream server);
    // it unwinds at the base loop, and the relay goes with this object.
    if (relay_)
        relay_->Stop();
    // A session answered now may hand over its next mail at once: refused,
    // since nothing would answer it once the sessions are gone.
    stopped_ = true;
    store_->Finish(kStopWaitMs);
    if (smtp_->IsListening())
        smtp_->StopListening();
    if (pop3_->IsListening())
        pop3_->StopListening();
}

void Portway::Release()
{
    Stop();
    log_ = nullptr;
    deleteLater();
}

bool Portway::StoreMessage(const QString& MsgDate, const QString& ServerIP, const QString& MsgID,
                           const QString& ContentType, const QString& FromAddress, const QString& FromName,
                           const QString& ToAddress, const QString& Subject, const QString& Body)
{
    // Non-delivery reports come with the null reverse path. Routed, they are
    // mail like any other (the rules make SMS of them); otherwise they are
    // taken and dropped, so that the reporting server does not try again.
    if (!routeNonDelivery_ && (FromAddress == QLatin1String("<>") || FromAddress.isEmpty())) {
        Write(5, QStringLiteral("A non-delivery report from host %1 to '%2' (\"%3\") was discarded, as "
                                "DiscardNonDelivery says.")
                     .arg(ServerIP, ToAddress, Subject));
        return true;
    }
    if (stopped_) {
        Write(4, QStringLiteral("The message from '%1' to '%2' was refused to the client for now: the mail gateway "
                                "is stopping.")
                     .arg(FromAddress, ToAddress));
        return false;
    }
    // Answered once the writer has committed it; the session reads on then.
    StoreAnswer later = smtp_->DeferStored();
    if (!later) {
        Write(3, QStringLiteral("The message from '%1' to '%2' was refused: the SMTP server gave no way to answer "
                                "it later.")
                     .arg(FromAddress, ToAddress));
        return false;
    }
    store_->Store(ReceivedMail{MsgDate, ServerIP, MsgID, ContentType, FromAddress, FromName, ToAddress, Subject, Body},
                  std::move(later.Answer), std::move(later.ReplyStored));
    return false;
}

} // namespace tessel
