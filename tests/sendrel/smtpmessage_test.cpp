/*
 * Compares the text functions behind an SMTP message with exact expected results, without a server
 * or a socket. The helpers are checked alone first: line ends, dot stuffing, header values,
 * addresses, recipient lists, the sender override and setting values. The later tests take the
 * fields from sampleFields(), change some of them and look at what BuildMessage makes of the
 * whole. Many expectations stand in tables, so a new case is usually a new row.
 */
#include "sendrel/smtpmessage.h"

#include "common/text/qstringprint.h"

#include <gtest/gtest.h>

namespace tessel::sendrel {
namespace {

// Turns each byte into one character, so "\xf6" is one letter, but UTF-8 bytes would stay
// separate; texts beyond Latin-1 are made with fromUtf8 instead. It also stops at the first NUL,
// which is why the test with a NUL joins it in as a QChar.
QString L(const char* text)
{
    return QString::fromLatin1(text);
}

TEST(SmtpMessage, BodyGetsCRLFLineEndsThenDotStuffing)
{
    // Only a dot at the start of a line is doubled, and only by one: "..y" becomes "...y", while
    // "a.b" stays. CR followed by LF is one line end, but LF followed by CR is two, so "a\n\rb"
    // gains an empty line.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {".", ".."},
        {".starts", "..starts"},
        {"a\r\n.b", "a\r\n..b"},
        {"a\n.b", "a\r\n..b"},       // LF alone: normalised first, then stuffed
        {"a\r.b", "a\r\n..b"},       // CR alone
        {"a\r\n.\r\nb", "a\r\n..\r\nb"},
        {"x\n..y\n", "x\r\n...y\r\n"},
        {"a.b\r\nc.d", "a.b\r\nc.d"},
        {"a\r\n\r\n.", "a\r\n\r\n.."},
        {"\n.\n.", "\r\n..\r\n.."},
        {"a\n\rb", "a\r\n\r\nb"},
    };
    for (const auto& [body, sent] : cases)
        EXPECT_EQ(DotStuff(NormaliseLineEnds(L(body))), L(sent)) << body;
}

TEST(SmtpMessage, HeaderValuesStayOnTheirLine)
{
    // A CRLF pair becomes one space, and so does a lone CR or LF. Two pairs in a row therefore
    // leave two spaces, as in "a  body". A tab is no line end and stays.
    const std::pair<const char*, const char*> cases[] = {
        {"Hello", "Hello"},
        {"Hi\r\nBcc: x@y", "Hi Bcc: x@y"},
        {"a\nb\rc", "a b c"},
        {"a\r\n\r\nbody", "a  body"},
        {"tab\tkept", "tab\tkept"},
    };
    for (const auto& [value, header] : cases)
        EXPECT_EQ(HeaderValue(L(value)), L(header)) << value;

    // Quotes and backslashes are escaped, but the quotes around the name are not part of the
    // result; they first appear in the finished From line.
    EXPECT_EQ(QuotedDisplayName(L("Ann \"The\" B\\C")), L("Ann \\\"The\\\" B\\\\C"));
    EXPECT_EQ(QuotedDisplayName(L("x\r\ny")), L("x y"));
}

// Looks only for CR, LF, "<" and ">", the characters that could end the address or the command
// line. It does not judge whether an address is valid: an empty text and a leading space both
// pass.
TEST(SmtpMessage, AddressesThatCouldBreakACommandAreUnsafe)
{
    const std::pair<const char*, bool> cases[] = {
        {"6421555@carrier.example", true},
        {"", true},
        {" spaced@x", true},
        {"a@x>\r\nRCPT TO:<b@y", false},
        {"a@x\n", false},
        {"a@x\r", false},
        {"<a@x", false},
        {"a@x>", false},
    };
    for (const auto& [address, safe] : cases)
        EXPECT_EQ(IsSafeAddress(L(address)), safe) << address;
}

// Nothing is trimmed or dropped: the blank before "b@y" stays, and a semicolon at the end yields
// an empty last entry. Only an empty list text gives no entries at all.
TEST(SmtpMessage, RecipientListsSplitOnSemicolonsAsTheyStand)
{
    EXPECT_TRUE(SplitRecipients(QString()).isEmpty());
    EXPECT_EQ(SplitRecipients(L("a@x")), QStringList{L("a@x")});
    EXPECT_EQ(SplitRecipients(L("a@x; b@y;")), (QStringList{L("a@x"), L(" b@y"), QString()}));
}

TEST(SmtpMessage, SenderDomainOverride)
{
    struct Case {
        const char* from;
        const char* to;
        bool on;
        const char* dn;
        const char* sender;
    };
    const Case cases[] = {
        {"123@gw.local", "555@carrier.example", false, "carrier.example", "123@gw.local"},
        {"123@gw.local", "555@carrier.example", true, "carrier.example", "123@gw.local"},
        {"123@gw.local", "555@other.example", true, "carrier.example", "123@carrier.example"},
        {"123@gw.local", "555@Carrier.Example", true, "carrier.example", "123@carrier.example"}, // case counts
        {"123", "555@other.example", true, "carrier.example", "123@carrier.example"},
        {"123@gw.local", "no-at-sign", true, "carrier.example", "123@carrier.example"},
        {"", "555@other.example", true, "carrier.example", ""},
        // Several recipients: the text between the first and second "@".
        {"1@gw", "5@carrier.example;6@x", true, "carrier.example;6", "1@gw"},
        {"1@gw", "5@carrier.example;6@x", true, "carrier.example", "1@carrier.example"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OverrideSender(L(c.from), L(c.to), c.on, L(c.dn)), L(c.sender)) << c.from << " to " << c.to;
}

TEST(SmtpMessage, SettingTruthValues)
{
    // A whole number other than 0 is true, and so is "true" in any mix of cases. Blanks around the
    // number do not matter, and other words such as "yes" are false.
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"0", false}, {"1", true}, {"-1", true}, {"True", true},
        {"TRUE", true}, {"false", false}, {"yes", false}, {" 1 ", true}, {"2", true},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(SettingToBool(L(text)), value) << text;
}

// Leaves content empty, so the content type is built from defaultCharSet unless a test sets it.
// The body has a bare LF and a line that starts with a dot, so that line ends and stuffing show up
// in the built text.
MessageFields sampleFields()
{
    MessageFields f;
    f.date = L("Sun, 5 Aug 2007 14:05:09 +1200");
    f.defaultCharSet = L("Windows-1252");
    f.sender = L("77@gw.example");
    f.to = L("555@carrier.example;556@carrier.example");
    f.subject = L("Hi");
    f.friendlyName = L("Ann");
    f.messageId = L("0123456789ABCDEF0123456789ABCDEF@host.gw.example");
    f.body = L("line one\n.line two");
    return f;
}

// The semicolon between the recipients becomes a comma and a blank in the To line. The text stops
// right after the last body line: BuildMessage adds neither a line end nor the closing dot.
TEST(SmtpMessage, BuildsHeadersInOrderThenTheStuffedBody)
{
    EXPECT_EQ(BuildMessage(sampleFields()),
              L("Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                "From: \"Ann\" <77@gw.example>\r\n"
                "To: 555@carrier.example, 556@carrier.example\r\n"
                "Subject: Hi\r\n"
                "MIME-Version: 1.0\r\n"
                "Content-Type: text/plain; charset=\"Windows-1252\"\r\n"
                "Content-Transfer-Encoding: 7bit\r\n"
                "Message-ID: <0123456789ABCDEF0123456789ABCDEF@host.gw.example>\r\n"
                "\r\n"
                "line one\r\n"
                "..line two"));
}

// An empty recipient list or subject drops its header, but From stays and shows the bare address.
// A full content type is used as given, and even without a body the blank line after the headers
// is there.
TEST(SmtpMessage, EmptyOptionalFieldsLeaveTheirHeadersOutAndFromNamesTheSender)
{
    MessageFields f = sampleFields();
    f.friendlyName.clear();
    f.to.clear();
    f.subject.clear();
    f.content = L("text/plain; charset=\"utf-8\"");
    f.body.clear();
    EXPECT_EQ(BuildMessage(f), L("Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                                 "From: <77@gw.example>\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                 "Content-Transfer-Encoding: 7bit\r\n"
                                 "Message-ID: <0123456789ABCDEF0123456789ABCDEF@host.gw.example>\r\n"
                                 "\r\n"));
}

// An alphanumeric SMS sender makes the local part: one that is no dot-atom
// goes as a quoted string, with a friendly name or without one.
TEST(SmtpMessage, SenderLocalPartThatIsNoDotAtomIsQuoted)
{
    struct Case {
        const char* friendlyName;
        const char* sender;
        const char* from;
    };
    // Only the local part is quoted, never the domain. A friendly name that goes as an encoded
    // word stands without quotes, since a mail reader does not decode such a word inside a quoted
    // string.
    const Case cases[] = {
        {"Ann", "Smith, John@gw.example", "From: \"Ann\" <\"Smith, John\"@gw.example>"},
        {"", "Smith, John@gw.example", "From: <\"Smith, John\"@gw.example>"},
        {"", "Say \"hi\"@gw.example", "From: <\"Say \\\"hi\\\"\"@gw.example>"},
        {"J\xf6rg", "(J)@gw.example", "From: =?UTF-8?B?SsO2cmc=?= <\"(J)\"@gw.example>"},
        {"Ann", "ann.b+sms@gw.example", "From: \"Ann\" <ann.b+sms@gw.example>"},
    };
    for (const Case& c : cases) {
        MessageFields f = sampleFields();
        f.friendlyName = L(c.friendlyName);
        f.sender = L(c.sender);
        // Index 1 is the From line, because Date comes first.
        EXPECT_EQ(BuildMessage(f).split(L("\r\n")).at(1), L(c.from)) << c.sender;
    }
}

// Each line end in a field must turn into a space, so that "Bcc:" and the like remain part of the
// value they came in.
TEST(SmtpMessage, TextsCannotAddHeaderLinesOrEndTheHeader)
{
    MessageFields f = sampleFields();
    f.subject = L("Hi\r\nBcc: everyone@example.org");
    f.friendlyName = L("Ann\" <boss@example.org>\r\nX-Evil: 1");
    f.to = L("555@carrier.example\nReply-To: x@y");
    f.date = L("today\r\n\r\nfake body");
    f.content = L("text/plain\rX-Injected: yes");
    const QString text = BuildMessage(f);
    // Cuts at the first blank line. If the one inside the date survived, the header would end
    // after "Date: today" and the count below would be 1 instead of 8.
    const QString header = text.left(text.indexOf(L("\r\n\r\n")));
    const QStringList lines = header.split(L("\r\n"));
    // Has to stop the test, because the loop reads eight lines by index.
    ASSERT_EQ(lines.size(), 8) << text.toStdString();
    const char* names[] = {"Date: ",         "From: ",         "To: ",
                           "Subject: ",      "MIME-Version: ", "Content-Type: ",
                           "Content-Transfer-Encoding: ",      "Message-ID: "};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(lines.at(i).startsWith(L(names[i]))) << lines.at(i).toStdString();
    // The quote in the name is escaped, so it cannot close the name early, and the real sender
    // address remains the last thing on the line.
    EXPECT_EQ(lines.at(1), L("From: \"Ann\\\" <boss@example.org> X-Evil: 1\" <77@gw.example>"));
}

// Texts beyond 7-bit ASCII in lines of 998 octets: the session opens with
// HELO, so the peer may take nothing else.
TEST(SmtpMessage, TextBeyondAsciiOrLongLinesGoEncoded)
{
    struct Case {
        const char* name;
        QString subject, friendlyName, body;
        QString fromLine, subjectLine; // as written
        QString encodedBody;
    };
    // Two characters over the limit of 998.
    const QString longLine(1000, QLatin1Char('x'));
    // In quoted-printable a blank before a line end is written as =20, because it could get lost
    // on the way. The long line is cut into pieces of 75 characters plus "=", which fills the
    // permitted 76: 13 pieces make 975 characters, and the last 25 complete the 1000.
    const Case cases[] = {
        {"ascii stays as it is", L("Hi"), L("Ann"), L("plain\r\ntext"),
         L("From: \"Ann\" <77@gw.example>"), L("Subject: Hi"), L("plain\r\ntext")},
        {"names and subjects as encoded words", QString::fromUtf8("Gr\u00fc\u00dfe"), QString::fromUtf8("J\u00f6rg"),
         L("x"), L("From: =?UTF-8?B?SsO2cmc=?= <77@gw.example>"),
         L("Subject: =?UTF-8?B?R3LDvMOfZQ==?="), L("x")},
        {"8-bit body goes quoted-printable", L("Hi"), L("Ann"), QString::fromLatin1("caf\xe9 \nend "),
         L("From: \"Ann\" <77@gw.example>"), L("Subject: Hi"), L("caf=E9=20\r\nend=20")},
        {"a line over 998 octets goes quoted-printable", L("Hi"), L("Ann"), longLine,
         L("From: \"Ann\" <77@gw.example>"), L("Subject: Hi"),
         QString(75, QLatin1Char('x')).append(L("=\r\n")).repeated(13) + QString(25, QLatin1Char('x'))},
        {"a NUL or other control character goes escaped", L("Hi"), L("Ann"), L("a") + QChar(0) + L("b\x1b"),
         L("From: \"Ann\" <77@gw.example>"), L("Subject: Hi"), L("a=00b=1B")},
    };
    for (const Case& c : cases) {
        MessageFields f = sampleFields();
        f.subject = c.subject;
        f.friendlyName = c.friendlyName;
        f.body = c.body;
        const QString text = BuildMessage(f);
        EXPECT_TRUE(text.contains(L("\r\n") + c.fromLine + L("\r\n"))) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.contains(L("\r\n") + c.subjectLine + L("\r\n"))) << c.name << "\n" << text.toStdString();
        // A body that is expected unchanged must be announced as 7bit, any other as
        // quoted-printable. A plain body in the table therefore needs CRLF line ends: with a bare
        // LF it would differ from its result and count as encoded.
        const bool encoded = c.encodedBody != c.body;
        EXPECT_TRUE(text.contains(encoded ? L("\r\nContent-Transfer-Encoding: quoted-printable\r\n")
                                          : L("\r\nContent-Transfer-Encoding: 7bit\r\n")))
            << c.name;
        EXPECT_TRUE(text.endsWith(L("\r\n\r\n") + c.encodedBody)) << c.name << "\n" << text.toStdString();
    }
}

// RFC 2047: a header line that holds an encoded word has at most 76
// characters, the first line with its field name and the line where a long
// name's last word meets the address included.
TEST(SmtpMessage, EncodedWordLinesStayWithin76Characters)
{
    MessageFields f = sampleFields();
    // Seven two-byte letters and a blank are 15 bytes, so twelve repeats are 180 bytes or 240
    // base64 characters. A 76-character line has room for at most 64 of them beside the markers,
    // so the subject needs at least four lines.
    f.subject = QString::fromUtf8("\u0412\u0441\u0442\u0440\u0435\u0447\u0430 ").repeated(12);
    f.friendlyName = QString::fromUtf8("Zo\u00eb \u00c5ngstr\u00f6m-Bj\u00f8rnstjerne \u00c6varsd\u00f3ttir");
    f.sender = L("zoe.angstrom-bjornstjerne@gw.example");
    const QString text = BuildMessage(f);
    const QString header = text.left(text.indexOf(L("\r\n\r\n")));
    int encodedLines = 0;
    for (const QString& line : header.split(L("\r\n"))) {
        if (!line.contains(L("=?UTF-8?B?")))
            continue;
        ++encodedLines;
        EXPECT_LE(line.size(), 76) << line.toStdString();
    }
    // Keeps the loop from passing with nothing to measure: four lines or more for the subject and
    // at least one for the name.
    EXPECT_GT(encodedLines, 4) << header.toStdString();
}

// The e-mail carrier hands over a charset name where a content type goes,
// and SMS text that may lie beyond that charset.
TEST(SmtpMessage, ContentTypeNamesACharsetTheBodyFits)
{
    struct Case {
        const char* name;
        QString content, body;
        QString contentLine; // as written
        QString encodedBody;
    };
    const QString utf8Cafe = QString::fromLatin1("caf\xc3\xa9"); // UTF-8 bytes, one character each
    // A bare charset name is wrapped into a text/plain type. Cyrillic or Chinese text does not fit
    // Windows-1252, so both type and body change to UTF-8. Under a full content type each
    // character already stands for one byte: C3 A9 goes out as =C3=A9, where a second encoding
    // would give =C3=83=C2=A9.
    const Case cases[] = {
        {"a bare charset name becomes a text type", L("Windows-1252"), QString::fromLatin1("caf\xe9"),
         L("Content-Type: text/plain; charset=\"Windows-1252\""), L("caf=E9")},
        {"text beyond the named charset goes as UTF-8", L("Windows-1252"), QString::fromUtf8("\u041f\u0440\u0438 \u20ac"),
         L("Content-Type: text/plain; charset=\"utf-8\""), L("=D0=9F=D1=80=D0=B8 =E2=82=AC")},
        {"so it does under the default type", QString(), QString::fromUtf8("\u4f60\u597d"),
         L("Content-Type: text/plain; charset=\"utf-8\""), L("=E4=BD=A0=E5=A5=BD")},
        {"a whole content type stays with its bytes", L("text/plain; charset=\"utf-8\""), utf8Cafe,
         L("Content-Type: text/plain; charset=\"utf-8\""), L("caf=C3=A9")},
    };
    for (const Case& c : cases) {
        MessageFields f = sampleFields();
        f.content = c.content;
        f.body = c.body;
        const QString text = BuildMessage(f);
        EXPECT_TRUE(text.contains(L("\r\n") + c.contentLine + L("\r\n"))) << c.name << "\n" << text.toStdString();
        EXPECT_TRUE(text.endsWith(L("\r\n\r\n") + c.encodedBody)) << c.name << "\n" << text.toStdString();
    }
}

} // namespace
} // namespace tessel::sendrel
