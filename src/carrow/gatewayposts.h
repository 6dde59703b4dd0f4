#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace tessel::carrow {

class PostGate;

// A carrier's answer is a few hundred bytes: a longer one is cut off unread,
// so that a broken or hostile gateway cannot fill the memory.
constexpr qint64 kMaxAnswerBytes = 64 * 1024;

struct PostResult {
    bool ok = false; // the whole answer arrived without a transport or HTTP failure
    // Not ok, though the gateway may have taken the request: it timed out or
    // its answer was too long to read.
    bool outcomeUnknown = false;
    // Given up before it started (PostGate::GiveUpRest): nothing went out.
    bool notSent = false;
    QByteArray answer;
    QString why;
};

// The result of a request given up before it started.
PostResult NotSentResult();

// Told of each post as soon as it has ended, during the wait.
using PostEnded = std::function<void(size_t index, const PostResult& result)>;

// Posts each body to the URL as text/xml, with at most `inFlight` requests
// open at once, each bounded by timeoutMs from its own start, and waits (a
// nested event loop) until every one has been answered, has failed or has
// timed out. An answer longer than kMaxAnswerBytes is aborted. A request
// goes out once at most: one whose connection ends before a whole answer is
// not sent again, and its outcome is unknown. Results are in the order of
// the bodies; `ended`, when given, has each one as soon as it is known.
// `gate`, when given, holds back or gives up the requests not yet started.
std::vector<PostResult> PostAll(QNetworkAccessManager& http, const QUrl& url, const std::vector<QByteArray>& bodies,
                                int inFlight, int timeoutMs, const PostEnded& ended = {}, PostGate* gate = nullptr);

} // namespace tessel::carrow
