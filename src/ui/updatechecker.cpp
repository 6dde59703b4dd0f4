/*
 * Asks an update server for notices and reports the result through signals. CheckForUpdates()
 * decides whether a check is due and starts the request; a timer then drives onPoll(), which hands
 * the answer, or an empty one on error or timeout, to finish(). Each started check that is
 * answered, fails or times out ends in finish(), which also serves the checks that end before a
 * request is made. The pointer reply_ marks a check as running, so a second call does not start
 * another request.
 */
#include "ui/updatechecker.h"

#include "ui/product.h"
#include "ui/settingsread.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace tessel::ui {

namespace {

const QByteArray kOpen = QByteArrayLiteral("<IUC>\r\n");
const QByteArray kClose = QByteArrayLiteral("</IUC>\r\n");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

} // namespace

QList<UpdateNotice> parseUpdateAnswer(const QByteArray& answer, bool* framed)
{
    *framed = answer.startsWith(kOpen) && answer.endsWith(kClose) && answer.size() >= kOpen.size() + kClose.size();
    QList<UpdateNotice> notices;
    if (!*framed)
        return notices;
    const QByteArray body = answer.mid(kOpen.size(), answer.size() - kOpen.size() - kClose.size());
    // No tag is the start of another, so a line gives at most one notice; lines without a tag are
    // dropped. "ALERT: New build" becomes type 1 with the text "New build".
    static const std::pair<const char*, int> tags[] = {{"ALERT:", 1}, {"WARNING:", 4}, {"INFO:", 6}};
    for (const QByteArray& raw : body.split('\n')) {
        // Splitting at the line feed leaves the carriage return on the line; trimming removes it.
        const QByteArray line = raw.trimmed();
        for (const auto& [tag, type] : tags)
            if (line.startsWith(tag))
                notices.append({type, QString::fromUtf8(line.mid(qstrlen(tag))).trimmed()});
    }
    return notices;
}

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent)
{
    poll_.setInterval(1000);
    connect(&poll_, &QTimer::timeout, this, &UpdateChecker::onPoll);
}

UpdateChecker::~UpdateChecker()
{
    if (reply_)
        reply_->abort();
}

void UpdateChecker::CheckForUpdates(bool ManualMode, bool ForceCheck, bool Terminate)
{
    // Set before the running test, so a call made during a check still decides whether the checker
    // deletes itself at the end.
    terminate_ = Terminate;
    if (isChecking())
        return;
    if (!ManualMode && !ForceCheck) {
        bool ok = false;
        const int days = readRootText(QStringLiteral("IUCInterval"), QStringLiteral("30")).toInt(&ok);
        const QDateTime last =
            QDateTime::fromString(readRootText(QStringLiteral("IUCLast"), QString()), kDateFormat);
        // With an interval of 30 and a last check 10 days ago, the check is skipped. An interval
        // that is no number counts as 30, and a missing or unreadable last time lets the check go
        // ahead.
        if (last.isValid() && last.addDays(ok ? days : 30) > QDateTime::currentDateTime()) {
            // Emits finished() before CheckForUpdates() returns, so listeners must be connected
            // before the call.
            finish(nullptr);
            return;
        }
    }
    emit UILog(QStringLiteral("Connecting to server...\r\n"));
    const QString server = readRootText(QStringLiteral("IUCServer"), QString());
    // The version is appended with nothing in between, so the setting has to end with any
    // separator the address needs.
    const QUrl url(server + programVersion());
    if (server.isEmpty() || !url.isValid()) {
        reportProblem();
        finish(nullptr);
        return;
    }
    if (!network_)
        network_ = new QNetworkAccessManager(this);
    reply_ = network_->get(QNetworkRequest(url));
    polls_ = 0;
    poll_.start();
}

void UpdateChecker::onPoll()
{
    if (!reply_) {
        poll_.stop();
        return;
    }
    ++polls_;
    if (reply_->isFinished()) {
        // A network error becomes an empty answer, which is not framed and so ends in the problem
        // report.
        const QByteArray answer = reply_->error() == QNetworkReply::NoError ? reply_->readAll() : QByteArray();
        finish(&answer);
        return;
    }
    if (polls_ > kMaxPolls) {
        const QByteArray none;
        finish(&none);
    }
}

void UpdateChecker::reportProblem()
{
    emit UILog(QStringLiteral("There was a problem connecting to the server. Please check your network settings are "
                              "correct and that you are currently connected to the Internet.\r\n"));
    emit UILog(QStringLiteral(
        "Note: The problem may be outside your domain. If this appears to be the case, please try again later."));
}

// A null answer means there is nothing to judge: no notice, no problem text and no new IUCLast,
// but finished() and self-deletion still follow.
void UpdateChecker::finish(const QByteArray* answer)
{
    poll_.stop();
    if (reply_) {
        reply_->abort();
        reply_->deleteLater();
        // Cleared before the signals below, so their receivers already see isChecking() as false.
        reply_ = nullptr;
    }
    if (answer) {
        bool framed = false;
        const QList<UpdateNotice> notices = parseUpdateAnswer(*answer, &framed);
        if (!framed) {
            reportProblem();
        } else {
            if (notices.isEmpty())
                emit UILog(QStringLiteral("Your current version of ") + productName() + QStringLiteral(" is up to date."));
            const QString now = QDateTime::currentDateTime().toString(kDateFormat);
            for (const UpdateNotice& notice : notices)
                emit EventLog(now, notice.messageType, QStringLiteral("Software Check"), notice.text);
            // Stored only after a framed answer, so a failed check does not delay the next
            // automatic one.
            writeRootText(QStringLiteral("IUCLast"), now);
        }
    }
    emit finished();
    // Deletion is deferred because the signal or timer call that led here may still be using this
    // object.
    if (terminate_)
        deleteLater();
}

} // namespace tessel::ui
