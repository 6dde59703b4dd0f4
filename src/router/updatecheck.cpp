/*
 * Fetches one short text from the update server over HTTPS and turns it into log events, window
 * lines and a stored date. A check runs from CheckForUpdates through an asynchronous request to
 * OnReplyFinished, which hands the text to ProcessReply and closes with EndCheck. reply_ marks the
 * request in flight; a later check replaces it, and a reply that is no longer the current one is
 * dropped. A one-minute timer counts up to a day and then asks for an automatic check, which the
 * stored settings may turn down.
 */
#include "router/updatecheck.h"

#include "common/crypto/cryptofunctions.h"
#include "common/crypto/cryptosettings.h"
#include "common/settings/reglib.h"
#include "platform/com/comerror.h"
#include "router/routersettings.h"
#include "router/version.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace tessel::router {

namespace {

const QString kSource = QStringLiteral("Software Check");
const QString kHead = QStringLiteral("<IUC>\r\n");
const QString kTail = QStringLiteral("</IUC>\r\n");
constexpr int kTimeoutMs = 45000;
// 1440 ticks of the 60000 ms timer make one day.
constexpr int kTicksPerDay = 24 * 60;

QString UpToDate()
{
    return QStringLiteral("Your current version of Tessel:Server is up to date.");
}

} // namespace

UpdateCheck::UpdateCheck(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this))
{
    // Text that is no number, or a negative one, leaves the default of 30. The interval is read
    // once, here, whereas IUC and IUCLast are read again for each check.
    bool ok = false;
    const int interval = ReadSetting(QStringLiteral("IUCInterval"), QString::number(interval_)).trimmed().toInt(&ok);
    if (ok && interval >= 0)
        interval_ = interval;
    cycle_.setInterval(60000);
    connect(&cycle_, &QTimer::timeout, this, [this] {
        // Starting the cycle checks nothing by itself, so the first automatic check comes after a
        // full day of ticks. Stopping the timer keeps the count, and a restart goes on from it.
        if (++cycleTicks_ < kTicksPerDay)
            return;
        cycleTicks_ = 0;
        CheckForUpdates(false, false, false);
    });
}

UpdateCheck::~UpdateCheck()
{
    if (reply_)
        reply_->abort();
}

void UpdateCheck::StartCheckCycle()
{
    cycle_.start();
}

void UpdateCheck::StopCheckCycle()
{
    cycle_.stop();
}

bool UpdateCheck::IsCheckDue(bool ForceCheck) const
{
    if (!ForceCheck && !AutomaticChecksOn(ReadSetting(QStringLiteral("IUC"), QString())))
        return false;
    const QString last = ReadSetting(QStringLiteral("IUCLast"), QString()).trimmed();
    if (last.isEmpty())
        return true;
    const QDateTime when = QDateTime::fromString(last, Qt::ISODate);
    // A value that is no date does not stop the checks: the next one writes a good one.
    if (!when.isValid())
        return true;
    // Calendar dates are compared, not hours, and the interval must be exceeded: with 30 and a
    // last check on 1 March, 31 March gives 30 and is not due, 1 April gives 31 and is.
    return when.date().daysTo(QDate::currentDate()) > interval_;
}

void UpdateCheck::CheckForUpdates(bool ManualMode, bool ForceCheck, bool Terminate)
{
    terminate_ = Terminate;
    // An interval of 0 is tested before ForceCheck is looked at, so it stops forced checks as
    // well; only manual ones pass.
    if (!ManualMode && interval_ == 0)
        return;
    // ForceCheck skips the IUC switch alone; the date of the last check still decides.
    if (!ManualMode && !IsCheckDue(ForceCheck))
        return;
    const QString address = ReadSetting(QStringLiteral("IUCAddress"), QString()).trimmed();
    // The version follows the address with nothing put between, so the setting must already end in
    // whatever separator the server expects.
    const QUrl url(address + VersionText());
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https")) {
        emit EventLog(NowText(), 4, kSource,
                      address.isEmpty() ? QStringLiteral("No update server is set (IUCAddress); the update check is skipped.")
                                        : QStringLiteral("The update server address \"%1\" is not an https address; the "
                                                         "update check is skipped.").arg(address));
        EndCheck();
        return;
    }
    // The old reply is disconnected before the abort, because abort makes it emit finished, and
    // that would run OnReplyFinished and end the check that is just starting.
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    QNetworkRequest request(url);
    // A stalled transfer is aborted by Qt after this time and arrives in OnReplyFinished as an
    // error, so a silent server cannot keep the check open.
    request.setTransferTimeout(kTimeoutMs);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString caFile = ReadSetting(QStringLiteral("IUCCAFile"), QString()).trimmed();
    if (!caFile.isEmpty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile);
        if (extra.isEmpty())
            emit EventLog(NowText(), 4, kSource, QStringLiteral("The CA file %1 holds no certificate.").arg(caFile));
        // These certificates join the system's default ones and apply to this request only.
        ssl.addCaCertificates(extra);
    }
    request.setSslConfiguration(ssl);
    emit UILog(QStringLiteral("Connecting to server...\r\n"));
    reply_ = network_->get(request);
    QNetworkReply* reply = reply_;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { OnReplyFinished(reply); });
}

void UpdateCheck::OnReplyFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != reply_)
        return;
    // Cleared before the outcome is handled, so that IsRequesting is already false when slots run
    // and one of them may start another check.
    reply_ = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        emit EventLog(NowText(), 6, kSource, QStringLiteral("The update check failed: %1").arg(reply->errorString()));
        ReportConnectProblem();
    } else {
        ProcessReply(QString::fromLatin1(reply->readAll()));
    }
    EndCheck();
}

void UpdateCheck::EndCheck()
{
    // Finished goes out before the deletion is requested, and deleteLater waits for the event
    // loop, so connected slots can still use the object.
    emit Finished();
    if (terminate_)
        deleteLater();
}

void UpdateCheck::ProcessReply(const QString& text)
{
    // A reply without the frame counts as a connection problem and leaves IUCLast alone, so the
    // check stays due.
    if (text.isEmpty() || !text.startsWith(kHead) || !text.endsWith(kTail) || text.size() < kHead.size() + kTail.size()) {
        ReportConnectProblem();
        return;
    }
    // Head and tail are 7 and 8 characters; a text of just those 15 has no body and means there is
    // nothing to report.
    if (text.size() < 16) {
        emit UILog(UpToDate());
        SaveLastCheck();
        return;
    }
    // 17 is the head's 7, the tail's 8 and the 2 characters before the tail, the length of a line
    // break. A text of 27 characters gives a body of 10.
    QString body = text.mid(7, text.size() - 17);
    if (!body.isEmpty()) {
        // The body is the text enciphered under the storage key as
        // hexadecimal; anything else is taken as it stands.
        static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]+$"));
        if (body.size() % 2 == 0 && hex.match(body).hasMatch()) {
            try {
                body = modCryptoFunctions::DecryptString(body, cryptosettings::StorageKey());
            } catch (const ComError& e) {
                emit EventLog(NowText(), 3, kSource, QStringLiteral("The storage key cannot be read: %1").arg(e.description()));
                // Left without SaveLastCheck, so the answer that could not be read is asked for
                // again.
                return;
            }
        }
        struct Tag {
            const char* name;
            int type;
        } tags[] = {{"ALERT:", 1}, {"WARNING:", 4}, {"INFO:", 6}};
        bool any = false;
        for (const Tag& tag : tags) {
            const QString value = GetAttribValue(body, QString::fromLatin1(tag.name));
            if (value.isEmpty())
                continue;
            any = true;
            emit EventLog(NowText(), tag.type, kSource, value);
        }
        if (!any)
            emit UILog(UpToDate());
    }
    SaveLastCheck();
}

void UpdateCheck::SaveLastCheck()
{
    RegLib().WriteRegValue(RegHive::LocalMachine, RootKey(), QStringLiteral("IUCLast"), RegValueType::String,
                           QDateTime::currentDateTime().toString(Qt::ISODate));
}

void UpdateCheck::ReportConnectProblem()
{
    emit UILog(QStringLiteral("There was a problem connecting to the server. Please check your network settings are "
                              "correct and that you are currently connected to the Internet.\r\n"));
    emit UILog(QStringLiteral("Note: The problem may be outside your domain. If this appears to be the case, please "
                              "try again later."));
}

QString UpdateCheck::GetAttribValue(const QString& Data, const QString& Attrib)
{
    const qsizetype at = Data.indexOf(Attrib, 0, Qt::CaseInsensitive);
    if (at < 0 || Attrib.isEmpty())
        return {};
    const qsizetype start = at + Attrib.size();
    qsizetype pos = start;
    qsizetype end = Data.size();
    while (true) {
        const qsizetype crlf = Data.indexOf(QStringLiteral("\r\n"), pos);
        if (crlf < 0)
            break;
        // CR LF TAB continues the value and stays in it: "INFO: a", CR LF, TAB, "b", CR LF gives
        // "a", CR LF, TAB, "b". Without a closing CR LF the value runs to the end of the data.
        if (crlf + 2 < Data.size() && Data.at(crlf + 2) == QLatin1Char('\t')) {
            pos = crlf + 3;
            continue;
        }
        end = crlf;
        break;
    }
    QString value = Data.mid(start, end - start);
    qsizetype lead = 0;
    while (lead < value.size() && value.at(lead) == QLatin1Char(' '))
        ++lead;
    return value.mid(lead);
}

} // namespace tessel::router
