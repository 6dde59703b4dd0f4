// Fills the event log view from 100,000 event-log rows and the queue monitor
// from 50,000 queue items on a fresh SQLite database, offscreen, and prints
// how long each refresh takes (query and list fill together).
//   scripts/bench monitor [EVENTS] [ITEMS]
#include "manager/directorystore.h"
#include "manager/monitor/eventfilterdialog.h"
#include "manager/monitor/logsview.h"
#include "manager/monitor/queuesview.h"
#include "platform/cli/programhelp.h"
#include "platform/data/procedurecatalogue.h"
#include "platform/data/schemascript.h"
#include "platform/data/sqldataaccess.h"
#include "platform/home/installhome.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace tessel;

// Messages go to stderr, which leaves stdout to the figures.
[[noreturn]] void die(const QString& message)
{
    std::fprintf(stderr, "bench-monitor: %s\n", qPrintable(message));
    std::exit(1);
}

// Prints the box to stderr and answers No at once: the run is offscreen, where a real box would
// wait for a click that nobody can give.
class SilentBoxes : public ui::MessageBoxes {
public:
    ui::BoxAnswer show(QWidget*, ui::BoxIcon, const QString& title, const QString& text, ui::BoxButtons) override
    {
        std::fprintf(stderr, "box: %s: %s\n", qPrintable(title), qPrintable(text));
        return ui::BoxAnswer::No;
    }
};

class NoDirectory : public manager::DirectoryStore {
public:
    QList<QStringList> users(int) override { return {}; }
    QList<QStringList> groups() override { return {}; }
    void deleteUser(const QString&) override {}
    void deleteGroup(const QString&) override {}
};

// The least a view needs from its shell: it reports a local, unconnected manager, and navigation
// does nothing. The boxes and the directory are members because they are handed out by reference,
// so the shell has to outlive the views built on it.
class BenchShell : public manager::ManagerShell {
public:
    bool isRemote() const override { return false; }
    bool isConnected() const override { return false; }
    void sendControlLine(const QString&, ui::ControlLinkClient::SendDone) override {}
    void navPrevNode() override {}
    void evalNodeClick(const QString&) override {}
    void selectNode(const QString&) override {}
    void updatePanelText() override {}
    void focusNavigator() override {}
    void toggleNavigator() override {}
    QString currentViewId() const override { return {}; }
    ui::MessageBoxes& boxes() override { return boxes_; }
    void openDialog(const QString&, const QVariantMap&) override {}
    manager::DirectoryStore& directory() override { return directory_; }

private:
    SilentBoxes boxes_;
    NoDirectory directory_;
};

// Fills both tables over a connection of its own. The tables must exist already, so the creation
// script runs first. A single transaction covers all rows; without it SQLite would commit each
// insert separately, and seeding would take far longer.
void seed(const QString& path, int events, int items)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
    db.setDatabaseName(path);
    if (!db.open())
        die(db.lastError().text());
    db.transaction();
    QSqlQuery event(db);
    event.prepare(QStringLiteral("INSERT INTO EventLog (EventDT, EventType, Source, Event) VALUES (?, ?, ?, ?)"));
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < events; ++i) {
        // Rows lie 30 seconds apart, so row 2880 falls exactly one day after the first, and
        // 100,000 rows span almost 35 days.
        event.addBindValue(start.addSecs(i * 30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Types run through 0 to 7 and sources through 0 to 19, so the pair repeats after 40 rows:
        // row 9 has type 1 and "Source 9".
        event.addBindValue(i % 8);
        event.addBindValue(QStringLiteral("Source %1").arg(i % 20));
        event.addBindValue(QStringLiteral("Event number %1 with a line of text as the services write it").arg(i));
        if (!event.exec())
            die(event.lastError().text());
    }
    QSqlQuery item(db);
    item.prepare(QStringLiteral("INSERT INTO SMSQueue (Created, MessageID, FromAddress, ToAddress, Body, Direction, "
                                "Status, Retries) VALUES ('2026-03-01 10:00:00', ?, 'frontdesk@example.org', "
                                "'+64211234567', 'Body', 'O', ?, ?)"));
    for (int i = 0; i < items; ++i) {
        // The index as 32 hex digits padded with zeros, which gives each item an ID of its own:
        // item 255 ends in "ff" after thirty zeros.
        item.addBindValue(QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
        // Each third item, starting with item 0, gets status 2 and 5 retries, the others 0 for
        // both. Of 50,000 items, 16,667 have status 2.
        item.addBindValue(i % 3 == 0 ? 2 : 0);
        item.addBindValue(i % 3 == 0 ? 5 : 0);
        if (!item.exec())
            die(item.lastError().text());
    }
    db.commit();
    db.close();
}

// Works for any view with a refresh() method, so the log and the queue view are timed in the same
// way. Nanoseconds are divided by 1e6 to keep fractions of a millisecond.
template <typename View>
double timedRefresh(View& view)
{
    QElapsedTimer timer;
    timer.start();
    view.refresh();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int answered = tessel::cli::AnswerHelpOrVersion(
        argc, argv,
        {"bench-monitor", "[EVENTS [ITEMS]]",
         "Fills the event log view from EVENTS rows (default 100000) and the queue monitor from ITEMS queue items\n"
         "(default 50000) of a throwaway SQLite database, offscreen, and prints how long each refresh takes."});
    if (answered >= 0)
        return answered;
    // Has to be set before the QApplication is constructed, as that is when Qt picks its platform
    // plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A missing argument takes its default; text that is not a number becomes 0 through atoi, and
    // no rows are seeded.
    const int events = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 50000;
    QTemporaryDir home;
    // Set before the database path is asked for, so that the file lands in the temporary home.
    qputenv("TESSEL_HOME", home.path().toUtf8());
    const QString path = home::databasePath();
    createSQLiteDatabase(path, creationScript(ConnectionTarget::Kind::SQLite));
    seed(path, events, items);

    BenchShell shell;
    {
        monitor::LogsView logs(shell);
        logs.setKind(1);
        // Each limit goes into the shared filter state first, and the dialog then loads it, before
        // the timed refresh. The row count printed is taken from the list itself, so it shows what
        // was really filled in.
        for (const char* count : {"5000", "32735"}) {
            monitor::LogFilters::instance().event.itemCount = QString::fromLatin1(count);
            logs.eventFilterDialog()->loadFromState();
            const double ms = timedRefresh(logs);
            std::printf("event log, %d rows stored, %s shown: %d rows in %.0f ms\n", events, count,
                        logs.list()->topLevelItemCount(), ms);
        }
    }
    {
        monitor::QueuesView queues(shell);
        queues.setKind(4);
        const double ms = timedRefresh(queues);
        std::printf("queue monitor, %d items: %d rows in %.0f ms\n", items, queues.list()->topLevelItemCount(), ms);
    }
    // The views are gone by now, as their blocks have ended, and the temporary home still exists:
    // connections to the file are closed before its directory is removed.
    SqlDataAccess::CloseCachedConnections();
    return 0;
}
