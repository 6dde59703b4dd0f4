/*
 * Converts between frames and their bytes on the wire: a 4-byte big-endian payload length followed
 * by one CBOR map. encodeFrame writes that form directly. For input, feed() collects bytes and
 * next() takes out one frame at a time, first through readEntries, which deals with CBOR syntax,
 * then through frameFromEntries, which applies the rules for each kind. frameFromCbor enters at
 * that second stage, so a map built elsewhere meets the same rules. A decoder that has failed
 * stays failed and takes no more bytes.
 */
#include "platform/rpc/frame.h"

#include <QCborStreamReader>
#include <QStringDecoder>
#include <QtEndian>
#include <iterator>
#include <limits>
#include <utility>

namespace tessel::rpc {

namespace {

struct KindName {
    FrameKind kind;
    const char* name;
};

// Serves both directions. A kind without a row here would be sent as "unknown", which kindFromName
// does not find, so decoding refuses the frame.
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

// Keys for lookups in a finished QCborMap. encodeFrame and readEntries spell the same keys as
// plain literals, so a changed key must change in all three places.
const QString kKind = QStringLiteral("kind");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kArgs = QStringLiteral("args");
const QString kResult = QStringLiteral("result");
const QString kError = QStringLiteral("error");
const QString kNoReply = QStringLiteral("noReply");
const QString kNumber = QStringLiteral("number");
const QString kSource = QStringLiteral("source");
const QString kDescription = QStringLiteral("description");

} // namespace

// Returns a pointer to a literal, so encodeFrame can copy the name without building a QString.
static const char* kindNameOf(FrameKind kind)
{
    for (const KindName& k : kKindNames) {
        if (k.kind == kind)
            return k.name;
    }
    return "unknown";
}

QString frameKindName(FrameKind kind)
{
    for (const KindName& k : kKindNames) {
        if (k.kind == kind)
            return QLatin1String(k.name);
    }
    return QStringLiteral("unknown");
}

// Requests must have a name and may not carry an error. An event counts as one even when it wants
// no reply.
bool isRequest(FrameKind kind)
{
    return kind == FrameKind::Create || kind == FrameKind::Call || kind == FrameKind::Event;
}

// Create and Call share one reply kind. An EventReply is kept apart because it carries no result.
FrameKind replyKindFor(FrameKind request)
{
    return request == FrameKind::Event ? FrameKind::EventReply : FrameKind::Reply;
}

namespace {

// CBOR written by hand for the few kinds of item a frame is made of, in the
// shortest form as QCborStreamWriter writes them; anything else is left to it.
void appendHead(QByteArray& out, quint8 major, quint64 value)
{
    // The top three bits of the first byte hold the major type; the low five hold either the value
    // itself or a code for how many bytes follow.
    const char type = char(major << 5);
    if (value < 24) {
        out.append(char(type | char(value)));
        return;
    }
    // Picks the narrowest width that fits. With major 0, 23 is the single byte 0x17, 24 becomes
    // 0x18 0x18, and 500 becomes 0x19 0x01 0xf4.
    int bytes = 8;
    char info = 27;
    if (value <= 0xff) {
        bytes = 1;
        info = 24;
    } else if (value <= 0xffff) {
        bytes = 2;
        info = 25;
    } else if (value <= 0xffffffffu) {
        bytes = 4;
        info = 26;
    }
    out.append(char(type | info));
    // Most significant byte first, as CBOR requires: for two bytes the shifts are 8, then 0.
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xff));
}

// CBOR stores a negative number n as -1 - n under major type 1, so -500 is written as 499. The
// subtraction cannot overflow, even for the smallest qint64.
void appendInteger(QByteArray& out, qint64 value)
{
    if (value >= 0)
        appendHead(out, 0, quint64(value));
    else
        appendHead(out, 1, quint64(-1 - value));
}

// The bytes go out unchanged under a text head, which must announce UTF-8, so only ASCII may be
// passed.
void appendText(QByteArray& out, QLatin1StringView ascii)
{
    appendHead(out, 3, quint64(ascii.size()));
    out.append(ascii.data(), ascii.size());
}

void appendText(QByteArray& out, QStringView text)
{
    // Converted first because the head counts UTF-8 bytes, not UTF-16 units: "é" is one unit but
    // needs length 2.
    const QByteArray utf8 = text.toUtf8();
    appendHead(out, 3, quint64(utf8.size()));
    out.append(utf8);
}

// Declared ahead because arrays and values call each other for nested arrays.
void appendValue(QByteArray& out, const QCborValue& value);

void appendArray(QByteArray& out, const QCborArray& array)
{
    appendHead(out, 4, quint64(array.size()));
    for (const QCborValue& item : array)
        appendValue(out, item);
}

void appendValue(QByteArray& out, const QCborValue& value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        appendInteger(out, value.toInteger());
        break;
    case QCborValue::String:
        appendText(out, value.toString());
        break;
    case QCborValue::Array:
        appendArray(out, value.toArray());
        break;
    case QCborValue::False:
        out.append(char(0xf4));
        break;
    case QCborValue::True:
        out.append(char(0xf5));
        break;
    case QCborValue::Null:
        out.append(char(0xf6));
        break;
    case QCborValue::Undefined:
        out.append(char(0xf7));
        break;
    // Doubles, byte strings, maps and the rest.
    default:
        out.append(value.toCbor());
        break;
    }
}

} // namespace

QByteArray encodeFrame(const Frame& frame)
{
    // Written entry by entry in the order a map of them would hold: the same
    // bytes, without building the map or a stream writer first.
    const bool request = isRequest(frame.kind);
    // A Reply carries either a result or an error. A result that was never set is still written,
    // as undefined, which decodes the same as a missing one.
    const bool result = frame.kind == FrameKind::Reply && !frame.error;
    const bool noReply = frame.kind == FrameKind::Event && !frame.replyWanted;
    // Leaves room for the length, which is known only once the payload is complete.
    QByteArray out(4, Qt::Uninitialized);
    out.reserve(64);
    // The head states the number of entries before they are written, so each condition here must
    // match one below. An event that wants no reply has kind, id, args, name and noReply: five
    // entries, head 0xa5.
    appendHead(out, 5, 3 + (request ? 1 : 0) + (result ? 1 : 0) + (frame.error ? 1 : 0) + (noReply ? 1 : 0));
    appendText(out, QLatin1StringView("kind"));
    appendText(out, QLatin1StringView(kindNameOf(frame.kind)));
    appendText(out, QLatin1StringView("id"));
    appendInteger(out, frame.id);
    if (request) {
        appendText(out, QLatin1StringView("name"));
        appendText(out, frame.name);
    }
    appendText(out, QLatin1StringView("args"));
    appendArray(out, frame.args);
    // Written only when it is true; a frame without it asks for an answer.
    if (noReply) {
        appendText(out, QLatin1StringView("noReply"));
        out.append(char(0xf5));
    }
    if (result) {
        appendText(out, QLatin1StringView("result"));
        appendValue(out, frame.result);
    }
    // Written for whatever kind has an error set, but frameFromEntries refuses it on a request, so
    // it belongs on replies only.
    if (frame.error) {
        appendText(out, QLatin1StringView("error"));
        appendHead(out, 5, 3);
        appendText(out, QLatin1StringView("number"));
        appendInteger(out, frame.error->number);
        appendText(out, QLatin1StringView("source"));
        appendText(out, frame.error->source);
        appendText(out, QLatin1StringView("description"));
        appendText(out, frame.error->description);
    }
    // The length leaves out its own four bytes. An event "x" with id 1, no arguments and no reply
    // wanted has a payload of 38 bytes, so the prefix is 00 00 00 26 and the whole is 42 bytes.
    qToBigEndian<quint32>(quint32(out.size() - 4), out.data());
    return out;
}

namespace {

// The entries a frame is made of. Kind and name hold their text only when
// it is text, the id only a whole number from 0 up; the others are
// undefined when the map has none.
struct Entries {
    std::optional<QString> kind;
    std::optional<qint64> id;
    std::optional<QString> name;
    QCborValue args;
    QCborValue result;
    QCborValue error;
    QCborValue noReply;
};

std::optional<QString> textOf(const QCborValue& value)
{
    // toString() gives an empty string for other types, which would hide a wrong type; nullopt
    // keeps the two apart.
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

std::optional<qint64> idOf(const QCborValue& value)
{
    return value.isInteger() && value.toInteger() >= 0 ? std::optional<qint64>(value.toInteger()) : std::nullopt;
}

// The UTF-8 bytes of the text string at the reader, whole; false when it
// cannot be read or is not UTF-8. Read as bytes: keys are compared as they
// are, and a value is made text once rather than chunk by chunk.
bool readUtf8(QCborStreamReader& reader, QByteArray& bytes)
{
    // Emptied, not freed: the map's keys are read into one buffer in turn.
    bytes.resize(0);
    // A CBOR string may come in several chunks. Each gives Ok, and a further call gives
    // EndOfString, so the loop ends one pass after the last chunk.
    QCborStreamReader::StringResult<qsizetype> chunk;
    do {
        // A length no frame can hold is a broken frame, not a size to make room for.
        const qsizetype size = reader.currentStringChunkSize();
        const qsizetype had = bytes.size();
        if (size < 0 || size > MaxFramePayload - had)
            return false;
        bytes.resize(had + size);
        chunk = reader.readStringChunk(bytes.data() + had, size);
        // Keeps just the bytes really read; at the end or on an error the buffer returns to its
        // length before this pass.
        bytes.resize(chunk.status == QCborStreamReader::Ok ? had + chunk.data : had);
    } while (chunk.status == QCborStreamReader::Ok);
    if (chunk.status != QCborStreamReader::EndOfString)
        return false;
    // Pure ASCII is valid UTF-8, so the usual keys need no decoder. The first high byte has the
    // whole string checked once, after joining, so a character split between chunks is accepted.
    for (const char c : std::as_const(bytes)) {
        if (uchar(c) >= 0x80) {
            // Stateless makes a sequence cut off at the end an error instead of holding it for a
            // later call.
            QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // The decoder converts only when its result is turned into a QString, so hasError()
            // means nothing without this unused variable.
            [[maybe_unused]] const QString text = utf8(bytes);
            return !utf8.hasError();
        }
    }
    return true;
}

// The value at the reader as text when it is text; anything else is read
// past and gives nothing.
bool readTextEntry(QCborStreamReader& reader, std::optional<QString>& entry)
{
    if (!reader.isString()) {
        // Reading the value moves the reader to the next key. A wrong type is no read failure: the
        // entry stays empty, and frameFromEntries objects if the kind of frame needs it.
        QCborValue::fromCbor(reader);
        entry.reset();
        return true;
    }
    QByteArray bytes;
    if (!readUtf8(reader, bytes))
        return false;
    entry = QString::fromUtf8(bytes);
    return true;
}

// The value at the reader as an id when it is a whole number from 0 up.
void readIdEntry(QCborStreamReader& reader, std::optional<qint64>& entry)
{
    entry.reset();
    if (reader.isUnsignedInteger()) {
        const quint64 value = reader.toUnsignedInteger();
        // A larger value would turn negative in the cast; the id stays empty instead and the frame
        // is refused.
        if (value <= quint64(std::numeric_limits<qint64>::max()))
            entry = qint64(value);
        // toUnsignedInteger() does not move the reader, unlike fromCbor() below.
        reader.next();
        return;
    }
    QCborValue::fromCbor(reader);
}

// The entries of the map at the reader, read as they come rather than as a
// map built first. As in a map's lookup, the first of a repeated key counts.
bool readEntries(QCborStreamReader& reader, Entries& entries)
{
    // The order must match names. Other comes last, so it is also the number of known keys, which
    // sizes seen and ends the search loop.
    enum Key { Kind, Id, Name, Args, Result, Error, NoReply, Other };
    static const char* const names[] = {"kind", "id", "name", "args", "result", "error", "noReply"};
    bool seen[Other] = {};
    if (!reader.enterContainer())
        return false;
    QByteArray keyText;
    // fromCbor() reports trouble only through lastError(), so it is checked before each key.
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        Key key = Other;
        if (reader.isString()) {
            if (!readUtf8(reader, keyText))
                return false;
            for (int k = Kind; k < Other; ++k)
                if (keyText == names[k]) {
                    key = Key(k);
                    break;
                }
        } else {
            QCborValue::fromCbor(reader); // a key of another type names no entry
        }
        // Other is tested first because seen has no slot for it. The value is read past so that
        // the next item is a key again.
        if (key == Other || seen[key]) {
            QCborValue::fromCbor(reader);
            continue;
        }
        // Set before the value is judged: with "id" given first as text and then as 2, the frame
        // has no valid id.
        seen[key] = true;
        switch (key) {
        case Kind:
            if (!readTextEntry(reader, entries.kind))
                return false;
            break;
        case Name:
            if (!readTextEntry(reader, entries.name))
                return false;
            break;
        case Id:
            readIdEntry(reader, entries.id);
            break;
        case Args:
            entries.args = QCborValue::fromCbor(reader);
            break;
        case Result:
            entries.result = QCborValue::fromCbor(reader);
            break;
        case Error:
            entries.error = QCborValue::fromCbor(reader);
            break;
        case NoReply:
            entries.noReply = QCborValue::fromCbor(reader);
            break;
        case Other:
            break;
        }
    }
    // Leaving the map puts the reader's offset behind it, which next() compares with the payload
    // length.
    return reader.lastError() == QCborError::NoError && reader.leaveContainer();
}

std::optional<Frame> frameFromEntries(const Entries& map, QString* why)
{
    auto fail = [why](const QString& text) -> std::optional<Frame> {
        if (why)
            *why = text;
        return std::nullopt;
    };

    if (!map.kind)
        return fail(QStringLiteral("the frame has no kind"));
    const std::optional<FrameKind> kind = kindFromName(*map.kind);
    if (!kind)
        return fail(QStringLiteral("unknown frame kind \"%1\"").arg(*map.kind));

    Frame frame;
    frame.kind = *kind;

    if (!map.id)
        return fail(QStringLiteral("the frame has no valid id"));
    frame.id = *map.id;

    if (isRequest(frame.kind)) {
        if (!map.name || map.name->isEmpty())
            return fail(QStringLiteral("a %1 frame has no name").arg(frameKindName(frame.kind)));
        frame.name = *map.name;
    }

    const QCborValue& args = map.args;
    // Missing arguments leave the list empty; null is neither an array nor undefined and is
    // refused.
    if (args.isArray())
        frame.args = args.toArray();
    else if (!args.isUndefined())
        return fail(QStringLiteral("the arguments are not an array"));

    if (frame.kind == FrameKind::Reply)
        frame.result = map.result;
    // Anything but a boolean true, including a missing entry, leaves the reply wanted.
    if (frame.kind == FrameKind::Event)
        frame.replyWanted = !map.noReply.toBool(false);

    const QCborValue& error = map.error;
    if (!error.isUndefined()) {
        if (isRequest(frame.kind))
            return fail(QStringLiteral("a request carries an error"));
        if (!error.isMap())
            return fail(QStringLiteral("the error is not a map"));
        const QCborMap e = error.toMap();
        // Refused rather than narrowed when it does not fit 32 bits, such as 2147483648. A source
        // or description that is missing or not text becomes an empty string.
        const QCborValue number = e.value(kNumber);
        if (!number.isInteger() || number.toInteger() < std::numeric_limits<qint32>::min()
            || number.toInteger() > std::numeric_limits<qint32>::max())
            return fail(QStringLiteral("the error has no valid number"));
        frame.error = RemoteError{qint32(number.toInteger()), e.value(kSource).toString(),
                                  e.value(kDescription).toString()};
    }
    return frame;
}

} // namespace

std::optional<Frame> frameFromCbor(const QCborMap& map, QString* why)
{
    // value() gives undefined for an absent key, just as an untouched Entries has it.
    return frameFromEntries(Entries{textOf(map.value(kKind)), idOf(map.value(kId)), textOf(map.value(kName)),
                                    map.value(kArgs), map.value(kResult), map.value(kError), map.value(kNoReply)},
                            why);
}

void FrameDecoder::feed(QByteArrayView bytes)
{
    // After a broken frame there is no telling where the next one starts, so further bytes are
    // dropped.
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

// Call it until it returns something other than Ready, since one feed() may bring several frames.
// The target is written only on Ready.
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
    // Checked before waiting for the payload, so an oversized length fails at once instead of
    // letting the buffer grow towards it.
    if (length > MaxFramePayload)
        return fail(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (available - 4 < qsizetype(length))
        return Status::NeedMore;

    // Limited to this payload, so a frame that follows in the buffer cannot be read as part of it.
    QCborStreamReader reader(buffer_.constData() + offset_ + 4, qsizetype(length));
    // Kept now because reading moves the reader off the item.
    const bool isMap = reader.isMap();
    Entries entries;
    bool readable = true;
    if (isMap)
        readable = readEntries(reader, entries);
    else
        QCborValue::fromCbor(reader);
    // The reader's own error is the more exact, so it goes first. The next check catches what the
    // reader accepts but readEntries does not, such as a key that is not UTF-8.
    if (reader.lastError() != QCborError::NoError)
        return fail(QStringLiteral("bad CBOR: %1").arg(reader.lastError().toString()));
    if (!readable)
        return fail(QStringLiteral("bad CBOR: the map cannot be read"));
    if (reader.currentOffset() != qint64(length))
        return fail(QStringLiteral("trailing bytes after the CBOR map"));
    if (!isMap)
        return fail(QStringLiteral("the frame is not a CBOR map"));
    QString why;
    std::optional<Frame> parsed = frameFromEntries(entries, &why);
    if (!parsed)
        return fail(why);
    // Only the offset moves; the bytes go at the next feed(), so several frames in one buffer cost
    // a single shift.
    offset_ += 4 + qsizetype(length);
    *frame = std::move(*parsed);
    return Status::Ready;
}

// Everything not yet handed out as a frame, including a partial one; empty after a failure.
QByteArray FrameDecoder::leftover() const
{
    return buffer_.mid(offset_);
}

FrameDecoder::Status FrameDecoder::fail(const QString& why)
{
    // A non-empty text is the mark of failure for feed() and next(), so the reason must never be
    // empty.
    error_ = why;
    buffer_.clear();
    offset_ = 0;
    return Status::Failed;
}

} // namespace tessel::rpc
