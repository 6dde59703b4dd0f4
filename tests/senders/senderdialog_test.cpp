// The sender windows over a real database (SQLite and PostgreSQL): what a
// send writes (the SMS item with its transaction-log entry, or the mail
// item), where the report goes, refusals that write nothing, the pick
// button and the windows opened by id as the Manager and the Console open
// them.
#include "common/data/datahandler.h"
#include "common/data/dbfixture.h"
#include "platform/home/installhome.h"
#include "platform/wake/wakeup.h"
#include "senders/registersenders.h"
#include "senders/senderdialog.h"
#include "ui/dialogregistry.h"
#include "ui/support/doubles.h"
#include "ui/support/guienv.h"

#include <QDialog>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

namespace tessel::test {
namespace {

using senders::Method;
using senders::SenderDialog;
using senders::SenderPickers;
using senders::SendContext;

// Written without a plus sign, the form in which both the queue and the log store it. Its first
// four digits match the prefix row that SetUp inserts.
const QString kSam = QStringLiteral("447700900001");
const QString kReportSam = QStringLiteral("Diagnostics message queued for delivery. Target address: 447700900001");

// A missing control, or one of another type, is reported and returned as null. Callers use the
// pointer straight away, so name and type must both match the window.
template <typename T = QLineEdit>
T* control(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// Stands where PROGRAM's wake-up socket would be and tells, without waiting,
// whether a notice came: notices are sent before the send returns.
class NoticeProbe {
public:
    // Needs the run directory to exist and the path to be free, since bind refuses a path that is
    // already there; hence the unlink just before it. Make the probe before the send, or the
    // notice has nowhere to arrive.
    explicit NoticeProbe(wake::Program program)
    {
        EXPECT_TRUE(QDir().mkpath(home::runDir()));
        // A datagram socket keeps each notice queued in the kernel until it is read, so no event
        // loop has to run between the send and the question.
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray path = wake::socketPath(program).toLocal8Bit();
        qstrncpy(address.sun_path, path.constData(), sizeof address.sun_path);
        ::unlink(path.constData());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << errno;
    }
    // Closing leaves the socket file on disk; the next probe on the same path removes it.
    ~NoticeProbe() { ::close(fd_); }
    // Empties the queue as it answers, so a second call tells only of notices that came after the
    // first.
    bool noticed()
    {
        char byte;
        bool any = false;
        // With MSG_DONTWAIT an empty queue gives -1 and ends the loop. An empty datagram gives 0
        // and still counts as a notice, and one byte of room is enough because the rest of a
        // longer datagram is dropped.
        while (::recv(fd_, &byte, 1, MSG_DONTWAIT) >= 0)
            any = true;
        return any;
    }

private:
    int fd_ = -1;
};

// The fields stand in the order of the report callback's arguments, and the lambdas fill them by
// position.
struct LogLine {
    QString dateTime;
    int type;
    QString source;
    QString text;
};

// Supplies the directory and network rows a send looks up. Refusals land in boxes instead of
// stopping the test at a real message box, and reports sent to the host land in logLines.
class SenderWindowTest : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        // The log entry takes its recipient name, Sam Field, from this row by way of the mobile
        // number.
        exec(QStringLiteral("INSERT INTO Users (UserID, UserName, DisplayName, Email, Mobile, UserType) "
                            "VALUES ('SSSS', 'sam', 'Sam Field', 'sam@corp.example', '%1', 1)")
                 .arg(kSam));
        exec(QStringLiteral("INSERT INTO Networks (NetworkID, NetworkName, Country) VALUES (10, 'Testnet', 'GB')"));
        // 4477 is the start of 447700900001, so a message to that number is logged under network
        // 10, Testnet.
        exec(QStringLiteral("INSERT INTO Prefixes (PrefixID, Prefix, NetworkID, LocalNetwork) "
                            "VALUES (10, '4477', 10, 1)"));
        setRootValue(QStringLiteral("DomainName"), QStringLiteral("gw.example"), QStringLiteral("Services\\Portway"));
    }

    // A context as the Manager gives it. With connected set the report goes to the callback,
    // otherwise into the EventLog table; remote marks the source of the entry. The callback writes
    // to the fixture, so a dialog must not outlive the test.
    SendContext manager(bool connected, bool remote = false)
    {
        return {{QStringLiteral("Manager"),
                 [this](const QString& dt, int type, const QString& source, const QString& text) {
                     logLines.append({dt, type, source, text});
                 }},
                connected, remote};
    }

    // Filling in the address also settles the method: one with an @ sign selects e-mail, as the
    // mail tests check.
    static void fill(SenderDialog& dialog, const QString& to, const QString& text)
    {
        control(&dialog, "txtTo")->setText(to);
        control<QPlainTextEdit>(&dialog, "txtMessage")->setPlainText(text);
    }

    // Both queues are added up, so 0 means that neither an SMS nor a mail was written.
    qint64 queued() { return rowCount(QStringLiteral("SMSQueue")) + rowCount(QStringLiteral("GWQueue")); }

    RecordingBoxes boxes;
    QList<LogLine> logLines;
};

TEST_P(SenderWindowTest, AnSmsIsQueuedWithItsLogEntryAndReportedInTheEventLog)
{
    setRootValue(QStringLiteral("SMSFooter"), QStringLiteral("Tessel"), QStringLiteral("Pallor\\BusObject_0\\Outbound"));
    SenderDialog dialog(true, manager(false), {}, boxes);
    // The plus sign is dropped on the way: the row and the log entry below both hold the bare
    // number.
    fill(dialog, QStringLiteral("+") + kSam, QStringLiteral("Hello"));
    // Taken in the SQLite run only, so the second database does not write the same picture again.
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmSendMessageU"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A send that worked empties the address box, whereas a refused one leaves it filled.
    EXPECT_TRUE(control(&dialog, "txtTo")->text().isEmpty());

    // The header lines come before the text, and the footer follows as a /smf: directive with no
    // line break between.
    const QString body = QStringLiteral("FRM:TesselServer\r\nRE:Diagnostics\r\nHello/smf:Tessel");
    ASSERT_EQ(rowCount(QStringLiteral("SMSQueue")), 1);
    const QString messageId = scalar(QStringLiteral("SELECT MessageID FROM SMSQueue")).toString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{32}$")).match(messageId).hasMatch()) << messageId.toStdString();
    // This list serves the query and also, split at comma and blank, the failure messages.
    // COALESCE has to stay last, since the comma inside it would shift the names of columns after
    // it.
    const QString columns = QStringLiteral("Source, Content, FromAddress, FromName, ToAddress, Body, Direction, Connector, "
                                           "COALESCE(Subject, '')");
    QSqlQuery row(direct());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT %1 FROM SMSQueue").arg(columns)) && row.next());
    // In the order of the columns above. The subject is empty here because an SMS carries it in
    // the body, as the RE: line; the log entry keeps it as a field.
    const QStringList expected{QStringLiteral("TesselServer"), QStringLiteral("Windows-1252"),
                               QStringLiteral("unattended@gw.example"), QStringLiteral("TesselServer"), kSam, body,
                               QStringLiteral("O"), QStringLiteral("0"), QString()};
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(row.value(i).toString(), expected[i]) << columns.split(QStringLiteral(", "))[i].toStdString();

    // The transaction-log entry, read back as the log views read it.
    DataHandler data;
    RecordSetPtr entry;
    // Found by the queue item's own id and direction, which shows that the two records share one
    // message id.
    ASSERT_TRUE(data.GetTransItem(messageId, QStringLiteral("O"), entry));
    EXPECT_EQ(text(entry, "ToName"), QStringLiteral("Sam Field"));
    EXPECT_EQ(text(entry, "ToAddress"), kSam);
    EXPECT_EQ(text(entry, "Subject"), QStringLiteral("Diagnostics"));
    EXPECT_EQ(text(entry, "Body"), body);
    EXPECT_EQ(text(entry, "Network"), QStringLiteral("Testnet"));
    EXPECT_EQ(text(entry, "Content"), QStringLiteral("Windows-1252"));
    EXPECT_EQ(text(entry, "FromAddress"), QStringLiteral("unattended@gw.example"));
    // 0 is the state at queueing. The acceptance test sees the same kind of entry reach 1 once the
    // SMS has left.
    EXPECT_EQ(text(entry, "Status"), QStringLiteral("0"));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM TransLog")).toInt(), 1);

    // Not connected: the report is an event-log entry, nothing goes to the host.
    EXPECT_TRUE(logLines.isEmpty());
    QSqlQuery event(direct());
    ASSERT_TRUE(event.exec(QStringLiteral("SELECT EventType, Source, Event FROM EventLog")) && event.next());
    EXPECT_EQ(event.value(0).toInt(), 5);
    // In the table the source carries a colon, while the host's callback receives the plain name.
    EXPECT_EQ(event.value(1).toString(), QStringLiteral("Manager:"));
    EXPECT_EQ(event.value(2).toString(), kReportSam);
    // A second row would mean that the send was reported twice.
    EXPECT_FALSE(event.next());
}

TEST_P(SenderWindowTest, ConnectedTheReportGoesToTheHostAlone)
{
    // The transport service is told at once; the mail gateway is not.
    int transportWoken = 0;
    int gatewayWoken = 0;
    wake::Listener transport(wake::Program::Transport);
    wake::Listener gateway(wake::Program::MailGateway);
    QString problem;
    // The listeners bind their sockets in this directory, so it has to be there before listen is
    // called.
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    ASSERT_TRUE(transport.listen(problem)) << problem.toStdString();
    ASSERT_TRUE(gateway.listen(problem)) << problem.toStdString();
    QObject::connect(&transport, &wake::Listener::woken, [&] { ++transportWoken; });
    QObject::connect(&gateway, &wake::Listener::woken, [&] { ++gatewayWoken; });
    SenderDialog dialog(true, manager(true), {}, boxes);
    fill(dialog, kSam, QStringLiteral("Hello"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty());
    // The signal arrives through the event loop, so it must be waited for. Asking about the
    // gateway only afterwards gives a stray notice the same time to show up.
    EXPECT_TRUE(waitUntil([&] { return transportWoken > 0; }));
    EXPECT_EQ(gatewayWoken, 0);
    ASSERT_EQ(logLines.size(), 1);
    EXPECT_EQ(logLines[0].type, 5);
    // No colon here, unlike the source stored in the EventLog table.
    EXPECT_EQ(logLines[0].source, QStringLiteral("Manager"));
    EXPECT_EQ(logLines[0].text, kReportSam);
    // An invalid result would mean that the host was given a time in another format.
    EXPECT_TRUE(QDateTime::fromString(logLines[0].dateTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid());
    // The report takes one route or the other, not both.
    EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 0);
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 1);
}

TEST_P(SenderWindowTest, AUnicodeMailIsQueuedWithoutALogEntry)
{
    setRootValue(QStringLiteral("EmailFooter"), QStringLiteral("The gateway"), QStringLiteral("Pallor\\BusObject_0\\Inbound"));
    SenderDialog dialog(true, manager(false, true), {}, boxes);
    dialog.hideUserListButton();
    // The u with umlaut and the sharp s exist in Windows-1252, but U+0100 does not, so this text
    // needs the Unicode option, which the window selects by itself.
    fill(dialog, QStringLiteral("bob@corp.example"), QStringLiteral("Gr\u00fc\u00dfe \u0100"));
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optSendMethod_1")->isChecked());
    EXPECT_TRUE(control<QRadioButton>(&dialog, "optContent_1")->isChecked());
    EXPECT_EQ(control<QLabel>(&dialog, "lblMethodTo")->text(), QStringLiteral("E-mail Address:"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 0);
    // Only SMS items get a transaction-log entry; a mail leaves the table empty.
    EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0);
    QSqlQuery row(direct());
    ASSERT_TRUE(row.exec(QStringLiteral("SELECT Subject, ToAddress, Content, Direction, FromAddress, DTReceived, "
                                        "Transport FROM GWQueue")) && row.next());
    EXPECT_EQ(row.value(0).toString(), QStringLiteral("Diagnostics"));
    EXPECT_EQ(row.value(1).toString(), QStringLiteral("bob@corp.example"));
    EXPECT_TRUE(row.value(2).toString().contains(QStringLiteral("utf-8"))) << row.value(2).toString().toStdString();
    EXPECT_EQ(row.value(3).toString(), QStringLiteral("O"));
    EXPECT_EQ(row.value(4).toString(), QStringLiteral("unattended@gw.example"));
    EXPECT_FALSE(row.value(5).toString().isEmpty());
    EXPECT_EQ(row.value(6).toInt(), 0);
    EXPECT_FALSE(row.next());
    // The remote mark follows the colon after two blanks, and the comparison is exact.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Source FROM EventLog")).toString(), QStringLiteral("Manager:  (Remote)"));
}

TEST_P(SenderWindowTest, AQueuedMailWakesTheMailGateway)
{
    int woken = 0;
    wake::Listener gateway(wake::Program::MailGateway);
    QString problem;
    ASSERT_TRUE(QDir().mkpath(home::runDir()));
    ASSERT_TRUE(gateway.listen(problem)) << problem.toStdString();
    QObject::connect(&gateway, &wake::Listener::woken, [&] { ++woken; });
    // The context is not connected, yet the notice is still sent: the connected flag decides where
    // the report goes, not whether the service is woken.
    SenderDialog dialog(true, manager(false), {}, boxes);
    fill(dialog, QStringLiteral("bob@corp.example"), QStringLiteral("Hello"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return woken > 0; }));
}

TEST_P(SenderWindowTest, APlainMailCarriesTheNoteAndTheFooter)
{
    setRootValue(QStringLiteral("EmailFooter"), QStringLiteral("The gateway"), QStringLiteral("Pallor\\BusObject_0\\Inbound"));
    SenderDialog dialog(false, manager(false), {}, boxes);
    // The plain window, chosen by the first argument, has no content choice to offer.
    EXPECT_EQ(dialog.findChild<QRadioButton*>(QStringLiteral("optContent_1")), nullptr);
    fill(dialog, QStringLiteral("bob@corp.example"), QStringLiteral("Test"));
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmSendMessage"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty());
    // The note is set off by a blank line and three dashes, and the footer is joined to it by a
    // single blank.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM GWQueue")).toString(),
              QStringLiteral("Test\r\n\r\n---\r\nNote: Please do not reply to this message since it has been sent "
                             "from an unattended mailbox. The gateway"));
}

// A message the queue did not take is reported not sent and wakes nobody;
// the same message taken wakes its service (the probe's own check).
TEST_P(SenderWindowTest, ARefusedQueueWriteKeepsTheWindowAndWritesNothing)
{
    // One row for each queue, with the service that reads it and a recipient that leads there.
    const struct {
        const char* table;
        QString to;
        wake::Program service;
    } cases[] = {{"SMSQueue", kSam, wake::Program::Transport},
                 {"GWQueue", QStringLiteral("bob@corp.example"), wake::Program::MailGateway}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        // Bound anew for each row and closed at its end, since the two rows watch different
        // services.
        NoticeProbe probe(c.service);
        boxes.shown.clear();
        // Renaming makes the insert fail while TransLog and EventLog stay writable, so an entry
        // wrongly left in either would show in the counts below.
        exec(QStringLiteral("ALTER TABLE %1 RENAME TO QueueGone").arg(QLatin1String(c.table)));
        SenderDialog dialog(true, manager(false), {}, boxes);
        fill(dialog, c.to, QStringLiteral("Hello"));
        dialog.clickSend();
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
        EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Unable to commit data"));
        EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Cannot send message due to a database error"));
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // Address and text stay in the window, and the second click further down sends them
        // without filling it again.
        EXPECT_EQ(control(&dialog, "txtTo")->text(), c.to);
        EXPECT_EQ(control<QPlainTextEdit>(&dialog, "txtMessage")->toPlainText(), QStringLiteral("Hello"));
        // The log entry must not outlive a failed queue write: both records are there or neither
        // is.
        EXPECT_EQ(rowCount(QStringLiteral("TransLog")), 0);
        EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 0);
        EXPECT_TRUE(logLines.isEmpty());
        EXPECT_FALSE(probe.noticed()) << "a service was woken for nothing";

        // The table has to be back under its name before the second click, which uses the same
        // window.
        exec(QStringLiteral("ALTER TABLE QueueGone RENAME TO %1").arg(QLatin1String(c.table)));
        boxes.shown.clear();
        dialog.clickSend();
        EXPECT_TRUE(boxes.shown.isEmpty());
        // This also gives the earlier negative answer its weight, as it shows that the probe does
        // hear a notice.
        EXPECT_TRUE(probe.noticed());
        // The successful send left rows behind. Unless they go, the zero counts of the next row
        // would fail.
        exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(c.table)));
        exec(QStringLiteral("DELETE FROM TransLog"));
        exec(QStringLiteral("DELETE FROM EventLog"));
    }
}

// A database that cannot be reached queues nothing: both windows say the
// message was not sent, stay open, and nothing reports it as queued.
TEST_P(SenderWindowTest, AMessageThatCannotBeQueuedIsReportedNotSent)
{
    writeDatabaseSetting(QStringLiteral("ConMethod"), QStringLiteral("0"));
    // SQLite can create a missing file but not a missing folder, so the database does not open.
    writeDatabaseSetting(QStringLiteral("ODBJETFile"), home().filePath(QStringLiteral("gone/none.db")));
    // Two windows and two recipients make four cases, each with a fresh dialog.
    for (const bool unicode : {false, true}) {
        for (const QString& to : {kSam, QStringLiteral("bob@corp.example")}) {
            SCOPED_TRACE((unicode ? "unicode window, " : "plain window, ") + to.toStdString());
            boxes.shown.clear();
            // Connected, so a false report of success would turn up in logLines, which needs no
            // database.
            SenderDialog dialog(unicode, manager(true), {}, boxes);
            fill(dialog, to, QStringLiteral("Hello"));
            dialog.clickSend();
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].title, QStringLiteral("Unable to commit data"));
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Cannot send message due to a database error"));
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(control(&dialog, "txtTo")->text(), to);
            EXPECT_TRUE(logLines.isEmpty()) << logLines.value(0).text.toStdString();
            if (isSQLite() && unicode && to == kSam)
                saveSnapshot(&dialog, QStringLiteral("frmSendMessageU_notQueued"));
        }
    }
}

// Each row is refused for a different reason, and the address decides the wording: without an @
// sign it is checked as a mobile number, with one as an e-mail address.
TEST_P(SenderWindowTest, BadInputWritesNothing)
{
    struct Case {
        const char* to;
        const char* text;
        const char* title; // "" for no box
        const char* message;
        const char* toAfter;
    };
    // The second row has a valid number but no text. It is refused without a box, hence the empty
    // title.
    const Case cases[] = {
        {"", "Hello", "Incomplete entry", "Please enter the recipient's mobile number.", ""},
        {"12345", "", "", "", "12345"},
        {"12a", "Hello", "SMS address field entry error", "Please enter numeric values only.", "12a"},
        {"bob@@corp.example", "Hello", "E-mail address field entry error", "Please enter a valid e-mail address.",
         "bob@@corp.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        boxes.shown.clear();
        SenderDialog dialog(true, manager(false), {}, boxes);
        fill(dialog, QString::fromLatin1(c.to), QString::fromLatin1(c.text));
        dialog.clickSend();
        if (*c.title) {
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].icon, ui::BoxIcon::Critical);
            EXPECT_EQ(boxes.shown[0].title, QString::fromLatin1(c.title));
            EXPECT_EQ(boxes.shown[0].text, QString::fromLatin1(c.message));
            // After the box the faulty address is selected, so typing replaces it. For the empty
            // address the selection is empty too.
            EXPECT_EQ(control(&dialog, "txtTo")->selectedText(), QString::fromLatin1(c.toAfter));
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
        }
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(control(&dialog, "txtTo")->text(), QString::fromLatin1(c.toAfter));
    }
    // Counted once after all the rows, since none of them may write.
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(rowCount(QStringLiteral("EventLog")), 0);
}

TEST_P(SenderWindowTest, ThePickListOfTheMethodFillsTheAddress)
{
    QStringList opened;
    // The optional gives the picker three kinds of answer: a number, an empty string and no value
    // at all.
    std::optional<QString> answer = kSam;
    // The first picker serves SMS and the second, left empty here, serves e-mail.
    SenderPickers pickers{[&](QWidget*) { opened << QStringLiteral("sms"); return answer; }, {}};
    SenderDialog dialog(true, manager(false), pickers, boxes);
    auto* list = control<QPushButton>(&dialog, "cmdUserList");
    EXPECT_TRUE(list->isEnabled());
    dialog.clickUserList();
    EXPECT_EQ(control(&dialog, "txtTo")->text(), kSam);
    // Closed with the close box: the address stays as it was.
    control(&dialog, "txtTo")->setText(QStringLiteral("999"));
    answer.reset();
    dialog.clickUserList();
    EXPECT_EQ(control(&dialog, "txtTo")->text(), kSam);
    // Cancelled: nothing is put in.
    control(&dialog, "txtTo")->setText(QStringLiteral("999"));
    answer = QString();
    dialog.clickUserList();
    EXPECT_EQ(control(&dialog, "txtTo")->text(), QStringLiteral("999"));
    // Three clicks so far, and each must have opened the list exactly once.
    EXPECT_EQ(opened.size(), 3);
    // No e-mail pick list was handed over: its button is disabled.
    control<QRadioButton>(&dialog, "optSendMethod_1")->click();
    // The button follows the chosen method, so it goes dead as soon as e-mail is selected.
    EXPECT_FALSE(list->isEnabled());
}

// Tab from the address to "..." and Enter: the chooser opens, as with
// Space, and Send's refusal does not come.
TEST_P(SenderWindowTest, EnterOnTheFocusedPickButtonOpensTheChooser)
{
    int opened = 0;
    SenderPickers pickers{[&](QWidget*) -> std::optional<QString> {
                              ++opened;
                              return kSam;
                          },
                          {}};
    SenderDialog dialog(true, manager(false), pickers, boxes);
    dialog.show();
    // Key events go to the focus widget, and there is none until the window is active.
    QApplication::setActiveWindow(&dialog);
    // The focus must have settled on the address first, because a single Tab from there has to
    // reach the pick button.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == control(&dialog, "txtTo"); }));
    pressKey(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), control<QPushButton>(&dialog, "cmdUserList"));
    saveSnapshot(&dialog, QStringLiteral("frmSendMessageU_pickfocused"));
    pressKey(Qt::Key_Return);
    EXPECT_EQ(opened, 1);
    // The window is still unfilled when Enter comes, so a Send triggered by mistake would have put
    // up the box about the missing number.
    EXPECT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    EXPECT_EQ(control(&dialog, "txtTo")->text(), kSam);
    EXPECT_TRUE(dialog.isVisible()) << "Enter on ... must not send";
    dialog.reject();
}

// The shared pick list, captioned for adding a number to a list, says here
// that it chooses the recipient.
TEST_P(SenderWindowTest, ThePickListSaysItChoosesTheRecipient)
{
    QString shownTitle;
    // Stands in for the real list under its object name and usual caption. The title is read after
    // show, because the sender changes it while the list is opening.
    SenderPickers pickers{[&](QWidget* parent) -> std::optional<QString> {
                              QDialog list(parent);
                              list.setObjectName(QStringLiteral("frmSMSUsers"));
                              list.setWindowTitle(QStringLiteral("Add Mobile Number"));
                              list.show();
                              shownTitle = list.windowTitle();
                              return kSam;
                          },
                          {}};
    SenderDialog dialog(true, manager(false), pickers, boxes);
    dialog.clickUserList();
    EXPECT_EQ(shownTitle, QStringLiteral("Choose the Recipient's Mobile Number"));
    // Other windows keep their captions once the list has closed.
    QDialog later;
    later.setObjectName(QStringLiteral("frmSMSUsers"));
    later.setWindowTitle(QStringLiteral("Add Mobile Number"));
    later.show();
    EXPECT_EQ(later.windowTitle(), QStringLiteral("Add Mobile Number"));
}

// The recipient chooser opens on a row, so that the keys start from one: the
// recipient already typed, or else the first.
TEST_P(SenderWindowTest, ThePickListOpensOnTheTypedRecipientOrTheFirst)
{
    QString current;
    // The picker never sets a current row itself, so whatever it finds after show was chosen by
    // the sender window.
    SenderPickers pickers{[&](QWidget* parent) -> std::optional<QString> {
                              QDialog list(parent);
                              list.setObjectName(QStringLiteral("frmSMSUsers"));
                              auto* rows = new QTreeWidget(&list);
                              rows->setColumnCount(2);
                              for (const char* number : {"447700900001", "447700900002"})
                                  new QTreeWidgetItem(rows, {QStringLiteral("name"), QLatin1String(number)});
                              list.show();
                              current = rows->currentItem() ? rows->currentItem()->text(1) : QStringLiteral("none");
                              // No value is returned, so the address box is still empty and the
                              // first row is the fallback.
                              return std::nullopt;
                          },
                          {}};
    SenderDialog dialog(true, manager(false), pickers, boxes);
    dialog.clickUserList();
    EXPECT_EQ(current, QStringLiteral("447700900001"));
    control(&dialog, "txtTo")->setText(QStringLiteral("447700900002"));
    dialog.clickUserList();
    EXPECT_EQ(current, QStringLiteral("447700900002"));
}

// Runs without a database and with an empty context, since nothing is sent.
TEST(SenderWindow, TypingStopsAtTheLimitButEditingGoesOn)
{
    RecordingBoxes boxes;
    SenderDialog dialog(false, {}, {}, boxes);
    auto* message = control<QPlainTextEdit>(&dialog, "txtMessage");
    // 160 less the header "FRM:TesselServer", "RE:Diagnostics" and their line ends.
    const int limit = 126;
    // The header takes 18 + 16 = 34 characters, which leaves 126. Starting from 125, the y fills
    // the last place and the count drops to 0.
    message->setPlainText(QString(limit - 1, QLatin1Char('x')));
    message->moveCursor(QTextCursor::End);
    QTest::keyClick(message, Qt::Key_Y);
    EXPECT_EQ(control<QLabel>(&dialog, "lblCharacterCount")->text(), QStringLiteral("0"));
    // At the limit a typed character is dropped wherever the cursor stands.
    message->moveCursor(QTextCursor::Start);
    // The text is full, so the z is refused and the y stays at the end.
    QTest::keyClick(message, Qt::Key_Z);
    EXPECT_EQ(message->toPlainText(), QString(limit - 1, QLatin1Char('x')) + QLatin1Char('y'));
    message->moveCursor(QTextCursor::End);
    // Backspace still works at the limit. It takes the y away and frees one place, which the z
    // then fills.
    QTest::keyClick(message, Qt::Key_Backspace);
    QTest::keyClick(message, Qt::Key_Z);
    EXPECT_EQ(message->toPlainText(), QString(limit - 1, QLatin1Char('x')) + QLatin1Char('z'));
    // A longer paste is cut to the limit.
    message->setPlainText(QString(200, QLatin1Char('p')));
    // Of the 200 characters set, the last 74 are cut. The limit therefore also holds for text that
    // does not come from the keyboard.
    EXPECT_EQ(message->toPlainText().size(), limit);
}

// The count says what fits with the header and the footer a send adds: a
// text typed to the count is queued whole, the header before it and the
// footer directive after it, and nothing of it is cut.
TEST_P(SenderWindowTest, ATextTypedToTheCountIsQueuedWhole)
{
    // The footer counts against the space in the window, so it is stored before the dialog is
    // made.
    setRootValue(QStringLiteral("SMSFooter"), QStringLiteral("Tessel"), QStringLiteral("Pallor\\BusObject_0\\Outbound"));
    SenderDialog dialog(true, manager(false), {}, boxes);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto* to = control(&dialog, "txtTo");
    // Typed as key events, so the text passes through the same limit as a user's typing. This
    // needs the window to be active.
    typeByKeys(to, kSam);
    auto* message = control<QPlainTextEdit>(&dialog, "txtMessage");
    const QString typed = QStringLiteral("0123456789").repeated(12);
    // 130 characters are typed: 120 digits and ten letters. With room for 115, the last five
    // digits and all the letters are dropped.
    typeByKeys(message, typed + QStringLiteral("abcdefghij"));
    const QString shown = message->toPlainText();
    EXPECT_EQ(shown.size(), 115) << "160 less the header (34) and the directive /smf:Tessel (11)";
    EXPECT_EQ(control<QLabel>(&dialog, "lblCharacterCount")->text(), QStringLiteral("0"));
    if (isSQLite())
        saveSnapshot(&dialog, QStringLiteral("frmSendMessageU_full"));
    dialog.clickSend();
    ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.value(0).text.toStdString();
    // 34 + 115 + 11 = 160, so header, text and directive fill one message exactly.
    EXPECT_EQ(scalar(QStringLiteral("SELECT Body FROM SMSQueue")).toString(),
              QStringLiteral("FRM:TesselServer\r\nRE:Diagnostics\r\n") + shown + QStringLiteral("/smf:Tessel"));
}

// The host opens a sender by id with its public values; this one answers
// as the Console does and closes it after a send.
TEST_P(SenderWindowTest, TheConsoleOpensTheSenderByIdInItsColours)
{
    QList<LogLine> consoleLines;
    // Sets the name and the callback for windows opened by id, in place of the context that the
    // other tests pass to the constructor.
    senders::registerSenders({QStringLiteral("Console"),
                              [&](const QString& dt, int type, const QString& source, const QString& text) {
                                  consoleLines.append({dt, type, source, text});
                              }});
    QString seen;
    QString style;
    // Opening by id does not return until the modal window has closed, so the work on the window
    // has to be queued beforehand.
    QTimer::singleShot(0, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window)
            return;
        seen = window->objectName();
        style = control(window, "txtTo")->styleSheet();
        auto* dialog = qobject_cast<SenderDialog*>(window);
        fill(*dialog, kSam, QStringLiteral("From the Console"));
        // The click is queued once more, so it runs after this callback has returned. With the
        // dialog as context the timer is dropped if the dialog goes first.
        QTimer::singleShot(0, dialog, [dialog] { dialog->clickSend(); });
    });
    // The two values are handed over by name. The first sends the report to the callback, the
    // second gives the fields the Console's green.
    ui::DialogRegistry::instance().open(QStringLiteral("frmSendMessageU"), nullptr,
                                        {{QStringLiteral("bIsConnected"), true}, {QStringLiteral("bConsoleColours"), true}});
    EXPECT_EQ(seen, QStringLiteral("frmSendMessageU"));
    // The colour is read from the address box's own style sheet, which was copied while the window
    // was still open.
    EXPECT_TRUE(style.contains(QStringLiteral("rgb(0, 192, 0)"))) << style.toStdString();
    ASSERT_EQ(consoleLines.size(), 1);
    EXPECT_EQ(consoleLines[0].source, QStringLiteral("Console"));
    EXPECT_EQ(rowCount(QStringLiteral("SMSQueue")), 1);
    if (isSQLite()) {
        // Not connected, the Console's own source in the event log.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<SenderDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            fill(*dialog, kSam, QStringLiteral("Again"));
            saveSnapshot(dialog, QStringLiteral("frmSendMessage-console"));
            QTimer::singleShot(0, dialog, [dialog] { dialog->clickSend(); });
        });
        // The plain window this time, and not connected, so the report must go to the table
        // instead of the callback.
        ui::DialogRegistry::instance().open(QStringLiteral("frmSendMessage"), nullptr,
                                            {{QStringLiteral("bIsConnected"), false},
                                             {QStringLiteral("bConsoleColours"), true}});
        // The first send was connected and wrote no event-log row, so the row read here comes from
        // the second.
        EXPECT_EQ(scalar(QStringLiteral("SELECT Source FROM EventLog")).toString(), QStringLiteral("Console:"));
    }
}

// TEST_P only describes the tests; this line supplies the databases, so each of them runs once on
// either. The plain TEST about typing is not part of it.
TESSEL_ON_BOTH_DATABASES(SenderWindowTest);

} // namespace
} // namespace tessel::test
