#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QTcpServer>
#include <functional>
#include <optional>

namespace tessel::test {

struct GatewayRequest {
    QByteArray method;
    QByteArray path;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

struct GatewayAnswer {
    int status = 200;
    QByteArray body;
    // The connection is closed at once, nothing written.
    bool hangUp = false;
};

// A small HTTP server on loopback standing in for the carrier gateway: it
// records each request and answers as `respond` says (nothing at all for
// an empty answer), then closes the connection.
class TestGateway : public QObject {
    Q_OBJECT

public:
    TestGateway();

    QString url() const;

    std::function<std::optional<GatewayAnswer>(const GatewayRequest&)> respond;
    QList<GatewayRequest> requests;

    // An answer carrying the return code.
    static GatewayAnswer returnCode(const QByteArray& code);

private:
    void serve(QTcpSocket* socket);

    QTcpServer server_;
};

} // namespace tessel::test
