/*
 * Checks the helpers for log filtering, port parsing and socket error reporting, mostly with
 * tables of inputs and expected results. No socket is opened: each test calls one function
 * directly and compares its value or the ComError it throws.
 */
#include "platform/com/comerror.h"
#include "platform/net/socketerrors.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace tessel::net {
namespace {

TEST(LogFilter, EachModePassesItsTypes)
{
    struct Case {
        qint16 mode;
        int lastPassing; // types 1 to lastPassing pass, the rest not
    };
    // Types 1 to 8 are tried, so 99 means that all of them pass and 0 that none does. Modes 3 and
    // -1 lie outside 0 to 2 and let nothing through.
    const Case cases[] = {{0, 4}, {1, 6}, {2, 99}, {3, 0}, {-1, 0}};
    for (const Case& c : cases) {
        for (int type = 1; type <= 8; ++type)
            EXPECT_EQ(PassesLogFilter(c.mode, type), type <= c.lastPassing) << "mode " << c.mode << " type " << type;
    }
}

TEST(PortNumber, WholeNumbersFromOneTo65535)
{
    const struct {
        const char* text;
        quint16 port;
    } valid[] = {{"1", 1}, {"110", 110}, {" 25 ", 25}, {"65535", 65535}};
    for (const auto& c : valid)
        EXPECT_EQ(PortNumber(QString::fromLatin1(c.text), QStringLiteral("Test")), c.port) << c.text;

    // 0 and 65536 sit just outside the range. Blanks are accepted around the number, as in " 25 ",
    // but not inside it, and "0x19" is refused although it is 25 in hexadecimal.
    for (const char* text : {"", "0", "65536", "-1", "25x", "2 5", "1.5", "0x19"}) {
        try {
            PortNumber(QString::fromLatin1(text), QStringLiteral("Test"));
            // Not fatal, so the remaining texts are still tried.
            ADD_FAILURE() << "'" << text << "' taken as a port";
        } catch (const ComError& e) {
            EXPECT_EQ(e.number(), 13) << text;
            EXPECT_EQ(e.source(), QStringLiteral("Test")) << text;
        }
    }
}

TEST(SocketErrorNumber, KnownErrorsAndTheRest)
{
    const struct {
        QAbstractSocket::SocketError error;
        int number;
    } cases[] = {
        {QAbstractSocket::ConnectionRefusedError, 10061}, {QAbstractSocket::RemoteHostClosedError, 10053},
        {QAbstractSocket::HostNotFoundError, 11001},      {QAbstractSocket::SocketTimeoutError, 10060},
        {QAbstractSocket::NetworkError, 10050},           {QAbstractSocket::AddressInUseError, 10048},
        {QAbstractSocket::UnsupportedSocketOperationError, 10000 + int(QAbstractSocket::UnsupportedSocketOperationError)},
    };
    // The last case has no number of its own and falls back to 10000 plus Qt's value, here 10 and
    // so 10010.
    for (const auto& c : cases)
        EXPECT_EQ(SocketErrorNumber(c.error), c.number) << int(c.error);
}

TEST(FailureReport, ComErrorsNameTheirSourceOthersTheFallback)
{
    EXPECT_EQ(FailureReport(ComError(13, QStringLiteral("Fetchel"), QStringLiteral("Type mismatch")),
                            QStringLiteral("Other")),
              QStringLiteral("Fetchel: 13. Type mismatch"));
    // A plain exception carries neither number nor source, so the report shows 0 and the fallback
    // name.
    EXPECT_EQ(FailureReport(std::runtime_error("out of memory"), QStringLiteral("Sendrel")),
              QStringLiteral("Sendrel: 0. out of memory"));
}

TEST(ThrowNotConnected, RaisesTheConnectionStateError)
{
    try {
        ThrowNotConnected(QStringLiteral("Sendrel"));
    } catch (const ComError& e) {
        EXPECT_EQ(e.number(), 40006);
        EXPECT_EQ(e.source(), QStringLiteral("Sendrel"));
        return;
    }
    FAIL() << "nothing thrown";
}

} // namespace
} // namespace tessel::net
