#include "platform/rpc/frame.h"

#include <QCborStreamReader>
#include <QtEndian>
#include <limits>

namespace tessel::rpc {

namespace {

struct KindName {
    FrameKind kind;
    const char* name;
};

constexpr KindName kKindNames[] = {
    {FrameKind::Create, "create"}, {FrameKind::Call, "call"},   {FrameKind::Reply, "reply"},
    {FrameKind::Event, "event"},   {FrameKind::EventReply, "eventReply"},
};

std::optional<FrameKind> kindFromName(const QString& name)
{
    for (const KindName& k : kKindNames) {
        if (name == QLatin1String(k.name))
            return k.kind;
    }
    return std::nullopt;
}

const QString kKind = QStringLiteral("kind");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kArgs = QStringLiteral("args");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kNumber = QStringLiteral("number");
const QString kSource = QStringLiteral("source");
const QString kDescription = QStringLiteral("description");

} // namespace

QString frameKindName(FrameKind kind)
{
    for (const KindName& k : kKindNames) {
        if (k.kind == kind)
            return QLatin1String(k.name);
    }
    return QStringLiteral("unknown");
}

bool isRequest(FrameKind kind)
{
    return kind == FrameKind::Create || kind == FrameKind::Call || kind == FrameKind::Event;
}

FrameKind replyKindFor(FrameKind request)
{
    return request == FrameKind::Event ? FrameKind::EventReply : FrameKind::Reply;
}

QByteArray encodeFrame(const Frame& frame)
{
    QCborMap map;
    map.insert(kKind, frameKindName(frame.kind));
    map.insert(kId, frame.id);
    if (isRequest(frame.kind))
        map.insert(kName, frame.name);
    map.insert(kArgs, frame.args);
    if (frame.kind == FrameKind::Reply && !frame.error)
        map.insert(kResult, frame.result);
    if (frame.error) {
        QCborMap error;
        error.insert(kNumber, frame.error->number);
        error.insert(kSource, frame.error->source);
        error.insert(kDescription, frame.error->description);
        map.insert(kError, error);
    }
    const QByteArray payload = map.toCborValue().toCbor();
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    out.append(payload);
    return out;
}

std::optional<Frame> frameFromCbor(const QCborMap& map, QString* why)
{
    auto fail = [why](const QString& text) -> std::optional<Frame> {
        if (why)
            *why = text;
        return std::nullopt;
    };

    const QCborValue kindValue = map.value(kKind);
    if (!kindValue.isString())
        return fail(QStringLiteral("the frame has no kind"));
    const std::optional<FrameKind> kind = kindFromName(kindValue.toString());
    if (!kind)
        return fail(QStringLiteral("unknown frame kind \"%1\"").arg(kindValue.toString()));

    Frame frame;
    frame.kind = *kind;

    const QCborValue id = map.value(kId);
    if (!id.isInteger() || id.toInteger() < 0)
        return fail(QStringLiteral("the frame has no valid id"));
    frame.id = id.toInteger();

    if (isRequest(frame.kind)) {
        const QCborValue name = map.value(kName);
        if (!name.isString() || name.toString().isEmpty())
            return fail(QStringLiteral("a %1 frame has no name").arg(frameKindName(frame.kind)));
        frame.name = name.toString();
    }

    const QCborValue args = map.value(kArgs);
    if (args.isArray())
        frame.args = args.toArray();
    else if (!args.isUndefined())
        return fail(QStringLiteral("the arguments are not an array"));

    if (frame.kind == FrameKind::Reply)
        frame.result = map.value(kResult);

    const QCborValue error = map.value(kError);
    if (!error.isUndefined()) {
        if (isRequest(frame.kind))
            return fail(QStringLiteral("a request carries an error"));
        if (!error.isMap())
            return fail(QStringLiteral("the error is not a map"));
        const QCborMap e = error.toMap();
        const QCborValue number = e.value(kNumber);
        if (!number.isInteger() || number.toInteger() < std::numeric_limits<qint32>::min()
            || number.toInteger() > std::numeric_limits<qint32>::max())
            return fail(QStringLiteral("the error has no valid number"));
        frame.error = RemoteError{qint32(number.toInteger()), e.value(kSource).toString(),
                                  e.value(kDescription).toString()};
    }
    return frame;
}

void FrameDecoder::feed(QByteArrayView bytes)
{
    if (!error_.isEmpty())
        return;
    // Drop what was consumed before growing, so the buffer holds at most one
    // partial frame plus the new bytes.
    if (offset_ > 0) {
        buffer_.remove(0, offset_);
        offset_ = 0;
    }
    buffer_.append(bytes.data(), bytes.size());
}

FrameDecoder::Status FrameDecoder::next(Frame* frame)
{
    if (!error_.isEmpty())
        return Status::Failed;
    const qsizetype available = buffer_.size() - offset_;
    if (available < 4)
        return Status::NeedMore;
    const quint32 length = qFromBigEndian<quint32>(buffer_.constData() + offset_);
    if (length == 0)
        return fail(QStringLiteral("empty frame"));
    if (length > MaxFramePayload)
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (available - 4 < qsizetype(length))
        return Status::NeedMore;

    const QByteArray payload = buffer_.mid(offset_ + 4, length);
    QCborStreamReader reader(payload);
    const QCborValue value = QCborValue::fromCbor(reader);
    if (reader.lastError() != QCborError::NoError)
        return fail(QStringLiteral("bad CBOR: %1").arg(reader.lastError().toString()));
    if (reader.currentOffset() != payload.size())
        return fail(QStringLiteral("trailing bytes after the CBOR map"));
    if (!value.isMap())
        return fail(QStringLiteral("the frame is not a CBOR map"));
    QString why;
    std::optional<Frame> parsed = frameFromCbor(value.toMap(), &why);
    if (!parsed)
        return fail(why);
    offset_ += 4 + qsizetype(length);
    *frame = std::move(*parsed);
    return Status::Ready;
}

QByteArray FrameDecoder::leftover() const
{
    return buffer_.mid(offset_);
}

FrameDecoder::Status FrameDecoder::fail(const QString& why)
{
    error_ = why;
    buffer_.clear();
    offset_ = 0;
    return Status::Failed;
}

} // namespace tessel::rpc
