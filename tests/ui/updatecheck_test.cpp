#include "ui/support/guienv.h"
#include "ui/updatechecker.h"
#include "ui/updatewindow.h"

#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessel;
using test::waitUntil;

namespace {

// A one-answer HTTP server on loopback: records the request line, answers
// with the body (or with nothing at all when silent).
class UpdateServer : public QObject {
public:
    explicit UpdateServer(QByteArray body, bool silent = false) : body_(std::move(body)), silent_(silent)
    {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                request_ += socket->readAll();
                if (!request_.contains("\r\n\r\n") || silent_)
                    return;
                socket->write("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                              + QByteArray::number(body_.size()) + "\r\n\r\n" + body_);
                socket->disconnectFromHost();
            });
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/check?v=").arg(server_.serverPort()); }
    QByteArray requestLine() const { return request_.left(request_.indexOf("\r\n")); }

private:
    QTcpServer server_;
    QByteArray body_;
    bool silent_;
    QByteArray request_;
};

TEST(UpdateAnswer, FramedAnswersAndTheirNotices)
{
    bool framed = false;
    auto notices = ui::parseUpdateAnswer("<IUC>\r\nALERT: stop now\r\nINFO: 1.1 is out\r\nWARNING: soon\r\n</IUC>\r\n", &framed);
    ASSERT_TRUE(framed);
    ASSERT_EQ(notices.size(), 3);
    EXPECT_EQ(notices[0].messageType, 1);
    EXPECT_EQ(notices[0].text, QStringLiteral("stop now"));
    EXPECT_EQ(notices[1].messageType, 6);
    EXPECT_EQ(notices[2].messageType, 4);
    for (const char* bad : {"", "<IUC></IUC>", "<html>\r\n</IUC>\r\n", "<IUC>\r\nINFO: x\r\n</IUC>"}) {
        ui::parseUpdateAnswer(bad, &framed);
        EXPECT_FALSE(framed) << bad;
    }
}

TEST(UpdateCheckWindow, ShowsUpToDateAndRecordsTheCheck)
{
    test::GuiHome home;
    UpdateServer server("<IUC>\r\n</IUC>\r\n");
    test::setRootValue(QStringLiteral("IUCServer"), server.address());
    auto* checker = new ui::UpdateChecker;
    checker->setPollInterval(20);
    ui::UpdateCheckWindow window(false, checker);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.logText().contains(QStringLiteral("up to date")); }));
    EXPECT_EQ(window.logText(),
              QStringLiteral("Connecting to server...\n\n\nYour current version of Tessel:Server is up to date.\n\n"));
    EXPECT_TRUE(server.requestLine().startsWith("GET /check?v=1.0.0 "));
    test::saveSnapshot(&window, QStringLiteral("ui_update_check"));
}

TEST(UpdateCheckWindow, ConsoleVariantShowsNoticesGreenOnBlack)
{
    test::GuiHome home;
    UpdateServer server("<IUC>\r\nWARNING: Version 1.1 fixes a fault\r\n</IUC>\r\n");
    test::setRootValue(QStringLiteral("IUCServer"), server.address());
    auto* checker = new ui::UpdateChecker;
    checker->setPollInterval(20);
    ui::UpdateCheckWindow window(true, checker);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.logText().contains(QStringLiteral("fixes")); }));
    EXPECT_TRUE(window.logText().endsWith(QStringLiteral("Version 1.1 fixes a fault\n")));
    test::saveSnapshot(&window, QStringLiteral("console_update_check"));
}

TEST(UpdateCheckWindow, SilentServerGivesTheTwoProblemMessagesAfterTheLastPoll)
{
    test::GuiHome home;
    UpdateServer server("", true);
    test::setRootValue(QStringLiteral("IUCServer"), server.address());
    auto* checker = new ui::UpdateChecker;
    checker->setPollInterval(5);
    ui::UpdateCheckWindow window(false, checker);
    ASSERT_TRUE(waitUntil([&] { return window.logText().contains(QStringLiteral("Note:")); }));
    EXPECT_TRUE(window.logText().contains(QStringLiteral("There was a problem connecting to the server.")));
    // Keys change nothing, and Escape does not close it.
    const QString before = window.logText();
    window.show();
    window.log()->setFocus();
    QTest::keyClicks(window.log(), QStringLiteral("abc"));
    QTest::keyClick(window.log(), Qt::Key_Backspace);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(window.logText(), before);
    EXPECT_TRUE(window.isVisible());
}

TEST(UpdateCheckWindow, ClosedBeforeTheAnswerShowsNothingMore)
{
    test::GuiHome home;
    UpdateServer server("", true);
    test::setRootValue(QStringLiteral("IUCServer"), server.address());
    auto* checker = new ui::UpdateChecker;
    checker->setPollInterval(5);
    QPointer<ui::UpdateChecker> alive(checker);
    {
        ui::UpdateCheckWindow window(false, checker);
        window.close();
    }
    // The checker ends itself once its check is over.
    ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));
}

} // namespace
