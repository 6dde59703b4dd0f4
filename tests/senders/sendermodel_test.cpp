// The sender's rules without a window or a database: limits, the switch to
// Unicode, the method that follows the address, the checks of Send and the
// texts a send writes.
#include "senders/diagnosticsend.h"
#include "senders/sendermodel.h"

#include <gtest/gtest.h>

namespace tessel::senders {
namespace {

const QChar kAboveLatin1(0x0100);
// A plain SMS text: 160 less the 34 characters of "FRM:TesselServer", "RE:Diagnostics" and their line ends.
constexpr int kPlainRoom = 126;

TEST(SenderModel, LimitsFollowMethodAndContent)
{
    SenderModel model(true);
    EXPECT_EQ(model.charLimit(), kPlainRoom);
    model.setMessage(QString(200, QLatin1Char('x')));
    EXPECT_EQ(model.message().size(), kPlainRoom);
    EXPECT_EQ(model.charactersLeft(), 0);
    EXPECT_FALSE(model.acceptsTypedCharacter());
    model.setMethod(Method::Email);
    EXPECT_EQ(model.charLimit(), kEmailLimit);
    EXPECT_EQ(model.charactersLeft(), 255 - kPlainRoom);
    EXPECT_EQ(model.addressCaption(), QStringLiteral("E-mail Address:"));
    EXPECT_EQ(model.addressTip(), QStringLiteral("Target user's e-mail address"));
    model.setContent(Content::Unicode, {});
    EXPECT_EQ(model.charLimit(), kEmailLimit);
    // Back to SMS with Unicode: the text is cut to 42.
    model.setMethod(Method::Sms);
    EXPECT_EQ(model.charLimit(), kSmsUnicodeLimit);
    EXPECT_EQ(model.message().size(), 42);
    EXPECT_EQ(model.addressCaption(), QStringLiteral("SMS Address:"));
}

TEST(SenderModel, ACharacterAboveLatin1SelectsUnicodeAndIsCutAgain)
{
    SenderModel model(true);
    model.setMessage(QString(100, QLatin1Char('a')));
    model.setMessage(model.message() + kAboveLatin1);
    EXPECT_EQ(model.content(), Content::Unicode);
    EXPECT_EQ(model.message(), QString(42, QLatin1Char('a')));
    // The cut text no longer holds the character; the choice stays.
    EXPECT_FALSE(model.unicodeContent());

    // A pasted text turns Unicode by a character beyond the limit, too; one
    // from the upper half of the plane counts as well.
    SenderModel pasted(true);
    pasted.setMessage(QString(150, QLatin1Char('b')) + QChar(0x8123));
    EXPECT_EQ(pasted.content(), Content::Unicode);
    EXPECT_EQ(pasted.message().size(), 42);

    // Latin-1 letters stay plain text.
    SenderModel latin(true);
    latin.setMessage(QStringLiteral("caf\u00e9 \u00ff"));
    EXPECT_EQ(latin.content(), Content::Plain);
}

TEST(SenderModel, PlainTextAgainIsConfirmedFirst)
{
    SenderModel model(true);
    model.setMessage(QStringLiteral("x") + kAboveLatin1);
    ASSERT_TRUE(model.unicodeContent());
    int asked = 0;
    model.setContent(Content::Plain, [&] { ++asked; return false; });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(model.content(), Content::Unicode);
    model.setContent(Content::Plain, [&] { ++asked; return true; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(model.content(), Content::Plain);
    EXPECT_EQ(model.charLimit(), kPlainRoom);
    // The next edit finds the character again.
    model.setMessage(model.message() + QLatin1Char('y'));
    EXPECT_EQ(model.content(), Content::Unicode);

    // Without such a character nobody is asked.
    SenderModel plain(true);
    plain.setContent(Content::Unicode, {});
    plain.setContent(Content::Plain, [&] { ++asked; return false; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(plain.content(), Content::Plain);
}

TEST(SenderModel, ThePlainTwinNeverTurnsUnicode)
{
    SenderModel model(false);
    model.setMessage(QString(140, kAboveLatin1));
    EXPECT_EQ(model.content(), Content::Plain);
    EXPECT_EQ(model.message().size(), kPlainRoom);
    model.setContent(Content::Unicode, {});
    EXPECT_EQ(model.charLimit(), kPlainRoom);
}

TEST(SenderModel, TheMethodFollowsTheAddress)
{
    struct Case {
        const char* start; // method before: "sms" or "mail"
        const char* address;
        Method after;
    };
    const Case cases[] = {
        {"sms", "bob@example.org", Method::Email},
        {"sms", "bob@", Method::Email},
        {"mail", "12345", Method::Sms},
        {"mail", "abc", Method::Email},
        {"sms", "abc", Method::Sms},
        {"mail", "+447700900001", Method::Sms},
        {"mail", "", Method::Email},
    };
    for (const Case& c : cases) {
        SenderModel model(true);
        model.setMethod(QLatin1String(c.start) == QLatin1String("sms") ? Method::Sms : Method::Email);
        model.setAddress(QString::fromLatin1(c.address));
        EXPECT_EQ(model.method(), c.after) << c.start << " then " << c.address;
    }
}

TEST(SenderModel, SendChecksAndCleansTheAddress)
{
    struct Case {
        const char* address;
        const char* message;
        SendCheck check;
        const char* cleaned;
    };
    const Case cases[] = {
        {"", "hello", SendCheck::FocusAddress, ""},
        {"12345", "", SendCheck::FocusMessage, "12345"},
        {"+12345", "hello", SendCheck::Send, "12345"},
        {"+-5", "hello", SendCheck::Send, "5"},
        {"--5", "hello", SendCheck::Send, "-5"},
        {"0", "hello", SendCheck::Send, "0"},
        {"12a", "hello", SendCheck::NotNumeric, "12a"},
        {"+44 7700", "hello", SendCheck::NotNumeric, "44 7700"},
        {"bob@example.org", "hello", SendCheck::Send, "bob@example.org"},
        {"+bob@example.org", "hello", SendCheck::Send, "bob@example.org"},
        {"bob@@example.org", "hello", SendCheck::BadEmail, "bob@@example.org"},
        {"<bob@example.org", "hello", SendCheck::BadEmail, "<bob@example.org"},
    };
    for (const Case& c : cases) {
        SenderModel model(true);
        model.setAddress(QString::fromLatin1(c.address));
        model.setMessage(QString::fromLatin1(c.message));
        EXPECT_EQ(model.checkSend(), c.check) << c.address;
        EXPECT_EQ(model.address(), QString::fromLatin1(c.cleaned)) << c.address;
    }
}

TEST(SenderModel, NumbersAreDecimalNumbersOnly)
{
    for (const char* yes : {"0", "447700900001", "-5", "+5", " 12 ", "1.5", ".5", "1e3", "1e999"})
        EXPECT_TRUE(isNumericText(QString::fromLatin1(yes))) << yes;
    for (const char* no : {"", "12a", "nan", "inf", "0x10", "1 2", "+-5", "--5", ".", "e3", "1e"})
        EXPECT_FALSE(isNumericText(QString::fromLatin1(no))) << no;
}

TEST(SenderTexts, TheSmsKeepsRoomForTheFooterDirective)
{
    const QString header = QStringLiteral("FRM:TesselServer\r\nRE:Diagnostics\r\n");
    const QString message(200, QLatin1Char('m'));
    EXPECT_EQ(smsText(QStringLiteral("Hi"), QString()), header + QStringLiteral("Hi"));
    EXPECT_EQ(smsText(message, QString()), (header + message).left(160));
    const QString six = QStringLiteral("Tessel");
    EXPECT_EQ(smsText(message, six), (header + message).left(149) + QStringLiteral("/smf:Tessel"));
    // A directive of exactly 160 leaves nothing else; a longer one leaves the
    // text uncut.
    const QString fills(155, QLatin1Char('f'));
    EXPECT_EQ(smsText(message, fills), QStringLiteral("/smf:") + fills);
    const QString tooLong(156, QLatin1Char('f'));
    EXPECT_EQ(smsText(QStringLiteral("Hi"), tooLong), header + QStringLiteral("Hi/smf:") + tooLong);
}

// The count includes what a send puts around the text: a text typed to the
// limit goes out whole, with the header and the footer directive, in one
// SMS of at most 160 characters.
TEST(SenderTexts, ATextTypedToTheLimitIsSentWhole)
{
    const struct {
        const char* footer;
        bool unicode;
        int limit;
    } cases[] = {
        {"", false, kPlainRoom}, {"Tessel", false, 115}, {"", true, 42}, {"Sent by the Tessel gateway", true, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.footer) + (c.unicode ? " unicode" : " plain"));
        SenderModel model(true);
        model.setSmsFooter(QLatin1String(c.footer));
        if (c.unicode)
            model.setContent(Content::Unicode, {});
        model.setMessage(QString(300, QLatin1Char('m')));
        EXPECT_EQ(model.charLimit(), c.limit);
        EXPECT_EQ(model.charactersLeft(), 0);
        const QString sent = smsText(model.message(), model.smsFooter());
        EXPECT_LE(sent.size(), 160);
        EXPECT_TRUE(sent.contains(model.message() + smsFooterDirective(QLatin1String(c.footer))))
            << sent.toStdString();
    }
    // A footer that leaves no room leaves nothing to type.
    SenderModel full(true);
    full.setSmsFooter(QString(150, QLatin1Char('f')));
    EXPECT_EQ(full.charLimit(), 0);
    EXPECT_FALSE(full.acceptsTypedCharacter());
}

TEST(SenderTexts, MailReportAndSource)
{
    EXPECT_EQ(emailText(QStringLiteral("Test"), QStringLiteral("Footer")),
              QStringLiteral("Test\r\n\r\n---\r\nNote: Please do not reply to this message since it has been sent "
                             "from an unattended mailbox. Footer"));
    EXPECT_EQ(reportText(QStringLiteral("12345")),
              QStringLiteral("Diagnostics message queued for delivery. Target address: 12345"));
    EXPECT_EQ(eventLogSource(QStringLiteral("Manager"), false), QStringLiteral("Manager:"));
    EXPECT_EQ(eventLogSource(QStringLiteral("Manager"), true), QStringLiteral("Manager:  (Remote)"));
    EXPECT_EQ(eventLogSource(QStringLiteral("Console"), false), QStringLiteral("Console:"));
}

} // namespace
} // namespace tessel::senders
