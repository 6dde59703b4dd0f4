// Both roads with the mail as real clients write and read it: users' MIME
// mail from python's smtplib becomes SMS text through the real gateway and
// rules host; SMS become mail that a strict reader (python's email package,
// strict policy) collects over POP3 and that an upstream server (aiosmtpd)
// receives from the gateway's relay, under each body setting of the gateway.
#include "common/text/utils.h"
#include "drawbox/serverhandler/loopclient.h"
#include "roads/roadfixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tessel::test {
namespace {

QString U(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// SMS texts as phones send them: other scripts, lone LFs, lines that mean
// something to SMTP, POP3 and mbox readers, a line longer than a mail line
// may be, blanks at line ends.
struct SmsText {
    const char* name;
    QString content; // the SMS item's character-set marker
    QString text;
};

const QList<SmsText>& SmsTexts()
{
    static const QList<SmsText> texts = {
        {"unicode", QStringLiteral("Unicode"),
         U("\u041f\u0440\u0438\u0432\u0435\u0442 \U0001F44B \u2013 caf\u00e9\n.\nFrom the start\n..\n. dot")},
        {"single-byte", QStringLiteral("Windows-1252"), U("Price 5\u20ac \u00a3 & 'quoted'\r\n.\r\nFrom here")},
        {"long line", QStringLiteral("Windows-1252"), QStringLiteral("word ").repeated(250) + QStringLiteral("end")},
        {"blanks at line ends", QStringLiteral("Windows-1252"), QStringLiteral("two blanks  \nand one \nend")},
    };
    return texts;
}

// What a reader gets back of an SMS text: CR LF line ends, and for
// iso-8859-1 mail the euro sign as "EUR".
QString MailText(const QString& text, bool latin1)
{
    QString mail = modUtils::CanonicalLineEnds(text);
    if (latin1)
        mail.replace(QChar(0x20AC), QStringLiteral("EUR"));
    return mail;
}

class MimeRoadsTest : public RoadTest {
protected:
    void SetUp() override
    {
        RoadTest::SetUp();
        if (HasFatalFailure())
            return;
        SetInbound(QStringLiteral("SubjectHeader"), U("SMS f\u00fcr dich"));
        SetInbound(QStringLiteral("EmailFooter"), QString());
    }

    void SmsToBob(const SmsText& sms)
    {
        ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                       modUtils::CreateGUIDString(), sms.content, kSam, QString(), QString(),
                                       QString(), QStringLiteral("bob@corp.example ") + sms.text,
                                       QStringLiteral("I")));
    }

    // The mail, read strictly, as strictmail.py reports it.
    QJsonArray Strict(const QStringList& args)
    {
        const ProcessResult run = RunProcess(
            pythonProgram(), QStringList{sourceDir() + QStringLiteral("/tests/roads/strictmail.py")} + args);
        EXPECT_TRUE(run.finished && run.exitCode == 0) << run.err.toStdString();
        return QJsonDocument::fromJson(run.out).array();
    }

    static QString Body(const QJsonObject& mail)
    {
        QString body = mail[QStringLiteral("body")].toString();
        if (body.endsWith(QStringLiteral("\r\n")))
            body.chop(2); // the line end that closes the message
        return body;
    }

    void ExpectTexts(const QJsonArray& mail, bool latin1, const char* road)
    {
        SCOPED_TRACE(road);
        ASSERT_EQ(mail.size(), SmsTexts().size());
        for (qsizetype i = 0; i < mail.size(); ++i) {
            const QJsonObject m = mail[i].toObject();
            SCOPED_TRACE(SmsTexts()[i].name);
            EXPECT_EQ(m[QStringLiteral("problems")].toArray(), QJsonArray()) << QJsonDocument(m).toJson().toStdString();
            EXPECT_EQ(Body(m), MailText(SmsTexts()[i].text, latin1 && SmsTexts()[i].content != QLatin1String("Unicode")));
            EXPECT_EQ(m[QStringLiteral("subject")].toString(), U("SMS f\u00fcr dich"));
            EXPECT_TRUE(m[QStringLiteral("from")].toString().contains(QStringLiteral("<sam@corp.example>")))
                << m[QStringLiteral("from")].toString().toStdString();
        }
    }
};

// The gateway's body settings: ContentType (0 Windows-1252, 1 iso-8859-1,
// 2 utf-8) and ContTransEncoding (0 none, 1 quoted-printable, 2 base64).
TEST_P(MimeRoadsTest, SmsBecomeMailThatStrictReadersTakeUnchanged)
{
    struct Setting {
        const char* contentType;
        const char* encoding;
    };
    const Setting settings[] = {{"0", "0"}, {"1", "0"}, {"2", "0"}, {"0", "1"}, {"2", "2"}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(std::string("ContentType ") + setting.contentType + ", ContTransEncoding " + setting.encoding);
        Portway(QStringLiteral("ContentType"), QLatin1String(setting.contentType));
        Portway(QStringLiteral("ContTransEncoding"), QLatin1String(setting.encoding));
        for (const SmsText& sms : SmsTexts())
            SmsToBob(sms);
        RulesPass();
        ASSERT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), SmsTexts().size());
        const bool latin1 = QLatin1String(setting.contentType) == QLatin1String("1");

        StartGateway();
        ExpectTexts(Strict({QStringLiteral("pop3"), QString::number(pop3Port), QStringLiteral("bob"),
                            QStringLiteral("secret")}),
                    latin1, "POP3");
        StopGateway();
        ASSERT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0) << "collected and deleted";

        // The same mail relayed upstream.
        for (const SmsText& sms : SmsTexts())
            SmsToBob(sms);
        RulesPass();
        QFile::remove(upstream.Received());
        if (!upstream.Running())
            StartUpstream();
        RelayPass(SmsTexts().size());
        ASSERT_FALSE(HasFatalFailure());
        ExpectTexts(Strict({QStringLiteral("jsonl"), upstream.Received()}), latin1, "SMTP");
        ASSERT_EQ(Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'O'")), 0);
    }
}

TEST_P(MimeRoadsTest, AReplyKeepsItsSubjectInAnyScript)
{
    QString cost;
    ASSERT_TRUE(data->WriteTransLog(QStringLiteral("2026-12-14 09:00:00"), QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"),
                                    QStringLiteral("Unicode"), QStringLiteral("alice@corp.example"),
                                    U("Al\u00efce D\u00e9sk"), kSam, QStringLiteral("Sam Mobile"),
                                    U("Gr\u00fc\u00dfe \u2013 \u4e2d\u6587"), U("Mittag?"), QStringLiteral("O"),
                                    QStringLiteral("Unknown Network"), cost, QStringLiteral("0"), QStringLiteral("0")));
    ASSERT_TRUE(data->WriteSMSItem(QStringLiteral("2026-12-14 10:00:00"), QStringLiteral("Modem 1"),
                                   modUtils::CreateGUIDString(), QStringLiteral("Windows-1252"), kSam, QString(),
                                   QStringLiteral("AAAABBBBCCCCDDDDAAAABBBBCCCCDDDD"), QString(), U("Ja, gern."),
                                   QStringLiteral("I")));
    RulesPass();
    StartUpstream();
    RelayPass(1);
    ASSERT_FALSE(HasFatalFailure());
    const QJsonArray mail = Strict({QStringLiteral("jsonl"), upstream.Received()});
    ASSERT_EQ(mail.size(), 1);
    const QJsonObject m = mail[0].toObject();
    EXPECT_EQ(m[QStringLiteral("problems")].toArray(), QJsonArray()) << QJsonDocument(m).toJson().toStdString();
    EXPECT_EQ(m[QStringLiteral("subject")].toString(), U("RE: Gr\u00fc\u00dfe \u2013 \u4e2d\u6587"));
    EXPECT_TRUE(m[QStringLiteral("to")].toString().contains(QStringLiteral("alice@corp.example")));
    const QString body = Body(m);
    EXPECT_TRUE(body.startsWith(U("Ja, gern.\r\n\r\n-----Original Message-----"))) << body.toStdString();
    EXPECT_TRUE(body.contains(U("Subject: RE: Gr\u00fc\u00dfe \u2013 \u4e2d\u6587"))) << body.toStdString();
}

// A user's MIME mail from python's email package through the real gateway
// and rules host: the SMS text is the plain part, decoded, and goes out as
// Unicode when its text needs it.
TEST_P(MimeRoadsTest, MimeMailFromSmtplibBecomesSmsText)
{
    StartGateway();
    const QString script = QStringLiteral(R"(
import smtplib, sys
from email.message import EmailMessage
m = EmailMessage()
m["From"] = "Alice Desk <alice@corp.example>"
m["To"] = "447700900001@gw.example"
m["Subject"] = "\u041f\u0440\u0438\u0432\u0435\u0442 \u2013 Gr\u00fc\u00dfe"
m.set_content("Line one\n.\nFrom line three \u20ac\n", cte="quoted-printable")
m.add_alternative("<p>html</p>\n", subtype="html")
m.add_attachment(b"%PDF-1.4" * 50, maintype="application", subtype="pdf", filename="a.pdf")
import email.policy
with smtplib.SMTP("127.0.0.1", int(sys.argv[1]), timeout=30) as s:
    s.sendmail("alice@corp.example", ["447700900001@gw.example"], m.as_bytes(policy=email.policy.SMTP))
)");
    const ProcessResult sent = RunProcess(pythonProgram(), {QStringLiteral("-c"), script, QString::number(smtpPort)});
    ASSERT_TRUE(sent.finished && sent.exitCode == 0) << sent.err.toStdString();
    ASSERT_TRUE(SpinUntil([&] { return Count(QStringLiteral("GWQueue"), QStringLiteral("Direction = 'I'")) == 1; }));
    RulesPass();
    const auto sms = SmsItems();
    ASSERT_EQ(sms.size(), 1);
    EXPECT_EQ(sms[0]["content"].toString(), QStringLiteral("Unicode"));
    EXPECT_EQ(sms[0]["body"].toString(),
              U("FRM:Alice Desk\r\nRE:\u041f\u0440\u0438\u0432\u0435\u0442 \u2013 Gr\u00fc\u00dfe\r\n"
                "Line one\r\n.\r\nFrom line three \u20ac/smf:Tessel"));
}

INSTANTIATE_TEST_SUITE_P(Db, MimeRoadsTest, ::testing::Values(TESSEL_MIME_BACKEND),
                         [](const ::testing::TestParamInfo<Backend>& info) { return backendName(info.param); });

} // namespace
} // namespace tessel::test
