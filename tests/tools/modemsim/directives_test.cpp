/*
 * Checks the script language that drives the simulated modem. tokenizeDirective cuts a line into
 * words, and applyDirective runs a line against a ModemCore. The tests then look at the effect by
 * sending AT commands, reading the message store or taking the output. Settings stay on the modem
 * they were applied to, so the order of directives and commands matters within a test. The sms
 * directive is also checked from the far side, by reading its PDU with the driver's PDUDecoder.
 */
#include "coretesting.h"
#include "modemix/codec/pdudecoder.h"
#include "modemsim/directives.h"

#include <gtest/gtest.h>

using namespace tessel::modemsim;
using tessel::modemsim::testing::exchange;

namespace {

TEST(TokenizeDirective, SplitsWordsQuotesAndEscapes)
{
    struct Case {
        const char* line;
        QList<QByteArray> words;
    };
    // C++ resolves its own escapes first, so a doubled backslash reaches the tokenizer as one.
    // Outside quotes a blank ends a word and # starts a comment, but \x20 puts a blank inside the
    // word. An empty pair of quotes still counts as a word.
    const Case cases[] = {
        {"", {}},
        {"   # only a comment", {}},
        {"pin 1234", {"pin", "1234"}},
        {"  echo\toff  ", {"echo", "off"}},
        {"rule \"AT+CPIN?\" reply \"+CME ERROR: 10\"", {"rule", "AT+CPIN?", "reply", "+CME ERROR: 10"}},
        {"write \\r\\n+CMTI:\\x20\\\"SM\\\",1\\r\\n", {"write", "\r\n+CMTI: \"SM\",1\r\n"}},
        {"write \"a \\\"b\\\" c\"", {"write", "a \"b\" c"}},
        {"fail-sends 1 body \"\"", {"fail-sends", "1", "body", ""}},
        {"sca +4470 # the centre", {"sca", "+4470"}},
        {"write \"#not a comment\"", {"write", "#not a comment"}},
        {"write \\e", {"write", "\x1b"}},
    };
    for (const Case& c : cases) {
        QString error;
        const auto words = tokenizeDirective(c.line, &error);
        ASSERT_TRUE(words.has_value()) << c.line << ": " << error.toStdString();
        EXPECT_EQ(*words, c.words) << c.line;
    }
}

TEST(TokenizeDirective, RefusesUnclosedQuotesAndBadEscapes)
{
    // \x needs two hex digits, so \x4 is refused as well as \xZZ. A refusal must also leave a
    // message in error.
    for (const char* line : {"write \"abc", "write \\q", "write \\x4", "write \"\\xZZ\""}) {
        QString error;
        EXPECT_FALSE(tokenizeDirective(line, &error).has_value()) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

TEST(ApplyDirective, ScriptsTheModem)
{
    ModemCore modem;
    // Order counts: storage SM 3 sets the capacity before the store lines fill it. The text then
    // lands in slot 1, while the PDU asks for slot 3. In charsets the first word is the set in use
    // and the rest are those on offer, listed by AT+CSCS=? below.
    const char* lines[] = {
        "echo off",
        "identity ACME \"Model 7\" R2 4711",
        "modes text",
        "storage SM 3",
        "sca +447785016005",
        "signal 7 0",
        "battery 1 55",
        "reference 200",
        "rule AT+CBC=? reply ERROR",
        "rule \"AT+CNMI=2,1,0,0,0\" times 1 reply \"+CMS ERROR: 500\"",
        "store text +3161 \"24/01/02,10:00:00+04\" \"hi\\r\\nthere\" status 1",
        "store pdu 0001000B911326880736F40000A70141 index 3 length 20",
        "text-lengths refused",
        "charsets GSM GSM IRA",
    };
    for (const char* line : lines) {
        QString error;
        ASSERT_TRUE(applyDirective(modem, line, &error)) << line << ": " << error.toStdString();
    }
    EXPECT_FALSE(modem.echo());
    EXPECT_EQ(exchange(modem, "AT+GMM\r"), "\r\nModel 7\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CMGF=0\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CSCA?\r"), "\r\n+CSCA: \"+447785016005\",145\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CSQ\r"), "\r\n+CSQ: 7,0\r\n\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CBC\r"), "\r\n+CBC: 1,55\r\n\r\nOK\r\n");
    // The rule holds for the exact line AT+CBC=?, so the plain AT+CBC above still got the battery
    // values.
    EXPECT_EQ(exchange(modem, "AT+CBC=?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\n+CMS ERROR: 500\r\n");
    // times 1 was used up by the line before, so the same command now gets the modem's normal
    // answer.
    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPMS?\r"), "\r\n+CPMS: \"SM\",2,3,\"SM\",2,3,\"SM\",2,3\r\n\r\nOK\r\n");
    const StoredMessage* text = modem.store().find("SM", 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "hi\r\nthere");
    EXPECT_EQ(text->status, MessageStatus::RecRead);
    const StoredMessage* pdu = modem.store().find("SM", 3);
    ASSERT_NE(pdu, nullptr);
    // length 20 overrides the 15 octets that follow the leading 00.
    EXPECT_EQ(pdu->listedLength, 20);
    exchange(modem, "AT+CMGF=1\r");
    // CR ends the command, x is the text and 0x1A (Ctrl-Z) sends it. Text mode has to be on first,
    // because in PDU mode the argument is a length and not a number to send to.
    exchange(modem, "AT+CMGS=\"1\"\rx\x1a");
    EXPECT_EQ(modem.sentMessages().value(0).reference, 200);
    EXPECT_EQ(exchange(modem, "AT+CSDH=1\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CSCS=?\r"), "\r\n+CSCS: (\"GSM\",\"IRA\")\r\n\r\nOK\r\n");
    EXPECT_EQ(modem.characterSet(), "GSM");
}

TEST(ApplyDirective, ScriptsFailuresAndTiming)
{
    ModemCore modem;
    const char* lines[] = {
        "echo off",
        "pin 1234",
        "late-ready 1 commands",
        "fail-sends 1 body \"+CMS ERROR: 38\"",
        "split 5 30",
        "rule AT+CSQ raw \"\\r\\nERR\" after 200 \"OR\\r\\n\"",
    };
    for (const char* line : lines) {
        QString error;
        ASSERT_TRUE(applyDirective(modem, line, &error)) << line << ": " << error.toStdString();
    }
    // late-ready 1 commands makes the first command fail; the second already gets the real PIN
    // state.
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    exchange(modem, "AT+CPIN=\"1234\"\r");
    // The prompt still comes, because body holds the failure back until the PDU and its 0x1A are
    // in. The 15 matches the octets after the leading 00.
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r0011000B911326880736F40000A70141\x1a"),
              "\r\n> \r\n+CMS ERROR: 38\r\n");
    // exchange would join the chunks and lose their delays, so the output is taken directly. The
    // two raw parts are 5 and 4 bytes long, so a split at 5 leaves each whole.
    modem.feed("AT+CSQ\r", 0);
    const QList<OutputChunk> output = modem.takeOutput();
    ASSERT_EQ(output.size(), 2);
    EXPECT_EQ(output.at(1).delayMs, 200);
    modem.feed("AT\r", 0);
    EXPECT_EQ(modem.takeOutput().size(), 2); // "\r\nOK\r\n" in pieces of 5
}

TEST(ApplyDirective, SilencesAndNotifies)
{
    ModemCore modem;
    QString error;
    // notify only announces slots and stores nothing, so the store below still gets slot 1.
    ASSERT_TRUE(applyDirective(modem, "notify SM 1 2", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n");
    ASSERT_TRUE(applyDirective(modem, "store pdu 0001000B911326880736F40000A70141 notify", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(applyDirective(modem, "write \"\\r\\nRING\\r\\n\"", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\nRING\r\n");
    ASSERT_TRUE(applyDirective(modem, "silent on", &error));
    // Silence covers the echo too, which is still on in this modem.
    EXPECT_EQ(exchange(modem, "AT\r"), "");
    ASSERT_TRUE(applyDirective(modem, "silent off", &error));
    // A count of 0 silences the modem from the very next command.
    ASSERT_TRUE(applyDirective(modem, "silent-after 0", &error));
    EXPECT_EQ(exchange(modem, "AT\r"), "");
    ASSERT_TRUE(applyDirective(modem, "silent-after off", &error));
    EXPECT_EQ(exchange(modem, "AT\r"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(applyDirective(modem, "deliver pdu 0001000B911326880736F40000A70141", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMT: ,15\r\n0001000B911326880736F40000A70141\r\n");
}

TEST(ApplyDirective, RefusesWhatItCannotRun)
{
    // The last line is built at run time, which is why these are std::string: its 161 characters
    // are one more than a single 7-bit SMS holds. The number +4477OO900123 has two letters O where
    // digits belong. charsets UCS2 GSM IRA fails because the set in use is not among those on
    // offer.
    const std::string lines[] = {
        "frobnicate",
        "pin",
        "echo maybe",
        "late-ready x commands",
        "late-ready 3 minutes",
        "modes fax",
        "text-lengths sometimes",
        "charsets UCS2 GSM IRA",
        "charsets",
        "storage SM -1",
        "memories XX",
        "signal 15",
        "rule AT+CSQ",
        "rule AT+CSQ times x reply ERROR",
        "rule AT+CSQ dance",
        "rule AT+CSQ raw a after x b",
        "rule AT+CSQ raw a before 5 b",
        "fail-sends 1 later",
        "store pdu",
        "store text +3161 ts",
        "store pdu 00 status 9",
        "store pdu 00 index 99",
        "store pdu 00 storage XX",
        "notify SM x",
        "deliver text a b c", // the modem is in PDU mode
        "write",
        "sms +447700900123",
        "sms +4477OO900123 hi",
        "sms \"\" hi",
        "sms +447700900123 hi status 9",
        "sms 447700900123 \"" + std::string(161, 'x') + "\"",
    };
    for (const std::string& line : lines) {
        // A new modem for each line keeps an earlier line from causing a later refusal.
        ModemCore modem;
        QString error;
        EXPECT_FALSE(applyDirective(modem, QByteArray::fromStdString(line), &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

// An SMS from a number and a text: the PDU the simulator builds is what the
// driver's decoder reads back.
TEST(SmsDirective, BuildsADeliverPduOfTheNumberAndTheText)
{
    // The text decides the coding. The euro sign and the braces are in the GSM extension table, so
    // that message stays 7-bit, while Cyrillic and Chinese characters turn the whole message into
    // UCS2. The directive carries UTF-8 bytes, and the decoder gives the sender back without its
    // plus sign.
    const struct {
        const char* line;
        const char* sender;
        const char* text;
        const char* coding;
    } cases[] = {
        {"sms +447700900123 \"Hello there\"", "447700900123", "Hello there", "7-bit GSM"},
        {"sms 07700900123 \"{price} 5\xe2\x82\xac @ home\"", "07700900123", "{price} 5\u20ac @ home", "7-bit GSM"},
        {"sms +4477009001 \"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe4\xbd\xa0\xe5\xa5\xbd\"", "4477009001",
         "\u041f\u0440\u0438\u0432\u0435\u0442 \u4f60\u597d", "UCS2 16-Bit"},
        {"sms +447700900123 \"two\\r\\nlines\"", "447700900123", "two\r\nlines", "7-bit GSM"},
    };
    for (const auto& c : cases) {
        ModemCore modem;
        modem.setServiceCentre("+447802000332");
        QString error;
        ASSERT_TRUE(applyDirective(modem, c.line, &error)) << c.line << ": " << error.toStdString();
        const StoredMessage* stored = modem.store().find("SM", 1);
        ASSERT_NE(stored, nullptr) << c.line;
        EXPECT_EQ(stored->status, MessageStatus::RecUnread);
        tessel::modemix::PDUDecoder decoder;
        QString sender, centre, coding, stamp;
        // Starts as true, so the check for false below shows that the decoder has set it.
        bool segment = true;
        const QString text =
            decoder.Decode(QString::fromLatin1(stored->pdu), sender, centre, coding, stamp, segment);
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.line;
        EXPECT_EQ(sender, QLatin1String(c.sender)) << c.line;
        EXPECT_EQ(centre, QStringLiteral("447802000332")) << c.line;
        EXPECT_EQ(coding, QLatin1String(c.coding)) << c.line;
        EXPECT_FALSE(segment) << c.line;
        // The directive names no time, so only the length of the stamp is checked.
        EXPECT_EQ(stamp.size(), 20) << stamp.toStdString();
    }
}

TEST(SmsDirective, TakesTheOptionsOfStore)
{
    ModemCore modem;
    QString error;
    // Without options the message would be unread and in slot 1, as in the test above, so index 5
    // and status 1 both show a change from the default.
    ASSERT_TRUE(applyDirective(modem, "sms +447700900123 hi index 5 status 1 notify", &error)) << error.toStdString();
    const StoredMessage* stored = modem.store().find("SM", 5);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->status, MessageStatus::RecRead);
    QByteArray written;
    for (const OutputChunk& chunk : modem.takeOutput())
        written += chunk.bytes;
    EXPECT_EQ(written, "\r\n+CMTI: \"SM\",5\r\n");
}

// Ties the help text to the code: each example in it is run, and each name in directiveNames must
// be the first word of one. A new directive therefore needs a help line that starts with "e.g. "
// and works on a fresh modem, with no setup from other examples.
TEST(DirectiveHelp, EveryDirectiveHasAnExampleThatRuns)
{
    const QStringList lines = directiveHelp().split(u'\n', Qt::SkipEmptyParts);
    QList<QByteArray> explained;
    for (const QString& line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QStringLiteral("e.g. ")))
            continue;
        const QByteArray example = trimmed.mid(5).toUtf8();
        ModemCore modem;
        QString error;
        EXPECT_TRUE(applyDirective(modem, example, &error)) << example.toStdString() << ": " << error.toStdString();
        explained.append(example.left(example.indexOf(' ')));
    }
    for (const QByteArray& name : directiveNames())
        EXPECT_TRUE(explained.contains(name)) << name.toStdString() << " has no example";
}

} // namespace
