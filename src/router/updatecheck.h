#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

namespace tessel::router {

// Whether the stored IUC value turns the automatic checks on: only "1" does,
// an absent value does not. The settings window shows the same.
inline bool AutomaticChecksOn(const QString& iuc) { return iuc.trimmed() == QLatin1String("1"); }

// Asks the update server whether the running version is current and passes
// on what it answers: alerts, warnings and notes as EventLog events (source
// "Software Check"), progress and outcome as UILog lines. HTTPS only, with
// the server's certificate verified. Settings under the product's root key:
// IUC ("1" turns automatic checks on; off when absent), IUCInterval (whole
// days between automatic checks, default 30, 0 turns them off), IUCLast (the
// last completed check, ISO date and time), IUCAddress (the https address;
// the version is appended) and IUCCAFile (a file of further trusted CA
// certificates, for a private server).
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    explicit UpdateCheck(QObject* parent = nullptr);
    ~UpdateCheck() override;

    // MANUALMODE checks regardless of settings and dates; FORCECHECK ignores
    // IUC; TERMINATE deletes the object once the check has ended.
    void CheckForUpdates(bool ManualMode, bool ForceCheck = false, bool Terminate = false);
    // A check is considered once a day while the cycle runs.
    void StartCheckCycle();
    void StopCheckCycle();

    // Handles one reply text as the server sent it.
    void ProcessReply(const QString& reply);

    // The value of the first ATTRIB tag in DATA (case-insensitive): the text
    // after it up to a CR LF not followed by TAB, leading blanks dropped.
    static QString GetAttribValue(const QString& Data, const QString& Attrib);

    bool IsCheckDue(bool ForceCheck) const;
    bool IsRequesting() const { return reply_ != nullptr; }

signals:
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);
    void UILog(QString Text);
    void Finished();

private:
    void OnReplyFinished(QNetworkReply* reply);
    void ReportConnectProblem();
    void SaveLastCheck();
    void EndCheck();

    QNetworkAccessManager* network_ = nullptr;
    QPointer<QNetworkReply> reply_;
    QTimer cycle_;
    int cycleTicks_ = 0;
    int interval_ = 30;
    bool terminate_ = false;
};

} // namespace tessel::router
