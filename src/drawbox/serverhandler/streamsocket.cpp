#include "drawbox/serverhandler/streamsocket.h"

#include <QAbstractSocket>
#include <QPointer>
#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

namespace tessel {

namespace {

constexpr qsizetype kReceiveChunk = 16384;

bool IsPeersClose(int error)
{
    return error == ECONNRESET || error == EPIPE;
}

} // namespace

StreamSocket::StreamSocket(int descriptor, const QHostAddress& peer, QObject* parent)
    : QObject(parent), fd_(descriptor), peer_(peer)
{
    state_ = State::Connected;
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, &StreamSocket::OnReadable);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &StreamSocket::OnWritable);
}

qsizetype StreamOutlet::Send(QByteArrayView bytes)
{
    std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return 0;
    const ssize_t sent = ::send(fd_, bytes.data(), size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
    fd_ = -1;
    if (sent <= 0)
        return 0; // the owner's send finds the failure, or the room
    sent_ += sent;
    return sent;
}

StreamSocket::~StreamSocket()
{
    ShutOutlet();
    if (fd_ >= 0) {
        readNotifier_->setEnabled(false);
        writeNotifier_->setEnabled(false);
        ::close(fd_);
    }
}

void StreamSocket::discard(qint64 bytes)
{
    inputHead_ += qMin<qint64>(bytes, bytesAvailable());
    if (inputHead_ == input_.size()) {
        // Keeps the capacity for the next read.
        input_.resize(0);
        inputHead_ = 0;
    }
    if (ReadsMore())
        readNotifier_->setEnabled(true);
}

bool StreamSocket::TakesInput() const
{
    return bytesAvailable() < kInputLimit && output_.size() < kOutputLimit;
}

bool StreamSocket::ReadsMore() const
{
    return state_ == State::Connected && !inputEnded_ && TakesInput();
}

void StreamSocket::CheckEndOfInputSoon()
{
    if (!inputEnded_ || endCheckQueued_ || state_ != State::Connected)
        return;
    endCheckQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            endCheckQueued_ = false;
            if (state_ == State::Connected && output_.isEmpty() && !holding_)
                Fail(ECONNRESET);
        },
        Qt::QueuedConnection);
}

void StreamSocket::OnReadable()
{
    if (state_ != State::Connected)
        return;
    if (!TakesInput()) {
        // Neither more commands nor the client's close are read until the
        // client has taken its replies: a client that half-closed after its
        // last command still gets them all.
        readNotifier_->setEnabled(false);
        return;
    }
    // One buffer for every connection of the thread: the bytes are copied
    // out at once, and most reads are a short command line.
    thread_local std::array<char, kReceiveChunk> chunk;
    const ssize_t got = ::read(fd_, chunk.data(), chunk.size());
    if (got > 0) {
        // Input is the owner's to answer: a reply from the other thread
        // would leave the owner asleep with it.
        ShutOutlet();
        if (inputHead_ > 0 && inputHead_ == input_.size()) {
            input_.resize(0);
            inputHead_ = 0;
        }
        input_.append(chunk.data(), got);
        // A client that sends faster than its input is taken waits.
        if (!TakesInput())
            readNotifier_->setEnabled(false);
        emit readyRead();
        return;
    }
    if (got == 0) {
        // The peer closed its side. While replies are still on their way
        // (queued, or being written by the owner), they go out first and
        // the close follows them; what input is left stays readable.
        inputEnded_ = true;
        readNotifier_->setEnabled(false);
        if (output_.isEmpty() && !holding_)
            Fail(ECONNRESET);
        return;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
        Fail(errno);
}

std::shared_ptr<StreamOutlet> StreamSocket::OpenOutlet()
{
    // A new one each time: the other thread may still hold an earlier one.
    ShutOutlet();
    outlet_ = std::make_shared<StreamOutlet>();
    outletWanted_ = true;
    OpenOutletIfQuiet();
    return outlet_;
}

qsizetype StreamSocket::TakeOutlet()
{
    if (!outlet_)
        return 0;
    ShutOutlet();
    std::lock_guard lock(outlet_->mutex_);
    return std::exchange(outlet_->sent_, 0);
}

void StreamSocket::OpenOutletIfQuiet()
{
    if (!outletWanted_ || holding_ || !output_.isEmpty() || state_ != State::Connected)
        return;
    std::lock_guard lock(outlet_->mutex_);
    // Once per opening: a reply sent is the owner's to follow.
    if (outlet_->sent_ == 0)
        outlet_->fd_ = fd_;
}

void StreamSocket::ShutOutlet()
{
    if (!outletWanted_)
        return;
    outletWanted_ = false;
    std::lock_guard lock(outlet_->mutex_);
    outlet_->fd_ = -1;
}

bool StreamSocket::write(QByteArrayView bytes)
{
    // What the other thread sent goes before this.
    ShutOutlet();
    if (state_ != State::Connected)
        return false;
    output_.append(bytes.data(), bytes.size());
    // Sent by the next flush() or, failing that, when the loop comes round.
    if (!holding_)
        writeNotifier_->setEnabled(true);
    return true;
}

void StreamSocket::flush()
{
    holding_ = false;
    if (!output_.isEmpty() && state_ != State::Unconnected)
        SendQueued();
    OpenOutletIfQuiet();
    CheckEndOfInputSoon();
}

void StreamSocket::OnWritable()
{
    const qsizetype queued = output_.size();
    const QPointer<StreamSocket> alive(this);
    SendQueued();
    if (alive && state_ == State::Connected && output_.size() < queued)
        emit bytesWritten(queued - output_.size());
}

void StreamSocket::SendQueued()
{
    if (state_ == State::Unconnected)
        return;
    if (!output_.isEmpty()) {
        const ssize_t sent = ::send(fd_, output_.constData(), size_t(output_.size()), MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            Fail(errno);
            return;
        }
        if (sent == output_.size())
            output_.resize(0);
        else if (sent > 0)
            output_.remove(0, sent);
        if (ReadsMore())
            readNotifier_->setEnabled(true);
    }
    if (!output_.isEmpty()) {
        writeNotifier_->setEnabled(true); // the rest when the client takes more
        return;
    }
    writeNotifier_->setEnabled(false);
    if (state_ == State::Closing)
        CloseNow();
    else
        OpenOutletIfQuiet();
    CheckEndOfInputSoon();
}

void StreamSocket::disconnectFromHost()
{
    if (state_ != State::Connected)
        return;
    state_ = State::Closing;
    readNotifier_->setEnabled(false);
    if (output_.isEmpty())
        CloseNow();
    else if (!holding_)
        writeNotifier_->setEnabled(true);
}

void StreamSocket::abort()
{
    output_.clear();
    CloseNow();
}

void StreamSocket::Fail(int error)
{
    if (!IsPeersClose(error)) {
        errorString_ = QString::fromLocal8Bit(std::strerror(error));
        QPointer<StreamSocket> alive(this);
        emit errorOccurred(int(QAbstractSocket::NetworkError));
        if (!alive)
            return;
    } else {
        errorString_ = QStringLiteral("The remote host closed the connection");
    }
    output_.clear();
    CloseNow();
}

void StreamSocket::CloseNow()
{
    if (state_ == State::Unconnected)
        return;
    state_ = State::Unconnected;
    ShutOutlet();
    readNotifier_->setEnabled(false);
    writeNotifier_->setEnabled(false);
    ::close(fd_);
    fd_ = -1;
    emit disconnected();
}

} // namespace tessel
