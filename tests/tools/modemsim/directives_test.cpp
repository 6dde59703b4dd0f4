#include "coretesting.h"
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
    for (const char* line : {"write \"abc", "write \\q", "write \\x4", "write \"\\xZZ\""}) {
        QString error;
        EXPECT_FALSE(tokenizeDirective(line, &error).has_value()) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

TEST(ApplyDirective, ScriptsTheModem)
{
    ModemCore modem;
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
    EXPECT_EQ(exchange(modem, "AT+CBC=?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\n+CMS ERROR: 500\r\n");
    EXPECT_EQ(exchange(modem, "AT+CNMI=2,1,0,0,0\r"), "\r\nOK\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPMS?\r"), "\r\n+CPMS: \"SM\",2,3,\"SM\",2,3,\"SM\",2,3\r\n\r\nOK\r\n");
    const StoredMessage* text = modem.store().find("SM", 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text, "hi\r\nthere");
    EXPECT_EQ(text->status, MessageStatus::RecRead);
    const StoredMessage* pdu = modem.store().find("SM", 3);
    ASSERT_NE(pdu, nullptr);
    EXPECT_EQ(pdu->listedLength, 20);
    exchange(modem, "AT+CMGF=1\r");
    exchange(modem, "AT+CMGS=\"1\"\rx\x1a");
    EXPECT_EQ(modem.sentMessages().value(0).reference, 200);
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
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\nERROR\r\n");
    EXPECT_EQ(exchange(modem, "AT+CPIN?\r"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    exchange(modem, "AT+CPIN=\"1234\"\r");
    EXPECT_EQ(exchange(modem, "AT+CMGS=15\r0011000B911326880736F40000A70141\x1a"),
              "\r\n> \r\n+CMS ERROR: 38\r\n");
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
    ASSERT_TRUE(applyDirective(modem, "notify SM 1 2", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMTI: \"SM\",1\r\n\r\n+CMTI: \"SM\",2\r\n");
    ASSERT_TRUE(applyDirective(modem, "store pdu 0001000B911326880736F40000A70141 notify", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMTI: \"SM\",1\r\n");
    ASSERT_TRUE(applyDirective(modem, "write \"\\r\\nRING\\r\\n\"", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\nRING\r\n");
    ASSERT_TRUE(applyDirective(modem, "silent on", &error));
    EXPECT_EQ(exchange(modem, "AT\r"), "");
    ASSERT_TRUE(applyDirective(modem, "silent off", &error));
    ASSERT_TRUE(applyDirective(modem, "silent-after 0", &error));
    EXPECT_EQ(exchange(modem, "AT\r"), "");
    ASSERT_TRUE(applyDirective(modem, "silent-after off", &error));
    EXPECT_EQ(exchange(modem, "AT\r"), "AT\r\r\nOK\r\n");
    ASSERT_TRUE(applyDirective(modem, "deliver pdu 0001000B911326880736F40000A70141", &error));
    EXPECT_EQ(modem.takeOutput().value(0).bytes, "\r\n+CMT: ,15\r\n0001000B911326880736F40000A70141\r\n");
}

TEST(ApplyDirective, RefusesWhatItCannotRun)
{
    const char* lines[] = {
        "frobnicate",
        "pin",
        "echo maybe",
        "late-ready x commands",
        "late-ready 3 minutes",
        "modes fax",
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
        "store text a b c length 3",
        "notify SM x",
        "deliver text a b c", // the modem is in PDU mode
        "write",
    };
    for (const char* line : lines) {
        ModemCore modem;
        QString error;
        EXPECT_FALSE(applyDirective(modem, line, &error)) << line;
        EXPECT_FALSE(error.isEmpty()) << line;
    }
}

} // namespace
