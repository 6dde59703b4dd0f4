// The directory editors and the diagnostic senders with the programs as they
// run in an installation: the mail gateway (tessel-portway), the rules host
// (tessel-arbiter), the transport service with its modem driver and the
// modem simulator on a pseudo-terminal. The windows are driven offscreen and
// write the same database the programs read.
//  - a gateway user made in the user editor collects its mail over POP3 with
//    curl;
//  - an SMS user made in the user editor may send: its SMS becomes that mail,
//    while a number the directory does not know is refused;
//  - a group made in the group editor, with a broadcast alias: one mail
//    (swaks) to the alias leaves as one SMS per member;
//  - the diagnostic sender queues a test SMS, with its transaction-log entry,
//    that leaves through the modem, and a test mail that reaches the POP3
//    mail drop.
#include "drawbox/serverhandler/loopclient.h"
#include "manager/directory/groupdialog.h"
#include "manager/directory/membershipdialog.h"
#include "manager/directory/userdialog.h"
#include "modemroadfixture.h"
#include "senders/senderdialog.h"
#include "ui/support/doubles.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

const QString kSid = QStringLiteral("447700900005");
const QString kErin = QStringLiteral("erin@corp.example");

void setText(QWidget* dialog, const char* name, const QString& text)
{
    auto* box = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    ASSERT_NE(box, nullptr) << name;
    box->setText(text);
}

class SenderRoads : public ModemRoadTest {
protected:
    void SetUp() override
    {
        ModemRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        // Only the directory's SMS users may send.
        SetInbound(QStringLiteral("AuthSMSUsers"), QStringLiteral("1"));
    }

    void ExpectNoBoxes()
    {
        ASSERT_TRUE(boxes.shown.isEmpty()) << boxes.shown.first().title.toStdString() << ": "
                                           << boxes.shown.first().text.toStdString();
    }

    void MakeUsersInTheEditor()
    {
        directory::UserDialog gateway(boxes);
        gateway.refreshForm(0, 0);
        setText(&gateway, "txtUserName", QStringLiteral("erin"));
        setText(&gateway, "txtDisplayName", QStringLiteral("Erin Desk"));
        setText(&gateway, "txtEmail", kErin);
        setText(&gateway, "txtLogonName", QStringLiteral("erin"));
        setText(&gateway, "txtPassword1", QStringLiteral("s3cret"));
        setText(&gateway, "txtPassword2", QStringLiteral("s3cret"));
        gateway.clickOk();
        ASSERT_NO_FATAL_FAILURE(ExpectNoBoxes());

        directory::UserDialog sms(boxes);
        sms.refreshForm(0, 1);
        setText(&sms, "txtUserName", QStringLiteral("sid"));
        setText(&sms, "txtDisplayName", QStringLiteral("Sid Mobile"));
        setText(&sms, "txtEmail", QStringLiteral("sid@corp.example"));
        setText(&sms, "txtMobile", kSid);
        sms.clickOk();
        ASSERT_NO_FATAL_FAILURE(ExpectNoBoxes());
    }

    // The group Crew with the broadcast alias "crew", and every SMS user
    // (Sam and Sid) picked in the membership editor.
    void MakeGroupInTheEditor()
    {
        directory::GroupDialog group(boxes);
        group.refreshForm(0);
        setText(&group, "txtGroupName", QStringLiteral("Crew"));
        setText(&group, "txtAlias", QStringLiteral("crew"));
        group.findChild<QCheckBox*>(QStringLiteral("chkAllowBroadcast"))->setChecked(true);
        group.clickOk();
        ASSERT_NO_FATAL_FAILURE(ExpectNoBoxes());

        directory::MembershipDialog members(1, group.model().groupId(), boxes);
        auto* candidates = members.findChild<QTreeWidget*>(QStringLiteral("lstView1"));
        ASSERT_EQ(candidates->topLevelItemCount(), 2);
        while (candidates->topLevelItemCount() > 0)
            members.addSelected();
        members.clickOk();
        ASSERT_NO_FATAL_FAILURE(ExpectNoBoxes());
    }

    void SendDiagnostics(const QString& to, const QString& text)
    {
        senders::SenderDialog dialog(true, {{QStringLiteral("Manager"), {}}, false, false}, {}, boxes);
        setText(&dialog, "txtTo", to);
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("txtMessage"))->setPlainText(text);
        dialog.clickSend();
        ASSERT_NO_FATAL_FAILURE(ExpectNoBoxes());
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }

    void MailTheCrew()
    {
        const ProcessResult sent = RunProcess(
            QStringLiteral("swaks"),
            {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
             QString::number(smtpPort), QStringLiteral("--from"), QStringLiteral("alice@corp.example"),
             QStringLiteral("--to"), QStringLiteral("crew@gw.example"), QStringLiteral("--header"),
             QStringLiteral("Subject: Rota"), QStringLiteral("--body"), QStringLiteral("Night shift")});
        ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.out.toStdString() << sent.err.toStdString();
    }

    ProcessResult Curl(const QString& path)
    {
        return RunProcess(QStringLiteral("curl"),
                          {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                           QStringLiteral("--user"), QStringLiteral("erin:s3cret"),
                           QStringLiteral("pop3://127.0.0.1:%1/%2").arg(pop3Port).arg(path)});
    }

    // Erin's mail as curl collects it: the first message of the drop, one
    // session each, until the drop is empty (the gateway deletes what a
    // session retrieved).
    QStringList CollectErinsMail()
    {
        QStringList mails;
        for (int session = 0; session < 5; ++session) {
            const ProcessResult listed = Curl(QString());
            EXPECT_TRUE(listed.finished && listed.exitCode == 0) << listed.err.toStdString();
            if (!listed.finished || listed.exitCode != 0 || listed.out.trimmed().isEmpty())
                break;
            const ProcessResult mail = Curl(QStringLiteral("1"));
            EXPECT_TRUE(mail.finished && mail.exitCode == 0) << mail.err.toStdString();
            mails.append(QString::fromUtf8(mail.out));
        }
        return mails;
    }

    RecordingBoxes boxes;
};

TEST_P(SenderRoads, EditorUsersGroupAndDiagnosticsTravelTheRoads)
{
    ASSERT_NO_FATAL_FAILURE(MakeUsersInTheEditor());
    ASSERT_NO_FATAL_FAILURE(MakeGroupInTheEditor());

    // The test SMS and the test mail, queued by the sender with their records.
    ASSERT_NO_FATAL_FAILURE(SendDiagnostics(kSam, QStringLiteral("Gateway check")));
    ASSERT_NO_FATAL_FAILURE(SendDiagnostics(kErin, QStringLiteral("Mailbox check")));
    const QString diagnosticLog = QStringLiteral("Direction = 'O' AND FromAddress = 'unattended@gw.example' AND "
                                                 "Subject = 'Diagnostics' AND ToName = 'Sam Mobile' AND ToAddress = '%1'")
                                      .arg(kSam);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), diagnosticLog + QStringLiteral(" AND Status = 0")), 1);
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND Subject = 'Diagnostics' AND "
                                                              "ToAddress = '%1'").arg(kErin)),
              1);
    EXPECT_EQ(Count(QStringLiteral("TransLog"), QStringLiteral("ToAddress = '%1'").arg(kErin)), 0);
    EXPECT_EQ(Count(QStringLiteral("EventLog"), QStringLiteral("Source = 'Manager:' AND Event LIKE "
                                                               "'Diagnostics message queued for delivery.%'")),
              2);

    // The mail to the crew's alias becomes SMS for Sam and Sid.
    StartGateway();
    StartHost();
    MailTheCrew();
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("SMSQueue"),
                                             QStringLiteral("Direction = 'O' AND FromAddress = 'alice@corp.example'")) > 0; },
                          kPatienceMs))
        << Diagnostics();
    StartTransport();
    const QList<QJsonObject> sent = WaitForSentSms(3);
    ASSERT_EQ(sent.size(), 3);
    QStringList crew;
    int diagnostics = 0;
    const QRegularExpression diagnosticText(
        QStringLiteral("^FRM:TesselServer\\r?\\nRE:Diagnostics\\r?\\nGateway checkTessel$"));
    for (const QJsonObject& sms : sent) {
        const QString destination = sms[QStringLiteral("destination")].toString();
        const QString text = sms[QStringLiteral("text")].toString();
        if (diagnosticText.match(text).hasMatch()) {
            ++diagnostics;
            EXPECT_TRUE(destination.endsWith(kSam)) << destination.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("Night shift"))) << QJsonDocument(sms).toJson().toStdString();
            crew.append(destination.right(kSam.size()));
        }
    }
    EXPECT_EQ(diagnostics, 1);
    crew.sort();
    EXPECT_EQ(crew, (QStringList{kSam, kSid}));
    ASSERT_TRUE(WaitForCount(QStringLiteral("SMSQueue"), QStringLiteral("Direction = 'O'"), 0)) << Diagnostics();
    EXPECT_TRUE(WaitForCount(QStringLiteral("TransLog"), diagnosticLog + QStringLiteral(" AND Status = 1"), 1))
        << Diagnostics();

    // Sid may send; a number the directory does not know may not.
    Deliver(QStringLiteral("erin@corp.example Hello Erin"), kSid);
    Deliver(QStringLiteral("erin@corp.example Let me in"), QStringLiteral("447700900099"));
    ASSERT_TRUE(WaitForCount(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O' AND ToAddress = '%1'").arg(kErin),
                             2))
        << Diagnostics();
    ASSERT_TRUE(WaitForCount(QStringLiteral("TransLog"),
                             QStringLiteral("Direction = 'I' AND Status = 21 AND FromAddress = '447700900099'"), 1))
        << Diagnostics();

    // Erin logs on over POP3 and collects both mails.
    const QStringList mails = CollectErinsMail();
    ASSERT_EQ(mails.size(), 2) << mails.join(QStringLiteral("\n=====\n")).toStdString();
    const QString test = mails.filter(QStringLiteral("Subject: Diagnostics")).value(0);
    EXPECT_TRUE(test.contains(QStringLiteral("Mailbox check"))) << mails.join(QStringLiteral("\n=====\n")).toStdString();
    EXPECT_TRUE(test.contains(QStringLiteral("Note: Please do not reply to this message"))) << test.toStdString();
    const QString fromSid = mails.filter(QStringLiteral("Hello Erin")).value(0);
    EXPECT_TRUE(fromSid.contains(QStringLiteral("sid@corp.example"))) << mails.join(QStringLiteral("\n=====\n")).toStdString();
    EXPECT_FALSE(mails.join(QString()).contains(QStringLiteral("Let me in")));
    EXPECT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("ToAddress = '%1'").arg(kErin)), 0);
    // A wrong password collects nothing.
    const ProcessResult refused = RunProcess(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--user"), QStringLiteral("erin:S3cret"),
                                 QStringLiteral("pop3://127.0.0.1:%1/").arg(pop3Port)});
    EXPECT_TRUE(refused.finished && refused.exitCode != 0) << refused.out.toStdString();
}

TESSEL_ON_BOTH_DATABASES(SenderRoads);

} // namespace
} // namespace tessel::test
