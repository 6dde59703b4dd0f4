#pragma once

#include <QList>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class HttpSink;

namespace tessel {
class DataHandler;
}

namespace tessel::modemsim {
class ModemSim;
}

// Both roads under load with every program in its own process, and SIGKILL
// of one program at a time in the middle of its work, each program started
// again after its kill. Used by the kill tests (a short table of cases) and
// by bench-soak (the long form, under the Router). Works in the installation of TESSEL_HOME
// and the database its settings name; the caller makes both.
namespace tessel::soak {

enum class Program { Gateway, RulesHost, Transport, ModemDriver, Router };

// The road's users in the database (mobile<n> with the number 4477009100<n>,
// user<n>@corp.example with the password "secret"; n < 3), every connector
// off; false with WHY when they cannot be written.
bool writeUsersAndConnectorsOff(DataHandler& data, QString& why);
// The mobiles' network to the XML carrier at the loopback HTTP server on
// PORT (its template in the installation's home), and the carrier on.
bool writeXmlCarrier(DataHandler& data, quint16 port, QString& why);
QString programName(Program program);

// The transport service's connectors: the mail road through the XML carrier
// to a loopback HTTP server, or both roads through the modem at once.
enum class Road { MailByCarrier, BothByModem };

struct Kill {
    enum class Trigger {
        Time,     // `ms` after the first message was taken
        LogLine,  // the `occurrence`th line holding `text` since the load began
        Database, // the count `sql` reaches `atLeast`
    };
    Program program = Program::Gateway;
    Trigger trigger = Trigger::Time;
    int ms = 0;
    QString text;
    int occurrence = 1;
    QString sql;
    qint64 atLeast = 1;

    QString describe() const;
};

struct Plan {
    Road road = Road::MailByCarrier;
    int mails = 0;  // users' e-mails into the SMTP server
    int sms = 0;    // SMS the modem receives (BothByModem only)
    int longEvery = 0; // every so many SMS is a three-part message; 0: none
    int smsPerLot = 5;
    int lotEveryMs = 50;
    // The Router starts the three services and starts them again when one
    // dies; a killed Router is started again at once, as the service manager
    // does. Otherwise each program is started on its own and again after its
    // kill.
    bool underRouter = false;
    QList<Kill> kills;       // in order; each waits for the one before
    int patienceMs = 120000; // for everything to arrive after the load
};

struct Report {
    QStringList problems; // empty: every check held
    QStringList notes;    // what happened: kills, in-flight counts, figures
    int mailsAccepted = 0;
    int mailsUnconfirmed = 0;
    int mailDeliveries = 0;
    int mailDuplicates = 0;
    int inFlightAtKills = 0;
    int smsStored = 0;
    double seconds = 0;
};

class SoakRun {
public:
    // DB: a connection to the installation's database for the checks.
    SoakRun(QSqlDatabase db, QString sourceDir, QString binDir);
    ~SoakRun();
    SoakRun(const SoakRun&) = delete;
    SoakRun& operator=(const SoakRun&) = delete;

    Report run(const Plan& plan);

private:
    struct Load;

    bool configure(Road road, QString& why);
    bool startProgram(Program program, QString& why);
    // BETWEEN runs while it waits for the services.
    bool startRouter(QString& why, const std::function<void()>& between = {});
    // Waits until the Router's output after FROM shows all three services started.
    bool waitForServices(qsizetype from, QString& why, const std::function<void()>& between = {});
    bool killUnderRouter(const Kill& kill, Load& load, Report& report);
    QByteArray transportReady() const;
    static QString routerOutputPath();
    void readRouterOutput();
    void endPrograms();
    bool kill(const Kill& kill, Load& load, Report& report);
    bool triggered(const Kill& kill, const Load& load);
    void pump(Load& load);
    QStringList inFlightTags();
    // Adds the items in flight now to those a kill may repeat.
    void noteInFlight(Load& load);
    void noteKill(Report& report, const QString& what, qint64 at, qint64 restartFrom, const Load& load);
    bool settled(const Load& load);
    void check(const Plan& plan, Load& load, Report& report);
    QList<QStringList> rows(const QString& sql);
    qint64 count(const QString& sql);
    QString logText() const;
    QStringList runTool(const QStringList& arguments, const QByteArray& input, QString& why);
    QStringList sentTags(QString& why);

    QSqlDatabase db_;
    QString sourceDir_;
    QString binDir_;
    std::unique_ptr<modemsim::ModemSim> sim_;
    std::unique_ptr<HttpSink> sink_;
    Road road_ = Road::MailByCarrier;
    quint16 smtpPort_ = 0;
    quint16 pop3Port_ = 0;
    QProcess gateway_;
    QProcess host_;
    QProcess transport_;
    QProcess router_;
    bool underRouter_ = false;
    qint64 routerOutputRead_ = 0;
    quint16 consolePort_ = 0;
    quint16 managerPort_ = 0;
    QByteArray transportOut_; // the transport service's lines (all of the Router's under the Router)
    int smsPerLot_ = 5;
    int lotEveryMs_ = 50;
};

} // namespace tessel::soak
