// The gateway client's other roads, against real peers on loopback: https
// with the gateway's certificate checked, a proxy that the environment names,
// and an account in the gateway's URL.
#include "carrow/gatewayclient.h"
#include "scriptedgateway.h"
#include "testcertificates.h"
#include "testproxy.h"

#include <QSslSocket>
#include "loopclient.h"

#include <QTcpServer>
#include <gtest/gtest.h>
#include <optional>

namespace tessel::test {
namespace {

using Reply = ScriptedGateway::Reply;

const QByteArray kAccepted = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

carrow::PostResult postOne(const QUrl& url, const QByteArray& body = "<m>1</m>")
{
    carrow::GatewayClient client;
    return client.PostAll(url, {body}, 1, 10000).at(0);
}

QUrl withAccount(QUrl url, const QString& user, const QString& password)
{
    url.setUserName(user, QUrl::DecodedMode);
    url.setPassword(password, QUrl::DecodedMode);
    return url;
}

// A gateway on loopback whose certificate, for 127.0.0.1, comes from a CA
// that the process trusts.
class GatewayTlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QSslSocket::supportsSsl());
        const TlsIdentity identity = certificates.Issue({QStringLiteral("IP:127.0.0.1")});
        gateway.UseTls(identity.certificate, identity.key);
    }

    TestCertificates certificates;
    TrustedCa trust{certificates.Ca()};
    ScriptedGateway gateway;
};

TEST_F(GatewayTlsTest, AGatewayWithATrustedCertificateGetsEachPostOverAKeptConnection)
{
    carrow::GatewayClient client;
    for (int run = 0; run < 2; ++run) {
        for (const carrow::PostResult& result : client.PostAll(gateway.url(), {"<m>1</m>", "<m>2</m>"}, 1, 10000)) {
            EXPECT_TRUE(result.ok) << result.why.toStdString();
            EXPECT_EQ(result.answer, "ok");
        }
    }
    ASSERT_EQ(gateway.requests.size(), 4);
    EXPECT_EQ(gateway.requests[0], "POST /gw HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(gateway.port()) +
                                       "\r\nContent-Type: text/xml\r\nAccept-Encoding: identity\r\nContent-Length: "
                                       "8\r\n\r\n<m>1</m>");
    EXPECT_EQ(gateway.connections, 1);
    EXPECT_EQ(client.IdleConnections(), 1);
}

// A gateway that ends an idle TLS connection says goodbye before it closes:
// the bytes waiting on the connection are no sign that it is still open.
TEST_F(GatewayTlsTest, AnIdleConnectionTheGatewayClosedIsNotUsedAgain)
{
    carrow::GatewayClient client;
    ASSERT_TRUE(client.PostAll(gateway.url(), {"<m>1</m>"}, 1, 10000).at(0).ok);
    gateway.closeAll();
    const carrow::PostResult result = client.PostAll(gateway.url(), {"<m>2</m>"}, 1, 10000).at(0);
    EXPECT_TRUE(result.ok) << result.why.toStdString();
    EXPECT_EQ(gateway.connections, 2);
    EXPECT_EQ(gateway.requests.size(), 2);
}

// A certificate that does not verify ends the post before anything is sent,
// on the client's own connections and on Qt's network access alike (an
// account in the URL takes that road).
TEST_F(GatewayTlsTest, AGatewayWhoseCertificateDoesNotVerifyGetsNothing)
{
    const struct {
        const char* name;
        TlsIdentity identity;
        const char* why;
    } cases[] = {
        {"self-signed", certificates.SelfSigned({QStringLiteral("IP:127.0.0.1")}), "self-signed"},
        {"issued for another host", certificates.Issue({QStringLiteral("DNS:elsewhere.test")}), "host name"},
    };
    for (const auto& c : cases) {
        ScriptedGateway untrusted;
        untrusted.UseTls(c.identity.certificate, c.identity.key);
        const QUrl withAnAccount = withAccount(untrusted.url(), QStringLiteral("acct"), QStringLiteral("pw"));
        for (const QUrl& url : {untrusted.url(), withAnAccount}) {
            const carrow::PostResult result = postOne(url);
            const std::string name = std::string(c.name) + (url.userInfo().isEmpty() ? "" : ", with an account");
            EXPECT_FALSE(result.ok) << name;
            EXPECT_FALSE(result.outcomeUnknown) << name;
            EXPECT_TRUE(result.why.contains(QLatin1String(c.why), Qt::CaseInsensitive))
                << name << ": " << result.why.toStdString();
        }
        EXPECT_TRUE(untrusted.requests.isEmpty()) << c.name;
    }
}

// The proxy carries http as a forwarded request and https through a tunnel,
// with the gateway's certificate checked end to end.
TEST(GatewayProxyTest, PostsGoThroughTheProxyThatTheEnvironmentNames)
{
    TestCertificates certificates;
    TrustedCa trust(certificates.Ca());
    const TlsIdentity carrier = certificates.Issue({QStringLiteral("DNS:carrier.test")});
    const TlsIdentity stranger = certificates.SelfSigned({QStringLiteral("DNS:carrier.test")});
    const struct {
        const char* name;
        const TlsIdentity* identity;
        const char* requestLine; // %1: the gateway's port
        bool ok;
    } cases[] = {
        {"http", nullptr, "POST http://carrier.test:%1/xmlgw?k=1 HTTP/1.1", true},
        {"https", &carrier, "CONNECT carrier.test:%1 HTTP/1.1", true},
        {"https, a certificate that does not verify", &stranger, "CONNECT carrier.test:%1 HTTP/1.1", false},
    };
    for (const auto& c : cases) {
        ScriptedGateway gateway;
        if (c.identity)
            gateway.UseTls(c.identity->certificate, c.identity->key);
        TestProxy proxy(gateway.port());
        ProxyEnvironment environment(proxy.url());
        QUrl url = gateway.url(QStringLiteral("/xmlgw"));
        url.setHost(QStringLiteral("carrier.test"));
        url.setQuery(QStringLiteral("k=1"));
        const carrow::PostResult result = postOne(url);
        ASSERT_EQ(proxy.requestLines.size(), 1) << c.name;
        EXPECT_EQ(proxy.requestLines[0], QByteArray(c.requestLine).replace("%1", QByteArray::number(gateway.port())))
            << c.name;
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.why.toStdString();
        EXPECT_FALSE(result.outcomeUnknown) << c.name;
        if (c.ok) {
            EXPECT_EQ(result.answer, "ok") << c.name;
            ASSERT_EQ(gateway.requests.size(), 1) << c.name;
            EXPECT_TRUE(gateway.requests[0].startsWith("POST /xmlgw?k=1 HTTP/1.1\r\n")) << c.name;
            EXPECT_TRUE(gateway.requests[0].endsWith("\r\n\r\n<m>1</m>")) << c.name;
        } else {
            EXPECT_TRUE(gateway.requests.isEmpty()) << c.name;
            EXPECT_FALSE(result.why.isEmpty()) << c.name;
        }
    }
}

TEST(GatewayProxyTest, AProxyThatCannotBeReachedFailsThePost)
{
    ScriptedGateway gateway;
    const quint16 closed = FreePort(); // nothing listens there, and no other test will
    ASSERT_NE(closed, 0);
    ProxyEnvironment environment(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed)));
    QUrl url = gateway.url();
    url.setHost(QStringLiteral("carrier.test"));
    const carrow::PostResult result = postOne(url);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.outcomeUnknown);
    EXPECT_FALSE(result.why.isEmpty());
    EXPECT_TRUE(gateway.requests.isEmpty());
}

// A proxy that asks for an account gets the one its URL in the environment
// carries, and the gateway gets the request once.
TEST(GatewayProxyTest, AProxyThatAsksForAnAccountGetsTheOneTheEnvironmentGives)
{
    TestCertificates certificates;
    TrustedCa trust(certificates.Ca());
    const TlsIdentity carrier = certificates.Issue({QStringLiteral("DNS:carrier.test")});
    for (const bool tls : {false, true}) {
        ScriptedGateway gateway;
        if (tls)
            gateway.UseTls(carrier.certificate, carrier.key);
        TestProxy proxy(gateway.port());
        proxy.requiredAuthorization = "Basic " + QByteArray("relay:pr0xy").toBase64();
        ProxyEnvironment environment(withAccount(proxy.url(), QStringLiteral("relay"), QStringLiteral("pr0xy")));
        QUrl url = gateway.url();
        url.setHost(QStringLiteral("carrier.test"));
        const carrow::PostResult result = postOne(url);
        EXPECT_TRUE(result.ok) << (tls ? "https: " : "http: ") << result.why.toStdString();
        EXPECT_EQ(gateway.requests.size(), 1) << (tls ? "https" : "http");
        for (const QByteArray& request : std::as_const(gateway.requests))
            EXPECT_FALSE(request.contains("Proxy-Authorization")) << "the proxy's account is for the proxy alone";
    }
}

// On Qt's network access too a request goes out once at most: a gateway
// that closes without a whole answer does not get it again, and the post's
// outcome is unknown.
TEST(GatewayRoadsTest, AGatewayThatClosesWithoutAWholeAnswerGetsThePostOnce)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } closes[] = {
        {"closed unanswered", ""},
        {"closed mid-head", "HTTP/1.1 200 OK\r\nContent-Le"},
        {"closed mid-body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nok"},
    };
    for (const auto& c : closes) {
        for (const bool throughProxy : {false, true}) {
            const std::string name = std::string(c.name) + (throughProxy ? ", through a proxy" : ", with an account");
            ScriptedGateway gateway;
            gateway.standing = {c.bytes, true};
            TestProxy proxy(gateway.port());
            std::optional<ProxyEnvironment> environment;
            QUrl url = gateway.url();
            if (throughProxy) {
                environment.emplace(proxy.url());
                url.setHost(QStringLiteral("carrier.test"));
            } else {
                url = withAccount(url, QStringLiteral("acct"), QStringLiteral("pw"));
            }
            const carrow::PostResult result = postOne(url);
            EXPECT_EQ(gateway.requests.size(), 1) << name;
            EXPECT_FALSE(result.ok) << name;
            EXPECT_TRUE(result.outcomeUnknown) << name << ": " << result.why.toStdString();
        }
    }
}

// The wait and the answer have the same bounds on Qt's network access.
TEST(GatewayRoadsTest, QtsNetworkAccessBoundsTheWaitAndTheAnswer)
{
    const struct {
        const char* name;
        Reply reply;
        bool ok;
        const char* why;
    } cases[] = {
        {"an answer within the limit",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(carrow::kMaxAnswerBytes) + "\r\n\r\n" +
          QByteArray(carrow::kMaxAnswerBytes, 'a')},
         true, ""},
        {"an answer beyond it",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(carrow::kMaxAnswerBytes + 1) + "\r\n\r\n" +
          QByteArray(carrow::kMaxAnswerBytes + 1, 'a')},
         false, "the answer was longer than 65536 bytes and was not read"},
        {"no answer", {""}, false, "no answer within 300 ms"},
    };
    for (const auto& c : cases) {
        ScriptedGateway gateway;
        gateway.standing = c.reply;
        carrow::GatewayClient client;
        const carrow::PostResult result =
            client.PostAll(withAccount(gateway.url(), QStringLiteral("acct"), QStringLiteral("pw")), {"<m/>"}, 1, 300)
                .at(0);
        EXPECT_EQ(gateway.requests.size(), 1) << c.name;
        EXPECT_EQ(result.ok, c.ok) << c.name << ": " << result.why.toStdString();
        EXPECT_EQ(result.outcomeUnknown, !c.ok) << c.name;
        EXPECT_EQ(result.why.toStdString(), c.why) << c.name;
        if (c.ok) {
            EXPECT_EQ(result.answer.size(), carrow::kMaxAnswerBytes) << c.name;
        }
    }
}

// A time-out while the connection is still being made (a peer that takes
// the connection and never speaks TLS) is a plain failure on either road:
// the request never left, so the gateway cannot have taken it.
TEST(GatewayRoadsTest, ATimeOutBeforeTheRequestLeftIsAPlainFailure)
{
    ASSERT_TRUE(QSslSocket::supportsSsl());
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket*> taken;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = silent.nextPendingConnection())
            taken.append(socket);
    });
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/gw").arg(silent.serverPort()));
    const struct {
        const char* name;
        QUrl url;
    } roads[] = {
        {"own connections", url},
        {"Qt's network access", withAccount(url, QStringLiteral("acct"), QStringLiteral("pw"))},
    };
    for (const auto& road : roads) {
        carrow::GatewayClient client;
        const carrow::PostResult result = client.PostAll(road.url, {"<m/>"}, 1, 300).at(0);
        EXPECT_FALSE(result.ok) << road.name;
        EXPECT_FALSE(result.outcomeUnknown) << road.name << ": " << result.why.toStdString();
        EXPECT_FALSE(result.why.isEmpty()) << road.name;
    }
    EXPECT_FALSE(taken.isEmpty()) << "the connections were made";
}

// A redirect is the gateway's refusal on either road: following it would
// take another page's answer for the post's.
TEST(GatewayRoadsTest, ARedirectIsARefusal)
{
    for (const QByteArray status : {"301 Moved Permanently", "302 Found", "303 See Other", "307 Temporary Redirect"}) {
        for (const bool withAnAccount : {false, true}) {
            const std::string name = status.toStdString() + (withAnAccount ? ", with an account" : "");
            ScriptedGateway gateway;
            gateway.answer = [&status](const QByteArray& request) -> Reply {
                if (request.startsWith("POST /gw "))
                    return {"HTTP/1.1 " + status + "\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"};
                return {"HTTP/1.1 200 OK\r\nContent-Length: 49\r\n\r\n<response><return-code>0</return-code></response>"};
            };
            const QUrl url = withAnAccount ? withAccount(gateway.url(), QStringLiteral("a"), QStringLiteral("b"))
                                           : gateway.url();
            const carrow::PostResult result = postOne(url);
            EXPECT_EQ(gateway.requests.size(), 1) << name;
            EXPECT_FALSE(result.ok) << name;
            EXPECT_FALSE(result.outcomeUnknown) << name;
            EXPECT_EQ(result.why.toStdString(), "the gateway answered HTTP " + status.toStdString()) << name;
        }
    }
}

// An account in the URL goes with the request as Basic authorization, its
// text in UTF-8; a gateway that does not take it fails the post, and says
// so without the password.
TEST(GatewayCredentialsTest, TheAccountInTheUrlGoesWithTheRequest)
{
    const QString user = QStringLiteral("tnz@acct");
    const QString password = QStringLiteral("p:w%d@\u00e9");
    const QByteArray authorization = "\r\nAuthorization: Basic " + (user + ':' + password).toUtf8().toBase64() + "\r\n";
    const struct {
        const char* name;
        QString password;
        QByteArray answer; // to a request with the right account
        const char* why; // none: accepted
    } cases[] = {
        {"the right account", password, kAccepted, nullptr},
        {"a wrong password", QStringLiteral("guess"), kAccepted, "the gateway answered HTTP 401 Unauthorized"},
        {"the right account, and a failure", password, "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n",
         "the gateway answered HTTP 503 Busy"},
    };
    for (const auto& c : cases) {
        ScriptedGateway gateway;
        gateway.answer = [&](const QByteArray& request) -> Reply {
            if (request.contains(authorization))
                return {c.answer};
            return {"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"carrier\", charset=\"UTF-8\"\r\n"
                    "Content-Length: 0\r\n\r\n"};
        };
        const carrow::PostResult result = postOne(withAccount(gateway.url(), user, c.password));
        ASSERT_EQ(gateway.requests.size(), 1) << c.name;
        EXPECT_TRUE(gateway.requests[0].endsWith("\r\n\r\n<m>1</m>")) << c.name;
        EXPECT_EQ(gateway.requests[0].contains(authorization), c.password == password) << c.name;
        EXPECT_EQ(result.ok, !c.why) << c.name << ": " << result.why.toStdString();
        EXPECT_FALSE(result.outcomeUnknown) << c.name;
        if (!c.why) {
            EXPECT_EQ(result.answer, "ok");
        } else {
            EXPECT_EQ(result.why.toStdString(), c.why) << c.name;
        }
    }
}

} // namespace
} // namespace tessel::test
