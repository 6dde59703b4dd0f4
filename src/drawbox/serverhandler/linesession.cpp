#include "drawbox/serverhandler/linesession.h"

#include "drawbox/serverhandler/streamsocket.h"
#include "platform/net/socketerrors.h"

#include <QPointer>
#include <QScopeGuard>

namespace tessel {

namespace {

constexpr qsizetype kReadChunk = 16384;

} // namespace

LineSession::LineSession(int TicksAllowed, QObject* parent)
    : frmServer(parent), ticksAllowed_(TicksAllowed)
{
}

QString LineSession::FailureText(const std::exception& error, const QString& FallbackSource)
{
    return net::FailureReport(error, FallbackSource);
}

void LineSession::OnDataArrival()
{
    Pump();
}

void LineSession::OnRepliesSent()
{
    if (repliesBacklogged_ && Socket() && Socket()->bytesToWrite() < StreamSocket::kOutputLimit)
        Pump();
}

void LineSession::OnConnectionTimer()
{
    if (closing_) {
        // The client does not take the last reply; stop waiting for it.
        if (Socket())
            Socket()->abort();
        Finish();
        return;
    }
    if (++ticks_ < ticksAllowed_)
        return;
    ticks_ = 0;
    OnTimeUp();
}

void LineSession::Pump()
{
    if (pumping_ || !CanPump())
        return;
    // The replies to what is read now leave together at the end, after
    // OnPumped, however the pump ends.
    const QPointer<StreamSocket> socket = Socket();
    if (socket)
        socket->holdWrites();
    const auto release = qScopeGuard([&socket] {
        if (socket)
            socket->flush();
    });
    pumping_ = true;
    repliesBacklogged_ = false;
    while (!IsReleased() && !HasEnded() && !closing_) {
        if (socket && socket->bytesToWrite() >= StreamSocket::kOutputLimit) {
            // What the kernel takes goes now; the rest of the input waits
            // until the client has read what it was sent.
            socket->flush();
            if (socket && socket->bytesToWrite() >= StreamSocket::kOutputLimit) {
                repliesBacklogged_ = true;
                break;
            }
            socket->holdWrites();
            continue;
        }
        LineReader::Line line;
        if (reader_.Next(line, LineLimit())) {
            if (!HandleLine(line))
                break;
            continue;
        }
        StreamSocket* const reading = Socket();
        if (!reading)
            break;
        const QByteArrayView arrived = reading->buffered();
        if (arrived.isEmpty())
            break;
        const QByteArrayView chunk = arrived.first(qMin<qsizetype>(arrived.size(), kReadChunk));
        reader_.Append(chunk);
        reading->discard(chunk.size());
    }
    pumping_ = false;
    OnPumped();
}

bool LineSession::HasUnreadInput() const
{
    return reader_.Pending() > 0 || (Socket() && Socket()->bytesAvailable() > 0);
}

void LineSession::PumpEarlyInput()
{
    if (!IsReleased() && !HasEnded() && Socket() && Socket()->bytesAvailable() > 0)
        Pump();
    else
        FlushReplies();
}

void LineSession::CloseWhenDone()
{
    if (closing_ || IsReleased())
        return;
    closing_ = true;
    // Sends what is queued, then closes; the close event ends the session.
    Disconnect();
    if (!Socket() || Socket()->state() == StreamSocket::State::Unconnected)
        Finish();
}

} // namespace tessel
