#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <vector>

namespace tessel::carrow {

struct PostResult {
    bool ok = false; // the whole answer arrived without a transport or HTTP failure
    QByteArray answer;
    QString why;
};

// Posts each body to the URL as text/xml, with at most `inFlight` requests
// open at once, each bounded by timeoutMs from its own start, and waits (a
// nested event loop) until every one has been answered, has failed or has
// timed out. Results are in the order of the bodies.
std::vector<PostResult> PostAll(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies,
                                int inFlight, int timeoutMs);

} // namespace tessel::carrow
