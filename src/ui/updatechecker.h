#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QNetworkReply>

class QNetworkAccessManager;


// The update check: one HTTP GET to the update server (the setting
// IUCServer, with the program's version appended), polled once a second
// for at most 45 polls; the answer is a text framed by "<IUC>" and "</IUC>"
// lines whose ALERT:, WARNING: and INFO: lines are notices.
namespace tessel::ui {

struct UpdateNotice {
    int messageType; // 1 alert, 4 warning, 6 information
    QString text;
};

// The notices of a framed answer; `framed` false when the answer is not one.
QList<UpdateNotice> parseUpdateAnswer(const QByteArray& answer, bool* framed);

class UpdateChecker : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxPolls = 45;

    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    void setPollInterval(int milliseconds) { poll_.setInterval(milliseconds); }
    bool isChecking() const { return reply_ != nullptr; }

    // ManualMode starts at once; otherwise only when IUCInterval days have
    // passed since IUCLast, or with ForceCheck. With Terminate the checker
    // deletes itself when the check has ended.
    void CheckForUpdates(bool ManualMode, bool ForceCheck = false, bool Terminate = false);

signals:
    void UILog(QString Message);
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);
    void finished();

private:
    void onPoll();
    void finish(const QByteArray* answer);
    void reportProblem();

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer poll_;
    int polls_ = 0;
    bool terminate_ = false;
};

} // namespace tessel::ui
