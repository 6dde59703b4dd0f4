/*
 * Checks the functions that turn a stored mail row into the text a POP3 client receives: header
 * block, message size, encoded header text, unique id, shortened body and dot stuffing. Tests that
 * render a block start from the sample row or a blank one, change the fields they are about and
 * compare the result with literal text, a pattern or a digest worked out here. One test also hands
 * the block to a python process, so that a second mail parser has to agree. No server or store
 * takes part, and the tests share nothing that changes, so their order does not matter.
 */
#include "drawbox/pop3/messagerender.h"

#include "platform/text/windows1252.h"
#include "support/testenv.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tessel::pop3 {
namespace {

// Works out the expected digest apart from the code under test. The Windows-1252 bytes matter:
// text beyond ASCII would give another digest as UTF-8.
QString Md5Hex(const QString& text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(windows1252::fromUnicode(text), QCryptographicHash::Md5).toHex().toUpper());
}

// The header fields are plain ASCII without line breaks, so they appear in the block unchanged
// until a test alters one.
MailDropRow SampleRow()
{
    MailDropRow row;
    row.GWQID = QStringLiteral("7");
    row.DTReceived = QStringLiteral("Sun, 5 Aug 2007 14:05:09 +1200");
    row.Subject = QStringLiteral("SMS from 021555");
    row.Content = QStringLiteral("text/plain; charset=\"Windows-1252\"");
    row.MessageID = QStringLiteral("0123456789ABCDEF0123456789ABCDEF");
    row.FromName = QStringLiteral("Bob Smith");
    row.FromAddress = QStringLiteral("021555@tessel.domain");
    row.ToAddress = QStringLiteral("ann@tessel.domain");
    row.Body = QStringLiteral("Hello\r\nthere");
    // Here 5 + 2 + 5 = 12. A test that changes the body and looks at the size has to set this too,
    // because the size is worked out from the stored length.
    row.BodyLength = row.Body.size();
    return row;
}

// The second member, the stored time, is empty here; tests that need one build their own context.
const RenderContext kContext{QStringLiteral("gw1.tessel.domain"), QString()};

TEST(Pop3Render, HeaderBlockHasTheFieldsInOrder)
{
    const MailDropRow row = SampleRow();
    // The left part of the Message-ID is the item id, a dot and a digest of date, sender name,
    // sender address and recipient, joined in this order without separators.
    const QString id = QStringLiteral("7.") + Md5Hex(row.DTReceived + row.FromName + row.FromAddress + row.ToAddress);
    const QString expected = QStringLiteral("Date: Sun, 5 Aug 2007 14:05:09 +1200\r\n"
                                            "Subject: SMS from 021555\r\n"
                                            "MIME-Version: 1.0\r\n"
                                            "Content-Type: text/plain; charset=\"Windows-1252\"\r\n"
                                            "Content-Transfer-Encoding: 7bit\r\n"
                                            "Message-ID: <%1@gw1.tessel.domain>\r\n"
                                            "From: \"Bob Smith\" <021555@tessel.domain>\r\n"
                                            "To: <ann@tessel.domain>\r\n"
                                            "\r\n")
                                 .arg(id);
    EXPECT_EQ(RenderMessage(row, kContext), expected);
    // The 2 is the line end sent after the body; the closing dot line is not counted.
    EXPECT_EQ(MessageSize(row, kContext), expected.size() + row.BodyLength + 2);
}

TEST(Pop3Render, SizeIsTheOctetsSentForCharactersOutsideTheBasicPlane)
{
    // A character outside the basic plane is two UTF-16 units but one octet
    // on the wire and one character in the stored length.
    MailDropRow row = SampleRow();
    // The character goes into the address as well as the body, because the size is a sum of header
    // and body and each part could miscount it.
    row.ToAddress = QStringLiteral("ann") + QString::fromUtf8("\U0001F600") + QStringLiteral("@tessel.domain");
    row.Body = QString::fromUtf8("smile \U0001F600");
    // Five letters, a blank and one character make 7, while Body.size() would be 8.
    row.BodyLength = 7;
    const QByteArray sent =
        windows1252::fromUnicode(RenderMessage(row, kContext) + row.Body) + QByteArrayLiteral("\r\n");
    EXPECT_EQ(MessageSize(row, kContext), sent.size());
}

TEST(Pop3Render, EmptyFieldsGiveEmptyValues)
{
    MailDropRow row;
    // The date must be set, since an empty one would be replaced. This text is no mail date, which
    // shows that a stored date is passed on as it stands.
    row.DTReceived = QStringLiteral("whatever form");
    const QString block = RenderMessage(row, kContext);
    EXPECT_TRUE(block.startsWith(QStringLiteral("Date: whatever form\r\nSubject: \r\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("\r\nContent-Type: \r\n")));
    EXPECT_TRUE(block.contains(QStringLiteral("\r\nFrom: \"\" <>\r\nTo: <>\r\n\r\n")));
}

TEST(Pop3Render, AnItemWithoutDateGetsTheDateItWasStored)
{
    // The row's own date comes first, then the stored time of the context, then the clock; the two
    // checks take the first choices away one by one.
    MailDropRow row = SampleRow();
    row.DTReceived.clear();
    const RenderContext stored{kContext.HostName, QStringLiteral("Mon, 6 Aug 2007 09:00:00 +1200")};
    EXPECT_TRUE(RenderMessage(row, stored).startsWith(QStringLiteral("Date: Mon, 6 Aug 2007 09:00:00 +1200\r\n")));
    // Without a stored time: the present time in mail form.
    static const QRegularExpression kMailDate(
        QStringLiteral("^Date: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d{1,2} [A-Z][a-z]{2} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\r\n"));
    // Only the form can be checked, as the value moves with the clock.
    EXPECT_TRUE(kMailDate.match(RenderMessage(row, kContext)).hasMatch()) << RenderMessage(row, kContext).toStdString();
}

TEST(Pop3Render, MessageIdIsUniquePerItemAndStable)
{
    // If the line were missing, captured(1) would be empty for every row: the equality check would
    // pass, but the inequality checks below would fail.
    auto messageId = [](const MailDropRow& row) {
        static const QRegularExpression kLine(QStringLiteral("Message-ID: <([^>]*)>"));
        return kLine.match(RenderMessage(row, kContext)).captured(1);
    };
    const MailDropRow base = SampleRow();
    MailDropRow other = base;
    // Subject, body and stored id take no part in the Message-ID, so changing them must leave it
    // alone.
    other.Subject = QStringLiteral("another");
    other.Body = QStringLiteral("another body");
    other.MessageID = QStringLiteral("X");
    EXPECT_EQ(messageId(base), messageId(other));
    // Two items with the same date, sender and recipient are two messages.
    other.GWQID = QStringLiteral("8");
    EXPECT_NE(messageId(base), messageId(other));

    // The member pointers let one loop lengthen each of the four digest fields in turn, starting
    // from a fresh copy so that the changes do not add up.
    for (QString MailDropRow::*field : {&MailDropRow::DTReceived, &MailDropRow::FromName, &MailDropRow::FromAddress,
                                       &MailDropRow::ToAddress}) {
        MailDropRow changed = base;
        changed.*field += QLatin1Char('x');
        EXPECT_NE(messageId(changed), messageId(base));
    }
}

TEST(Pop3Render, DisplayNamesAreQuotedStrings)
{
    MailDropRow row = SampleRow();
    row.FromName.clear();
    EXPECT_TRUE(RenderMessage(row, kContext).contains(QStringLiteral("\r\nFrom: \"\" <021555@tessel.domain>\r\n")));
    row.FromName = QStringLiteral("Bob \"The Builder\" \\ Co");
    EXPECT_TRUE(RenderMessage(row, kContext)
                    .contains(QStringLiteral("\r\nFrom: \"Bob \\\"The Builder\\\" \\\\ Co\" <021555@tessel.domain>\r\n")));
}

// An alphanumeric SMS sender makes the local part of the From address: one
// that is no dot-atom goes as a quoted string, or the field would name other
// addresses or none.
TEST(Pop3Render, SenderLocalPartThatIsNoDotAtomIsQuoted)
{
    struct Case {
        const char* address;
        const char* from;
    };
    // The first seven need quotes: special characters, blanks, a dot at the end, two dots in a
    // row, or nothing before the @. The last four must pass unchanged, among them a local part
    // that is already quoted, which must not be quoted twice, and an address without @.
    const Case cases[] = {
        {"Smith, John@tessel.domain", "<\"Smith, John\"@tessel.domain>"},
        {"\"Q\" <x@tessel.domain", "<\"\\\"Q\\\" <x\"@tessel.domain>"},
        {"a(b)c\\d@tessel.domain", "<\"a(b)c\\\\d\"@tessel.domain>"},
        {"Dr.@tessel.domain", "<\"Dr.\"@tessel.domain>"},
        {"J..B@tessel.domain", "<\"J..B\"@tessel.domain>"},
        {"Shop A@tessel.domain", "<\"Shop A\"@tessel.domain>"},
        {"@tessel.domain", "<\"\"@tessel.domain>"},
        {"021555@tessel.domain", "<021555@tessel.domain>"},
        {"Info.Desk+sms@tessel.domain", "<Info.Desk+sms@tessel.domain>"},
        {"\"Shop A\"@tessel.domain", "<\"Shop A\"@tessel.domain>"},
        {"no-domain", "<no-domain>"},
    };
    for (const Case& c : cases) {
        MailDropRow row = SampleRow();
        row.FromAddress = QString::fromLatin1(c.address);
        const QString block = RenderMessage(row, kContext);
        EXPECT_TRUE(block.contains(QStringLiteral("\r\nFrom: \"Bob Smith\" ") + QString::fromLatin1(c.from) +
                                   QStringLiteral("\r\n")))
            << c.address << "\n" << block.toStdString();
    }
}

// Every line of a header block is a header field or a continuation, and
// only the last line is empty.
void ExpectWellFormedBlock(const QString& block)
{
    // A failed ASSERT leaves just this helper; the calling test goes on with its next case.
    ASSERT_TRUE(block.endsWith(QStringLiteral("\r\n\r\n")));
    // Chopping the last line end and the empty line leaves no empty entry at the end of the split.
    // An empty line found now lies inside the block and fails the pattern below.
    const QStringList lines = block.chopped(4).split(QStringLiteral("\r\n"));
    // A field name is printable ASCII without blank or colon, hence the two ranges on either side
    // of the colon. A line that starts with a blank or tab continues the one before.
    static const QRegularExpression kFieldOrContinuation(QStringLiteral("^([!-9;-~]+:|[ \\t])"));
    for (const QString& line : lines) {
        // The split removes CR LF pairs only, so a lone CR or LF would still be inside a line.
        EXPECT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'))) << line.toStdString();
        EXPECT_TRUE(kFieldOrContinuation.match(line).hasMatch()) << line.toStdString();
    }
}

TEST(Pop3Render, LineBreaksInStoredFieldsCannotAddHeadersOrEndTheBlock)
{
    struct Case {
        QString MailDropRow::*field;
        const char* value;
    };
    const Case cases[] = {
        {&MailDropRow::Subject, "Hi\r\nBcc: eve@x.org"},
        {&MailDropRow::Subject, "Hi\r\n\r\nbody text"},
        {&MailDropRow::Subject, "lone\rcarriage\nfeeds"},
        {&MailDropRow::FromName, "Bob\r\nReply-To: eve@x.org"},
        {&MailDropRow::FromAddress, "bob@x.org>\r\nBcc: <eve@x.org"},
        {&MailDropRow::ToAddress, "ann@x.org\n\nX"},
        {&MailDropRow::DTReceived, "today\r\n\r\n"},
        {&MailDropRow::Content, "text/plain\r\n\r\nInjected body"},
        {&MailDropRow::Content, "text/plain\r\nnot a header line"},
    };
    for (const Case& c : cases) {
        MailDropRow row = SampleRow();
        row.*(c.field) = QString::fromLatin1(c.value);
        // Names the stored value in failures that are raised inside the helper.
        SCOPED_TRACE(c.value);
        ExpectWellFormedBlock(RenderMessage(row, kContext));
    }
    MailDropRow row = SampleRow();
    // The helper checks the shape alone, and an added Bcc line would pass as a header field. This
    // compares the text: the line break has become one blank within the subject.
    row.Subject = QStringLiteral("Hi\r\nBcc: eve@x.org");
    EXPECT_TRUE(RenderMessage(row, kContext).contains(QStringLiteral("\r\nSubject: Hi Bcc: eve@x.org\r\n")));
}

TEST(Pop3Render, SecondContentLineGoesOutAsItsOwnHeader)
{
    MailDropRow row = SampleRow();
    // Unlike in the other fields, a second line that is itself a header is kept here. The stored
    // encoding stands directly before the Message-ID, so no 7bit line may come between them.
    row.Content = QStringLiteral("text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64");
    EXPECT_TRUE(RenderMessage(row, kContext)
                    .contains(QStringLiteral("\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"
                                             "Content-Transfer-Encoding: base64\r\nMessage-ID: <")));
}

// Parses a header block with python's e-mail package, which decodes RFC 2047.
QStringList PythonHeaders(const QString& block, const QStringList& names)
{
    QProcess python;
    // Writes one line of UTF-8 for each name asked for, in the order of the names.
    const QString script = QStringLiteral(
        "import sys, email, email.policy\n"
        "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
        "for n in sys.argv[1:]:\n"
        "    sys.stdout.buffer.write(str(m[n]).encode('utf-8') + b'\\n')\n");
    python.start(test::pythonProgram(), QStringList{QStringLiteral("-c"), script} + names);
    python.write(block.toLatin1());
    // The script reads its input to the end, so with the channel left open it would wait until the
    // timeout.
    python.closeWriteChannel();
    // Also covers a program that did not start. The empty list then stops the caller at its size
    // check, before it uses an index.
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << "python3 failed: " << python.readAllStandardError().toStdString();
        return {};
    }
    // The output ends in a line feed, which gives the split one empty entry too many; mid drops
    // it.
    return QString::fromUtf8(python.readAllStandardOutput()).split(QLatin1Char('\n')).mid(0, names.size());
}

TEST(Pop3Render, NonAsciiValuesAreEncodedWordsThatMailReadersDecode)
{
    MailDropRow row = SampleRow();
    // Mixes characters of two, three and four UTF-8 bytes. The run of 60 takes 120 bytes, too much
    // for two encoded words.
    row.Subject = QStringLiteral("Grüße aus Zürich – € 5 😀 ") + QString(60, QChar(0x00E9)) + QStringLiteral(" 日本語");
    row.FromName = QStringLiteral("Zoë Ångström");
    const QString block = RenderMessage(row, kContext);

    for (const QChar ch : block)
        ASSERT_LE(ch.unicode(), 0x7E) << "not plain ASCII";
    // 998 is the most a mail line may hold before its line end.
    for (const QString& line : block.split(QStringLiteral("\r\n")))
        EXPECT_LE(line.size(), 998);
    static const QRegularExpression kWord(QStringLiteral("=\\?UTF-8\\?B\\?[A-Za-z0-9+/=]*\\?="));
    // RFC 2047: a line that holds an encoded word has at most 76 characters,
    // also where a long name's last word meets the address.
    MailDropRow longName = row;
    longName.FromName = QStringLiteral("Zoë Ångström-Bjørnstjerne Ævarsdóttir av Þórshöfn");
    longName.FromAddress = QStringLiteral("zoe.angstrom-bjornstjerne@tessel.domain");
    for (const QString& rendered : {block, RenderMessage(longName, kContext)}) {
        for (const QString& line : rendered.split(QStringLiteral("\r\n"))) {
            if (kWord.match(line).hasMatch()) {
                EXPECT_LE(line.size(), 76) << line.toStdString();
            }
        }
    }
    auto words = kWord.globalMatch(block);
    int count = 0;
    while (words.hasNext()) {
        // A word of 45 bytes becomes 60 base64 characters plus 12 for the frame, 72 in all; 48
        // bytes would give 76, one over the limit of 75.
        EXPECT_LE(words.next().capturedLength(), 75);
        ++count;
    }
    EXPECT_GT(count, 2);
    ExpectWellFormedBlock(block);

    const QStringList parsed = PythonHeaders(block, {QStringLiteral("Subject"), QStringLiteral("From")});
    ASSERT_EQ(parsed.size(), 2);
    EXPECT_EQ(parsed[0], row.Subject);
    EXPECT_EQ(parsed[1], QStringLiteral("Zoë Ångström <021555@tessel.domain>"));
}

TEST(Pop3Render, EncodedWordsNeverSplitACharacter)
{
    // Four-byte characters at every offset across the 45-byte word limit.
    for (int lead = 0; lead < 4; ++lead) {
        // The lead shifts the two-byte characters against the limit. Without it they start at even
        // offsets, so a word filled to 45 bytes would end inside one and has to stop at 44; with
        // one letter in front, 45 falls between two.
        const QString text = QString(lead, QLatin1Char('a')) + QString(30, QChar(0x00E9)) + QStringLiteral("😀😀😀😀");
        const QString encoded = EncodeHeaderText(text);
        QByteArray decoded;
        static const QRegularExpression kWord(QStringLiteral("=\\?UTF-8\\?B\\?([A-Za-z0-9+/=]*)\\?="));
        auto words = kWord.globalMatch(encoded);
        while (words.hasNext()) {
            // Decoding replaces a broken sequence by a substitute character, so a part that was
            // cut inside a character would not come back as the same bytes.
            const QByteArray part = QByteArray::fromBase64(words.next().captured(1).toLatin1());
            // Each word decodes to whole UTF-8 characters on its own.
            EXPECT_EQ(QString::fromUtf8(part).toUtf8(), part);
            decoded += part;
        }
        EXPECT_EQ(QString::fromUtf8(decoded), text);
    }
    // Text that needs no encoding is returned as it is, not wrapped in a word.
    EXPECT_EQ(EncodeHeaderText(QStringLiteral("plain ascii")), QStringLiteral("plain ascii"));
}

TEST(Pop3Render, UniqueIdIsTheStoredIdOrAStableDigest)
{
    MailDropRow row = SampleRow();
    EXPECT_EQ(UniqueId(row, kContext), row.MessageID);

    row.MessageID.clear();
    // Without a stored id the digest covers the rendered header block, so the date in it must not
    // come from the clock if the id is to last.
    EXPECT_EQ(UniqueId(row, kContext), Md5Hex(RenderMessage(row, kContext)));

    // Without a date the digest still does not change between sessions when
    // the stored time is known.
    row.DTReceived.clear();
    const RenderContext stored{kContext.HostName, QStringLiteral("Mon, 6 Aug 2007 09:00:00 +1200")};
    EXPECT_EQ(UniqueId(row, stored), UniqueId(row, stored));

    // An id that would break the UIDL line becomes a digest of itself.
    for (const char* unusable : {"has blank", "line\r\nbreak", "\x01", ""}) {
        row.MessageID = QString::fromLatin1(unusable);
        // The empty entry stands for an id that is too long, 71 characters. A truly empty id would
        // take the other path, the digest of the header block.
        if (row.MessageID.isEmpty())
            row.MessageID = QString(71, QLatin1Char('x'));
        EXPECT_EQ(UniqueId(row, kContext), Md5Hex(row.MessageID)) << unusable;
    }
    // 70 characters is the longest id that is still passed on unchanged.
    row.MessageID = QString(70, QLatin1Char('x'));
    EXPECT_EQ(UniqueId(row, kContext), row.MessageID);
}

struct TopCase {
    const char* body;
    qint64 count;
    const char* expected;
};

TEST(Pop3Render, TopLinesCutsAtLineFeeds)
{
    // A text that ends in a line break has one more, empty line: two lines stop before the last
    // break, three give the whole text. Bare line feeds come back as CR LF, and a count of zero or
    // less gives nothing.
    const TopCase cases[] = {
        {"a\r\nb\r\nc", 1, "a"},          {"a\r\nb\r\nc", 2, "a\r\nb"},      {"a\r\nb\r\nc", 3, "a\r\nb\r\nc"},
        {"a\r\nb\r\nc", 99, "a\r\nb\r\nc"}, {"a\r\nb\r\nc", 0, ""},          {"a\r\nb\r\nc", -1, ""},
        {"one line", 1, "one line"},      {"one line", 5, "one line"},       {"a\nb\nc", 2, "a\r\nb"},
        {"a\r\nb\r\n", 2, "a\r\nb"},      {"a\r\nb\r\n", 3, "a\r\nb\r\n"},   {"", 1, ""},
    };
    for (const TopCase& c : cases)
        EXPECT_EQ(TopLines(QString::fromLatin1(c.body), c.count), QString::fromLatin1(c.expected))
            << c.body << " / " << c.count;
}

TEST(Pop3Render, ByteStuffingDoublesLeadingDots)
{
    // A dot is leading at the start of the text and after a line feed, with or without a CR. One
    // dot is added whatever follows, so two become three; without it a line of one dot would end
    // the reply early.
    const std::pair<const char*, const char*> cases[] = {
        {".", ".."},
        {".hidden\r\nplain\r\n.\r\n..two", "..hidden\r\nplain\r\n..\r\n...two"},
        {"a.b\r\nno dot", "a.b\r\nno dot"},
        {"bare\n.lf", "bare\n..lf"},
        {"", ""},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(ByteStuff(QString::fromLatin1(body)), QString::fromLatin1(expected)) << body;
}

} // namespace
} // namespace tessel::pop3
