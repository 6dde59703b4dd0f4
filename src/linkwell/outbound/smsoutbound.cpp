#include "linkwell/outbound/smsoutbound.h"

#include "linkwell/outbound/outcomewriter.h"

#include "carrow/telecom_nz.h"
#include "common/settings/reglib.h"
#include "handlink/smsmanager.h"
#include "linkwell/settings/phonesettings.h"
#include "platform/phoneadaptor/gammubackend.h"
#include "linkwell/core/connectormask.h"
#include "linkwell/core/logtext.h"
#include "linkwell/outbound/lookupcache.h"
#include "linkwell/outbound/prefixtable.h"
#include "platform/data/sqldataaccess.h"
#include "linkwell/settings/carriersettings.h"
#include "linkwell/settings/globalsettings.h"
#include "linkwell/settings/settingsfields.h"
#include "platform/rpc/classtable.h"
#include "platform/rpc/remoteobject.h"
#include "platform/rpc/rpcerrors.h"
#include "platform/rpc/serverprocess.h"
#include "platform/wake/wakeup.h"
#include "sendrel/sendrel.h"

#include <QCborArray>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <climits>
#include <utility>

namespace tessel::linkwell {

namespace {

// How soon a tick that came inside a nested wait comes back; sooner when a
// wake-up brought it.
constexpr int kNestedRetryMs = 1000;
constexpr int kWokenNestedRetryMs = 20;
// How often the queue is scanned while an earlier holder's claims wait for
// its grace to end.
constexpr int kOthersClaimsCheckMs = 5000;

std::atomic<int> stopsUnderWay{0};

// A driver ended while the modem had a text of it: until the modem has
// answered that send, a new driver finds it busy. One process, one thread.
struct EndedInSend {
    QDeadlineTimer until;
    QString ids;
};

EndedInSend& endedInSend()
{
    static EndedInSend ended;
    return ended;
}

// The driver's process took the link and made no object in time (or started
// and never listened): it answers nothing.
bool DriverAnswersNothing(const ComError& failure)
{
    return failure.number() == error::CannotCreateObject && failure.description().contains(QLatin1String(" in time"));
}

// The driver's process ended while it was being started for the service.
bool DriverDiedStarting(const ComError& failure)
{
    return failure.number() == error::CannotCreateObject
           && failure.description().contains(QLatin1String("ended before it accepted links"));
}

} // namespace

SMSOutbound::SMSOutbound(OutboundOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), mask_(ConnectorMask())
{
    if (!options_.dataHandlers)
        options_.dataHandlers = [] { return std::make_unique<DataHandler>(); };
    oQueueHandler = MakeDataHandler();
    logFlush_ = std::make_unique<LogFlush>(oQueueHandler->ConnectionString(), [this](const QString& failure) {
        Log(3, QStringLiteral("The outcomes recorded lately are not yet safe from a power cut: %1. The flush is "
                              "tried again")
                   .arg(failure));
    });
    if (!options_.lookupAccess)
        options_.lookupAccess = [] { return std::make_unique<SqlDataAccess>(); };
    lookups_ = std::make_unique<DataHandler>([this] {
        auto cache = std::make_unique<LookupCache>(options_.lookupAccess());
        lookupCache_ = cache.get();
        return cache;
    });
    pollTimer_.setSingleShot(true);
    modxCheckTimer_.setSingleShot(true);
    outcomeFlushTimer_.setSingleShot(true);
    // What is not written yet is held back from the scans and written again
    // before the next one.
    connect(&outcomeFlushTimer_, &QTimer::timeout, this, [this] { FlushOutcomes(); });
    connect(&pollTimer_, &QTimer::timeout, this, &SMSOutbound::OnPollTick);
    connect(&modxCheckTimer_, &QTimer::timeout, this, &SMSOutbound::CheckModemDriver);
}

SMSOutbound::~SMSOutbound()
{
    if (std::exchange(stopCounted_, false))
        --stopsUnderWay;
    pollTimer_.stop();
    modxCheckTimer_.stop();
    outcomeFlushTimer_.stop();
    // The writer finishes the commit it has before it goes; what it and the
    // others committed goes to disk before the half does.
    const bool unsettled = writer_ && writer_->Busy();
    writer_.reset();
    if (unsettled)
        logFlush_->Arm();
    logFlush_->FlushNow();
}

int SMSOutbound::PendingOutcomes() const
{
    return int(pending_.size() + (writer_ ? writer_->Size() : 0));
}

std::unique_ptr<DataHandler> SMSOutbound::MakeDataHandler()
{
    std::unique_ptr<DataHandler> handler = options_.dataHandlers();
    // Events of the data layer keep their own source inside ours.
    connect(handler.get(), &DataHandler::EventLog, this,
            [this](const QString& dateTime, int type, const QString& source, const QString& message) {
                RaiseLogAt(dateTime, type, QStringLiteral("Linkwell: (") + source + QLatin1Char(')'), message);
            });
    return handler;
}

// ---- GetConfig --------------------------------------------------------------------

bool SMSOutbound::GetConfig()
{
    try {
        registry_ = std::make_unique<RegLib>();
        std::unique_ptr<DataHandler> data = MakeDataHandler();
        const QString polling = data->ReadConfItem(settings::kCategory, QStringLiteral("G_PollingOut"),
                                                   QStringLiteral("45"));
        const std::optional<qint64> seconds = settings::WholeNumber(polling);
        if (!seconds)
            throw ComError(13, QStringLiteral("Linkwell"), QStringLiteral("Type mismatch"));
        G_PollingOut = qint32(*seconds);
        if (G_PollingOut < 15 || G_PollingOut > 60) {
            // An interval of 0 would never poll; a huge one would overflow the timer.
            Log(5, QStringLiteral("The stored polling interval '%1' is outside 15 to 60 seconds; 45 is used")
                       .arg(polling));
            G_PollingOut = 45;
        }
        const quint8 mask = mask_;
        if (!ReadCarrierSettings(*data, *registry_))
            return false;
        if (HasConnector(mask, connector::PhoneAdaptor) && !ChoosePhoneBackend(*data))
            return false;
        if (HasConnector(mask, connector::Modem) || HasConnector(mask, connector::PhoneAdaptor)) {
            settings::GlobalSettings global;
            global.Load(*data, *registry_);
            for (const QString& note : global.ApplyStoredRangeChecks())
                Log(5, note);
            IncludeSeqNums = global.IncludeSeqNums;
            ConvertCRLFs = qint16(global.ConvertCRLFs);
            CnvtCRLFTo = global.CnvtCRLFTo == settings::GlobalSettings::CarriageReturn ? QStringLiteral("\r")
                                                                                        : QStringLiteral("\n");
        }
        if (mask == 0) {
            Log(1, QStringLiteral("Unable to start service. No connectors enabled"));
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        LogOutboundError(failure);
        return false;
    }
}

bool SMSOutbound::ReadCarrierSettings(DataHandler& data, const RegLib& registry)
{
    const quint8 mask = mask_;
    auto notConfigured = [this](const char* name) {
        Log(5, QStringLiteral("No service settings found for ") + QLatin1String(name));
        return false;
    };
    auto logNotes = [this](const QStringList& notes) {
        for (const QString& note : notes)
            Log(5, note);
    };
    if (HasConnector(mask, connector::Mail)) {
        settings::MailCarrierSettings vf1;
        vf1.Load(data, registry);
        if (!vf1.Configured)
            return notConfigured("Vodafone SMTP Connector");
        logNotes(vf1.ApplyStoredRangeChecks());
        VF1_PortOut = qint32(settings::WholeNumber(vf1.PortOut).value_or(25));
        VF1_SMTPSrv = vf1.SMTPSrv;
        VF1_SMTPUserName = vf1.SMTPUserName;
        VF1_DomainName = vf1.DomainName;
    }
    if (HasConnector(mask, connector::SecondXml)) {
        settings::SecondXmlCarrierSettings vf2;
        vf2.Load(data, registry);
        if (!vf2.Configured)
            return notConfigured("Vodafone XML Connector");
        VF2_XMLSrv = vf2.XMLSrv;
        VF2_XMLUserName = vf2.XMLUserName;
        VF2_XMLPassword = vf2.XMLPassword;
    }
    if (HasConnector(mask, connector::Xml)) {
        settings::XmlCarrierSettings tc1;
        tc1.Load(data, registry);
        if (!tc1.Configured)
            return notConfigured("Telecom NZ XML Connector");
        logNotes(tc1.ApplyStoredRangeChecks());
        TC1_XMLSrv = tc1.XMLSrv;
        TC1_XMLUserName = tc1.XMLUserName;
        TC1_XMLPassword = tc1.XMLPassword;
        TC1_PartnerID = tc1.PartnerID;
        TC1_TemplatePath = tc1.TemplatePath;
    }
    return true;
}

bool SMSOutbound::ChoosePhoneBackend(DataHandler& data)
{
    phoneBackend_ = options_.phoneBackend;
    phoneRefusal_ = nullptr;
    if (phoneBackend_)
        return true;
    settings::PhoneAdaptorSettings phone;
    phone.Load(data);
    const QString problem = phone.Problem();
    if (!problem.isEmpty()) {
        // Nothing is sent where nobody configured a phone.
        Log(2, QStringLiteral("The phone-adaptor connector did not start: ") + problem);
        return false;
    }
    const std::shared_ptr<phoneadaptor::GammuBackend> library = phoneadaptor::GammuBackend::create(phone.LibrarySettings());
    phoneRefusal_ = [phone, backend = std::weak_ptr(library)] {
        const auto held = backend.lock();
        return held ? phone.RefusalText(held->refusedSetting()) : QString();
    };
    phoneBackend_ = library;
    return true;
}

// ---- StartService / StopService ----------------------------------------------------

bool SMSOutbound::StartService()
{
    const quint8 mask = mask_;
    // Until the modem's part has begun, a failure is the database's.
    startFailure_ = StartFailure::Database;
    try {
        if (options_.releaseAtStart && !ReleaseLeftInFlight())
            return false;
        startFailure_ = StartFailure::Other;
        if (HasConnector(mask, connector::Modem)) {
            startFailure_ = StartFailure::Modem;
            oConnector1 = CreateDriver();
            driverLost_ = false;
            connect(oConnector1.get(), &rpc::RemoteObject::eventRaised, this, &SMSOutbound::OnDriverEvent,
                    Qt::DirectConnection);
            // A driver that is killed while the service is idle is noticed at
            // once, not at the next send or the next check a minute later.
            connect(oConnector1.get(), &rpc::RemoteObject::linkClosed, this, &SMSOutbound::OnDriverLinkClosed,
                    Qt::QueuedConnection);
            if (!oConnector1->call(QStringLiteral("Init"), QCborArray{false}).toBool()) {
                oConnector1.reset();
                if (const EndedInSend& ended = endedInSend(); !ended.until.hasExpired()) {
                    // Not a missing modem: no advice to switch its connector off.
                    startFailure_ = StartFailure::Other;
                    Log(2, QStringLiteral("The modem is still busy with the send that the modem driver had under way "
                                          "when it was ended (message ID(s) %1); the transport service starts once "
                                          "the modem has answered it, on one of the Router's next checks")
                               .arg(ended.ids));
                }
                return false;
            }
            SendTimeOut = qint16(oConnector1->getProperty(QStringLiteral("SendTimeOut")).toInteger(20));
            RetryCount = qint16(oConnector1->getProperty(QStringLiteral("RetryCount")).toInteger(3));
            oConnector1->putProperty(QStringLiteral("LoggingMode"), LoggingMode);
            StartModxCheck();
            startFailure_ = StartFailure::Other;
        }
        if (HasConnector(mask, connector::PhoneAdaptor)) {
            oConnector2 = std::make_unique<handlink::SMSManager>(phoneBackend_);
            connect(oConnector2.get(), &handlink::SMSManager::EventLog, this,
                    [this](const QString& dateTime, qint32 type, const QString& source, const QString& message) {
                        RaiseLogAt(dateTime, type, source, message);
                    });
            if (!oConnector2->Connect()) {
                const QString refusal = phoneRefusal_ ? phoneRefusal_() : QString();
                if (!refusal.isEmpty())
                    RaiseLog(2, kOutboundStartSource, refusal);
                oConnector2.reset();
                return false;
            }
        }
        // The first poll comes at once: items that waited while the service
        // was down go out without a whole interval's delay.
        if (options_.pollAtStart)
            StartPolling();
        RaiseLog(6, kOutboundStartSource,
                 QStringLiteral("Polling interval set to %1 seconds").arg(G_PollingOut));
        RaiseLog(5, kOutboundStartSource, QStringLiteral("Service started"));
        startFailure_ = StartFailure::None;
        return true;
    } catch (const ComError& failure) {
        if (startFailure_ == StartFailure::Modem && oConnector1
            && (failure.number() == error::RemoteServerGone || failure.number() == rpc::rpcerror::RemoteCallFailed)) {
            // The driver's process went while it started: a lost driver, as
            // later, which ends the service for the Router to start it again.
            LogOutboundError(failure);
            startFailure_ = StartFailure::Other; // the loss is said: no advice about the connector
            CheckModemDriverNow();
            return false;
        }
        if (startFailure_ == StartFailure::Modem && !oConnector1 && DriverDiedStarting(failure)) {
            // Its process ended before it took the service: a lost driver too.
            LogOutboundError(failure);
            startFailure_ = StartFailure::Other;
            ReportDriverLost(failure.number());
            return false;
        }
        if (failure.number() == error::CannotCreateObject && HasConnector(mask, connector::PhoneAdaptor)) {
            RaiseLog(1, kOutboundStartSource,
                     QStringLiteral("Unable to initialise the Handlink Libray connector. Please make sure that the "
                                    "phone library can reach the phone (configuration row Linkwell, Hlnk_Backend "
                                    "and Hlnk_Device)"));
        } else {
            LogOutboundError(failure);
        }
        return false;
    } catch (const std::exception& failure) {
        LogOutboundError(failure);
        return false;
    }
}

std::unique_ptr<rpc::RemoteObject> SMSOutbound::CreateDriver()
{
    const QString className = QString::fromLatin1(rpc::classes::GSMManager);
    rpc::RemoteObject::Options remote;
    remote.callTimeoutMs = options_.driverCallTimeoutMs;
    remote.startTimeoutMs = options_.driverStartTimeoutMs;
    try {
        return rpc::RemoteObject::create(className, remote);
    } catch (const ComError& failure) {
        const QString pidFile = rpc::serverPidPath(rpc::programForClass(className));
        if (!DriverAnswersNothing(failure))
            throw;
        const pid_t earlier = rpc::provenHolder(pidFile);
        if (earlier == 0)
            throw;
        if (earlier < 0) {
            Log(2, QStringLiteral("The modem driver an earlier run left behind does not answer (%1). %2")
                       .arg(failure.description(), rpc::holderNotEndedText(pidFile)));
            startFailure_ = StartFailure::Other;
            throw;
        }
        Log(2, QStringLiteral("The modem driver an earlier run left behind (process %1) does not answer (%2); it is "
                              "being ended, and a new one is started")
                   .arg(earlier)
                   .arg(failure.description()));
        const rpc::EndResult ended = rpc::endServerProcess(pidFile, 1000);
        if (ended == rpc::EndResult::NotProven)
            Log(2, rpc::holderNotEndedText(pidFile));
        if (ended == rpc::EndResult::Failed || ended == rpc::EndResult::NotProven) {
            // Said above: the modem connector is not the cause.
            startFailure_ = StartFailure::Other;
            throw;
        }
    }
    return rpc::RemoteObject::create(className, remote);
}

void SMSOutbound::NoteDriverEndedInSend()
{
    if (withDriver_.isEmpty())
        return;
    QStringList ids = withDriver_.values();
    ids.sort();
    EndedInSend& ended = endedInSend();
    // The driver itself waits no longer for the network's answer.
    ended.until.setRemainingTime(options_.driverCallTimeoutMs);
    ended.ids = ids.join(QStringLiteral(", "));
}

bool SMSOutbound::ReleaseLeftInFlight()
{
    // Items a service that ended left in flight wait again: their outcome
    // was never recorded. A holder that lost the lock to this one may still
    // be sending them: they wait for its grace.
    if (!options_.takeoverGraceOver || options_.takeoverGraceOver())
        return oQueueHandler->ReleaseSMSItems(QStringLiteral("O"));
    const QStringList others = oQueueHandler->ClaimedSMSItems(QStringLiteral("O"));
    othersClaims_ = QSet<QString>(others.begin(), others.end());
    relistAtGraceEnd_ = true;
    ownClaimsInGrace_.clear();
    return true;
}

int SMSOutbound::StopsUnderWay()
{
    return stopsUnderWay.load();
}

bool SMSOutbound::StopService()
{
    if (!stopped_ && !std::exchange(stopCounted_, true))
        ++stopsUnderWay;
    stopping_ = true;
    AbortSending = true;
    StopPollTimer();
    if (polling_) {
        // The scan beneath may wait for the driver to take a message: shutting
        // the driver down under that call would lose the send's status.
        stopDue_ = true;
        return true;
    }
    if (!withDriver_.isEmpty()) {
        // The driver's shutdown waits for the send it has on the modem: from
        // the base loop, not under the caller, which goes on meanwhile (the
        // Router starts the other services).
        stopDue_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] { FinishStopNow(); },
            Qt::QueuedConnection);
        return true;
    }
    FinishStop();
    return true;
}

void SMSOutbound::FinishStopNow()
{
    if (!polling_ && std::exchange(stopDue_, false))
        FinishStop();
}

void SMSOutbound::FinishStop()
{
    if (stopped_)
        return;
    stopped_ = true;
    finishingStop_ = true;
    const QPointer<SMSOutbound> alive(this);
    const quint8 mask = mask_;
    auto recordOutcomes = [this] {
        outcomeFlushTimer_.stop();
        if (PendingOutcomes() > 0 && !FlushOutcomes())
            Log(3, QStringLiteral("The outcome of %1 sent message(s) could not be recorded before the stop; they "
                                  "may be sent again")
                       .arg(pending_.size()));
        logFlush_->FlushNow();
    };
    recordOutcomes();
    if (HasConnector(mask, connector::Modem) && oConnector1) {
        // The driver ends after its shutdown: no loss to report.
        disconnect(oConnector1.get(), &rpc::RemoteObject::linkClosed, this, nullptr);
        try {
            // A message the driver has on its modem is finished first, so
            // that its status is recorded and the next start never sends it
            // again: the driver is ended only when it outlasts its own send
            // window.
            const qint64 sendWaitMs = withDriver_.isEmpty() ? 0 : SendWindowMs();
            oConnector1->setCallTimeout(int(qMin<qint64>(INT_MAX, options_.driverShutdownTimeoutMs + sendWaitMs)));
            oConnector1->call(QStringLiteral("Shutdown"), QCborArray{false});
        } catch (const ComError& failure) {
            // A driver whose process is already gone needs no shutdown; one
            // that does not end is ended, so that the next start finds none.
            if (failure.number() == rpc::rpcerror::CallTimedOut) {
                Log(4, QStringLiteral("The GSM modem driver did not shut down in time; its process is ended"));
                // The statuses it did send are on record before it goes.
                if (alive)
                    recordOutcomes();
                if (alive && !withDriver_.isEmpty()) {
                    QStringList unknown = withDriver_.values();
                    unknown.sort();
                    Log(2, QStringLiteral("The outcome of message ID(s) %1, which the modem driver had taken, is "
                                          "unknown: they stay in flight, go back to the queue at the next start "
                                          "and may arrive twice")
                               .arg(unknown.join(QStringLiteral(", "))));
                }
                NoteDriverEndedInSend();
                const QString driverPidFile = rpc::serverPidPath(QStringLiteral("tessel-modemix"));
                if (rpc::endServerProcess(driverPidFile, 2000) == rpc::EndResult::NotProven)
                    Log(2, rpc::holderNotEndedText(driverPidFile));
            } else if (failure.number() != error::RemoteServerGone
                       && failure.number() != rpc::rpcerror::RemoteCallFailed) {
                LogOutboundError(failure);
            }
        }
        if (!alive)
            return;
        oConnector1.reset();
        StopModxCheck();
        // Send statuses that came during the shutdown.
        recordOutcomes();
    }
    if (HasConnector(mask, connector::PhoneAdaptor))
        oConnector2.reset();
    Log(5, QStringLiteral("Service stopped"));
    finishingStop_ = false;
    if (std::exchange(stopCounted_, false))
        --stopsUnderWay;
    emit Stopped();
}

// ---- Timers -----------------------------------------------------------------------

int SMSOutbound::PollIntervalMs() const
{
    return options_.pollIntervalMs > 0 ? options_.pollIntervalMs : int(options_.clock.ms(G_PollingOut));
}

void SMSOutbound::StartPollTimer()
{
    pollTimer_.start(PollIntervalMs());
}

void SMSOutbound::StartPolling()
{
    if (!stopping_)
        pollTimer_.start(0);
}

void SMSOutbound::Wake()
{
    // Only while polling: a stopped service takes no wake-ups.
    if (stopping_ || (!pollTimer_.isActive() && !polling_))
        return;
    woken_ = true;
    if (polling_)
        return; // the end of the scan opens the gathering window
    const int due = pollTimer_.isActive() ? pollTimer_.remainingTime() : -1;
    if (const int delay = wake::passDelayOnWake(due); delay != due)
        pollTimer_.start(delay);
}

int SMSOutbound::WokenScanDelayMs() const
{
    return qMin(wake::kGatherMs, PollIntervalMs());
}

void SMSOutbound::StopPollTimer()
{
    pollTimer_.stop();
}

void SMSOutbound::StartModxCheck()
{
    modxCheckTimer_.start(int(options_.clock.ms(60)));
}

void SMSOutbound::StopModxCheck()
{
    modxCheckTimer_.stop();
}

void SMSOutbound::OnPollTick()
{
    if (stopping_)
        return;
    // A scan runs only from the base event loop. A tick that comes while a
    // scan runs, or inside any other nested wait, comes back shortly: a
    // nested wait may be the answer to one of the driver's own events, and
    // while the driver waits for it its modem takes nothing, so a scan there
    // would find it busy for the whole retry window of every item.
    if (polling_ || QThread::currentThread()->loopLevel() > 1) {
        pollTimer_.start(qMin(woken_ && !polling_ ? kWokenNestedRetryMs : kNestedRetryMs, PollIntervalMs()));
        return;
    }
    StopPollTimer();
    woken_ = false;
    const QPointer<SMSOutbound> alive(this);
    PollOutQueue();
    if (!alive || stopping_)
        return;
    // More due items beyond the page just taken, or items stored while it
    // ran: the next scan at once, from the base loop.
    if (ScanContinues())
        pollTimer_.start(0);
    else if (woken_)
        pollTimer_.start(WokenScanDelayMs());
    else if (!othersClaims_.isEmpty() || relistAtGraceEnd_)
        // What an earlier holder left in flight goes back soon after its
        // grace, not a whole poll later.
        pollTimer_.start(qMin(kOthersClaimsCheckMs, PollIntervalMs()));
    else
        StartPollTimer();
}

void SMSOutbound::OnDriverLinkClosed()
{
    if (oConnector1 && !oConnector1->isConnected())
        CheckModemDriverNow();
}

void SMSOutbound::CheckModemDriver()
{
    StopModxCheck();
    if (modxCheckTicks_ < 5)
        ++modxCheckTicks_;
    if (modxCheckTicks_ < 5) {
        StartModxCheck();
        return;
    }
    if (CheckModemDriverNow())
        StartModxCheck();
}

// ---- Events -------------------------------------------------------------------------

void SMSOutbound::OnDriverEvent(const QString& name, QCborArray& args)
{
    if (name == QLatin1String("EventLog") && args.size() >= 4) {
        RaiseLogAt(args.at(0).toString(), qint32(args.at(1).toInteger()), args.at(2).toString(),
                   args.at(3).toString());
    } else if (name == QLatin1String("MessageStatus") && args.size() >= 10) {
        MessageStatus(args.at(0).toString(), args.at(1).toString(), args.at(2).toString(), args.at(3).toString(),
                      args.at(4).toString(), args.at(5).toString(), args.at(6).toString(), args.at(7).toString(),
                      args.at(8).toBool(), qint32(args.at(9).toInteger()));
    }
}

void SMSOutbound::RaiseLog(qint32 type, const QString& source, const QString& message)
{
    RaiseLogAt(NowText(), type, source.isEmpty() ? kOutboundSource : source, message);
}

void SMSOutbound::RaiseLogAt(const QString& dateTime, qint32 type, const QString& source, const QString& message)
{
    if (deferLogs_) {
        deferredLogs_.append({dateTime, QString::number(type), source, message});
        return;
    }
    emit EventLog(dateTime, type, source, message);
}

void SMSOutbound::LogOutboundError(const std::exception& failure)
{
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        Log(7, ErrorText(*com));
    else
        Log(7, ErrorText(failure));
}

} // namespace tessel::linkwell
