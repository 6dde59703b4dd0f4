/*
 * Checks the framing of the RPC link in both directions: encodeFrame turns a Frame into a
 * four-byte big-endian length and a CBOR map, and FrameDecoder turns fed bytes back into Frames.
 * Bytes come from encodeFrame, or from withLength and mapFrame where the payload must be one of
 * the test's own making. Most tests run them through decode, which feeds a fresh decoder and
 * collects frames until it waits or fails. The decoder has state: it keeps unread bytes between
 * feeds, and a failure lasts. Two tests hold the encoder against maps read or written by Qt, apart
 * from the decoder.
 */
#include "platform/rpc/frame.h"

#include <QCborMap>
#include <QCborStreamWriter>
#include <QRandomGenerator>
#include <QtEndian>
#include <gtest/gtest.h>
#include <limits>

using namespace tessel::rpc;

namespace {

// Puts the frame header before PAYLOAD. The number counts the payload alone, so three payload
// bytes give 00 00 00 03 and seven bytes in all. PAYLOAD is not looked at, which lets a test wrap
// bytes that are no CBOR.
QByteArray withLength(const QByteArray& payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    return out + payload;
}

// Goes through Qt's CBOR writer and not encodeFrame, so a test can leave an entry out or give it
// the wrong type.
QByteArray mapFrame(const QCborMap& map)
{
    return withLength(map.toCborValue().toCbor());
}

// Feeds BYTES whole or one byte at a time and collects what comes out.
struct Decoded {
    // What came out before the decoder asked for more or failed; a later failure does not take
    // these back.
    QList<Frame> frames;
    bool failed = false;
    QString error;
};

// A fresh decoder for each call keeps a failure in one case from reaching the next. Fed whole, one
// drain has to take out every frame in the buffer; fed by the byte, next() is asked after each
// byte and has to answer NeedMore until a frame is complete.
Decoded decode(const QByteArray& bytes, bool byteAtATime)
{
    Decoded out;
    FrameDecoder decoder;
    // One feed can complete several frames, so this asks until none is ready: five frames fed
    // whole take five Ready answers and a sixth that ends the loop.
    auto drain = [&] {
        Frame f;
        for (;;) {
            const FrameDecoder::Status s = decoder.next(&f);
            if (s == FrameDecoder::Status::Ready) {
                out.frames.append(f);
                continue;
            }
            // In the byte-wise run later bytes are still fed after a failure and drained again, so
            // a decoder that started afresh in the middle of a broken frame could add frames here,
            // and the refusal test would see them.
            if (s == FrameDecoder::Status::Failed) {
                out.failed = true;
                out.error = decoder.errorText();
            }
            return;
        }
    };
    if (byteAtATime) {
        for (char c : bytes) {
            // The view points at the loop's own variable, which holds the next byte a turn later,
            // so this works only with a decoder that copies what it is fed.
            decoder.feed(QByteArrayView(&c, 1));
            drain();
        }
    } else {
        decoder.feed(bytes);
        drain();
    }
    return out;
}

// Leaves result, error and replyWanted at the defaults of Frame; a test that needs them sets them
// afterwards.
Frame makeFrame(FrameKind kind, qint64 id, const QString& name, const QCborArray& args)
{
    Frame f;
    f.kind = kind;
    f.id = id;
    f.name = name;
    f.args = args;
    return f;
}

} // namespace

// The five frames lie back to back in one buffer, so this also shows that the decoder finds where
// each one ends. Both forms of reply are among them, one with a result and one with an error.
TEST(RpcFrame, EveryKindSurvivesTheWireWholeAndByteByByte)
{
    Frame reply = makeFrame(FrameKind::Reply, 7, {}, {QStringLiteral("by ref"), true});
    reply.result = QCborMap{{QStringLiteral("pid"), 1234}};
    // The number 0x800706BE is too large for a positive qint32; it travels as -2147023170 and has
    // to come back with its sign.
    Frame failed = makeFrame(FrameKind::EventReply, 8, {}, {});
    failed.error = RemoteError{qint32(0x800706BEu), QStringLiteral("Src"), QStringLiteral("Désolé ✓")};

    // The arguments mix an undefined value, nested arrays, a fraction, a negative integer and a
    // byte string, and each has to keep its type. The byte string is given its size of 2, since it
    // begins with a zero byte at which a C string would end.
    const QList<Frame> frames = {
        makeFrame(FrameKind::Create, 0, QStringLiteral("SMS_Modemix.GSMManager"), {}),
        makeFrame(FrameKind::Call, 1, QStringLiteral("SendMessage"),
                  {QStringLiteral("q1"), QStringLiteral("m1"), QString(), QStringLiteral("+4477"),
                   QStringLiteral("Grüße"), QCborValue()}),
        makeFrame(FrameKind::Event, 2, QStringLiteral("MessageRecieved"),
                  {QCborArray{1, 2, QCborArray{3}}, QByteArray("\x00\xff", 2), 2.5, -32768, false}),
        reply,
        failed,
    };
    QByteArray wire;
    for (const Frame& f : frames)
        wire += encodeFrame(f);

    for (bool byteAtATime : {false, true}) {
        SCOPED_TRACE(byteAtATime ? "byte at a time" : "whole");
        const Decoded d = decode(wire, byteAtATime);
        ASSERT_FALSE(d.failed) << d.error.toStdString();
        // Has to stop the test on a mismatch, because the loop below reads d.frames at the indices
        // of the sent list.
        ASSERT_EQ(d.frames.size(), frames.size());
        for (int i = 0; i < frames.size(); ++i) {
            const Frame& in = frames.at(i);
            const Frame& out = d.frames.at(i);
            EXPECT_EQ(out.kind, in.kind) << i;
            EXPECT_EQ(out.id, in.id) << i;
            EXPECT_EQ(out.name, in.name) << i;
            EXPECT_EQ(out.args, in.args) << i;
            EXPECT_EQ(out.error.has_value(), in.error.has_value()) << i;
            if (in.error) {
                EXPECT_EQ(out.error->number, in.error->number);
                EXPECT_EQ(out.error->source, in.error->source);
                EXPECT_EQ(out.error->description, in.error->description);
            }
        }
        // Index 3 is the frame called reply, the one that was given a result.
        EXPECT_EQ(d.frames.at(3).result.toMap().value(QStringLiteral("pid")).toInteger(), 1234);
    }
}

// A peer that reads the payload as any CBOR map finds the frame's entries.
TEST(RpcFrame, EachFrameIsOneCborMapOfItsEntries)
{
    const QString text = QStringLiteral("Grüße ✓");
    Frame call = makeFrame(FrameKind::Call, 300, QStringLiteral("SendMessage"), {text, 5});
    Frame reply = makeFrame(FrameKind::Reply, 301, {}, {true});
    reply.result = QCborMap{{QStringLiteral("pid"), 1234}};
    Frame failed = makeFrame(FrameKind::Reply, 302, {}, {});
    failed.error = RemoteError{-5, QStringLiteral("Src"), text};
    struct Case {
        Frame frame;
        QCborMap map;
    };
    // The expected maps are written out by hand and fix which entries a frame has: a call has no
    // result or error, a reply has no name, and a reply without arguments still carries an empty
    // array for them.
    const Case cases[] = {
        {call,
         {{QStringLiteral("kind"), QStringLiteral("call")},
          {QStringLiteral("id"), 300},
          {QStringLiteral("name"), QStringLiteral("SendMessage")},
          {QStringLiteral("args"), QCborArray{text, 5}}}},
        {reply,
         {{QStringLiteral("kind"), QStringLiteral("reply")},
          {QStringLiteral("id"), 301},
          {QStringLiteral("args"), QCborArray{true}},
          {QStringLiteral("result"), QCborMap{{QStringLiteral("pid"), 1234}}}}},
        {failed,
         {{QStringLiteral("kind"), QStringLiteral("reply")},
          {QStringLiteral("id"), 302},
          {QStringLiteral("args"), QCborArray{}},
          {QStringLiteral("error"),
           QCborMap{{QStringLiteral("number"), -5}, {QStringLiteral("source"), QStringLiteral("Src")},
                    {QStringLiteral("description"), text}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(frameKindName(c.frame.kind).toStdString() + " " + std::to_string(c.frame.id));
        const QByteArray wire = encodeFrame(c.frame);
        ASSERT_GE(wire.size(), 4);
        // The length does not count its own four bytes.
        EXPECT_EQ(qFromBigEndian<quint32>(wire.constData()), quint32(wire.size() - 4));
        QCborParserError error;
        const QCborValue payload = QCborValue::fromCbor(wire.mid(4), &error);
        EXPECT_EQ(error.error, QCborError::NoError);
        EXPECT_EQ(payload, QCborValue(c.map)) << payload.toDiagnosticNotation().toStdString();
    }
}

// Of a key given twice, the first counts.
TEST(RpcFrame, ARepeatedKeyTakesItsFirstValue)
{
    QByteArray payload;
    // A QCborMap holds a key once, so a map with "name" in it twice has to be written item by
    // item.
    QCborStreamWriter writer(&payload);
    // The count is of pairs, not items: four pairs, two of them for "name", make the eight appends
    // below.
    writer.startMap(4);
    writer.append(QLatin1StringView("kind"));
    writer.append(QLatin1StringView("call"));
    writer.append(QLatin1StringView("id"));
    writer.append(9);
    writer.append(QLatin1StringView("name"));
    writer.append(QLatin1StringView("First"));
    writer.append(QLatin1StringView("name"));
    writer.append(QLatin1StringView("Second"));
    writer.endMap();
    const Decoded d = decode(withLength(payload), false);
    ASSERT_FALSE(d.failed) << d.error.toStdString();
    ASSERT_EQ(d.frames.size(), 1);
    EXPECT_EQ(d.frames.front().name, QStringLiteral("First"));
    EXPECT_EQ(d.frames.front().id, 9);
}

// All but the last byte is fed, so the header is complete and the payload is not. NeedMore must
// use nothing up: leftover() still gives every byte, header included, and the one missing byte
// then completes the frame and leaves nothing over.
TEST(RpcFrame, PartialFrameWaitsAndKeepsItsBytes)
{
    const QByteArray wire = encodeFrame(makeFrame(FrameKind::Call, 3, QStringLiteral("IsRunning"), {}));
    FrameDecoder decoder;
    decoder.feed(wire.left(wire.size() - 1));
    Frame f;
    EXPECT_EQ(decoder.next(&f), FrameDecoder::Status::NeedMore);
    EXPECT_EQ(decoder.leftover(), wire.left(wire.size() - 1));
    decoder.feed(wire.right(1));
    EXPECT_EQ(decoder.next(&f), FrameDecoder::Status::Ready);
    EXPECT_EQ(f.name, QStringLiteral("IsRunning"));
    EXPECT_TRUE(decoder.leftover().isEmpty());
}

// In the map cases one entry is missing, wrong or out of place while the rest of the frame is
// kept, so a refusal can be put down to that entry. No frame may come out before the failure,
// whichever way the bytes are fed.
TEST(RpcFrame, BrokenFramesAreRefused)
{
    const QString kind = QStringLiteral("kind");
    const QString id = QStringLiteral("id");
    const QString name = QStringLiteral("name");
    // One more than the limit and no payload behind it: waiting for the rest would leave failed
    // unset, so the header alone has to be refused.
    QByteArray huge(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(MaxFramePayload + 1), huge.data());

    struct Case {
        const char* label;
        QByteArray wire;
    };
    // In "trailing bytes" the length counts the extra zero, so the frame is complete but holds a
    // map and then a byte outside it. In the last case 1 << 40, which is 1099511627776, is a
    // proper CBOR integer that does not fit a qint32.
    const Case cases[] = {
        {"zero length", QByteArray(4, '\0')},
        {"length over the limit", huge},
        {"not CBOR", withLength(QByteArray("\xff\xff\xff", 3))},
        {"CBOR but not a map", withLength(QCborValue(QCborArray{1, 2}).toCbor())},
        {"trailing bytes", withLength(QCborMap{{kind, QStringLiteral("call")}, {id, 1}, {name, QStringLiteral("X")}}
                                          .toCborValue()
                                          .toCbor()
                                      + QByteArray(1, '\0'))},
        {"no kind", mapFrame({{id, 1}, {name, QStringLiteral("X")}})},
        {"unknown kind", mapFrame({{kind, QStringLiteral("cast")}, {id, 1}, {name, QStringLiteral("X")}})},
        {"no id", mapFrame({{kind, QStringLiteral("call")}, {name, QStringLiteral("X")}})},
        {"negative id", mapFrame({{kind, QStringLiteral("call")}, {id, -1}, {name, QStringLiteral("X")}})},
        {"call without name", mapFrame({{kind, QStringLiteral("call")}, {id, 1}})},
        {"args not an array",
         mapFrame({{kind, QStringLiteral("event")}, {id, 1}, {name, QStringLiteral("X")}, {QStringLiteral("args"), 5}})},
        {"request with an error",
         mapFrame({{kind, QStringLiteral("call")},
                   {id, 1},
                   {name, QStringLiteral("X")},
                   {QStringLiteral("error"), QCborMap{{QStringLiteral("number"), 5}}}})},
        {"error number not an integer",
         mapFrame({{kind, QStringLiteral("reply")},
                   {id, 1},
                   {QStringLiteral("error"), QCborMap{{QStringLiteral("number"), QStringLiteral("5")}}}})},
        {"error number out of range",
         mapFrame({{kind, QStringLiteral("reply")},
                   {id, 1},
                   {QStringLiteral("error"), QCborMap{{QStringLiteral("number"), qint64(1) << 40}}}})},
    };
    for (const Case& c : cases) {
        for (bool byteAtATime : {false, true}) {
            SCOPED_TRACE(c.label);
            const Decoded d = decode(c.wire, byteAtATime);
            EXPECT_TRUE(d.failed);
            EXPECT_TRUE(d.frames.isEmpty());
        }
    }
}

// After a length of zero there is no telling where the next frame starts, so even a well-formed
// frame fed later must not come out.
TEST(RpcFrame, DecoderStaysFailedAfterABrokenFrame)
{
    FrameDecoder decoder;
    decoder.feed(QByteArray(4, '\0'));
    Frame f;
    EXPECT_EQ(decoder.next(&f), FrameDecoder::Status::Failed);
    decoder.feed(encodeFrame(makeFrame(FrameKind::Call, 1, QStringLiteral("Add"), {})));
    EXPECT_EQ(decoder.next(&f), FrameDecoder::Status::Failed);
}

// Whatever arrives, the decoder gives frames, waits or fails: it never crashes.
TEST(RpcFrame, RandomBytesNeverCrashTheDecoder)
{
    // The fixed seed gives the same bytes in every run, so a round that fails can be repeated.
    QRandomGenerator rng(20240611);
    const QByteArray valid = encodeFrame(makeFrame(FrameKind::Call, 9, QStringLiteral("Echo"), {1, QStringLiteral("x")}));
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = valid;
        // Corrupt a valid frame in a few places, keeping a small length so the
        // payload is really parsed.
        const int flips = 1 + int(rng.bounded(4));
        // Indices start at 4 to leave the header alone: bounded(size - 4) gives 0 to size - 5, so
        // the last one reached is size - 1. A place may be hit twice or get the value it had, so
        // some rounds may still be valid frames.
        for (int i = 0; i < flips; ++i)
            bytes[4 + int(rng.bounded(bytes.size() - 4))] = char(rng.bounded(256));
        FrameDecoder decoder;
        decoder.feed(bytes);
        Frame f;
        int steps = 0;
        // One frame was fed and its length is untouched, so one Ready is the most to expect. The
        // count of ten ends the loop if a decoder kept giving the same frame.
        while (decoder.next(&f) == FrameDecoder::Status::Ready && ++steps < 10) {
            // Whatever survives the corruption still meets the frame's rules.
            EXPECT_GE(f.id, 0);
            if (isRequest(f.kind))
                EXPECT_FALSE(f.name.isEmpty());
            else
                EXPECT_TRUE(f.name.isEmpty());
        }
    }
}

TEST(RpcFrame, TheLargestCallFitsAndAClaimOfMoreIsRefusedAtItsHeader)
{
    // A SendMessage of a 255-part text in the widest characters, with its
    // by-reference answers, is the largest call the system makes.
    const QString text(255 * 70, QChar(0x20AC));
    // The text is 255 * 70 = 17850 characters of three UTF-8 bytes each, so it alone takes 53550
    // bytes.
    Frame call{FrameKind::Call, 7, QStringLiteral("SendMessage"),
               QCborArray{QStringLiteral("Q"), QStringLiteral("M"), QStringLiteral("Unicode"),
                          QStringLiteral("+447700900123"), text, QStringLiteral("1")},
               {}, {}};
    const QByteArray wire = encodeFrame(call);
    // The limit is held from both sides: the largest call must fit below it, and it may not grow
    // past 4 MiB, which bounds what a header can make the decoder wait for.
    EXPECT_LT(wire.size(), MaxFramePayload);
    EXPECT_LE(MaxFramePayload, 4 * 1024 * 1024);
    FrameDecoder decoder;
    decoder.feed(wire);
    Frame f;
    ASSERT_EQ(decoder.next(&f), FrameDecoder::Status::Ready);
    EXPECT_EQ(f.args.at(4).toString(), text);

    // Only the header of an oversized frame has come: refused without waiting for the rest.
    QByteArray header(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(MaxFramePayload + 1), header.data());
    // A second decoder, so that the refusal comes from these four bytes and not from what the
    // first one has read.
    FrameDecoder big;
    big.feed(header);
    EXPECT_EQ(big.next(&f), FrameDecoder::Status::Failed);
}

TEST(RpcFrame, AnEventWantsAReplyUnlessItIsANotice)
{
    // A frame of a side that does not know the entry wants its answers.
    const QCborMap plain{{QStringLiteral("kind"), QStringLiteral("event")},
                         {QStringLiteral("id"), 4},
                         {QStringLiteral("name"), QStringLiteral("EventLog")},
                         {QStringLiteral("args"), QCborArray{QStringLiteral("line")}}};
    Frame notice;
    notice.kind = FrameKind::Event;
    notice.id = 5;
    notice.name = QStringLiteral("EventLog");
    notice.args = {QStringLiteral("line")};
    notice.replyWanted = false;
    // The copy keeps replyWanted at false. That it comes back true shows that encodeFrame does not
    // write the entry for a call.
    Frame call = notice;
    call.kind = FrameKind::Call; // only events carry it
    struct Case {
        const char* what;
        QByteArray wire;
        bool replyWanted;
    };
    const Case cases[] = {
        {"an event without the entry", mapFrame(plain), true},
        {"a notice", encodeFrame(notice), false},
        {"a call", encodeFrame(call), true},
    };
    for (const Case& c : cases) {
        const Decoded d = decode(c.wire, false);
        ASSERT_FALSE(d.failed) << c.what << ": " << d.error.toStdString();
        ASSERT_EQ(d.frames.size(), 1) << c.what;
        EXPECT_EQ(d.frames.at(0).replyWanted, c.replyWanted) << c.what;
    }
}

// The bytes are those of the same map written by Qt's own CBOR writer, for
// each size of head an item can take.
TEST(RpcFrame, TheWireIsTheMapsOwnEncodingForEverySizeOfItem)
{
    // CBOR keeps a number up to 23 in the head byte and puts larger ones in one, two, four or
    // eight bytes after it, so the values stand on both sides of each step. A negative n is stored
    // as -1 - n: -24 is stored as 23 and fits the head byte, -25 is stored as 24 and does not.
    const qint64 bounds[] = {0, 23, 24, 255, 256, 65535, 65536, 4294967295LL, 4294967296LL,
                             std::numeric_limits<qint64>::max(), -1, -24, -25, -256, -257, -65537,
                             std::numeric_limits<qint64>::min()};
    QCborArray args;
    for (const qint64 n : bounds)
        args.append(n);
    // The head of a string counts UTF-8 bytes, and this letter takes two. The lengths written are
    // thus 0, 46, 48, 510, 512 and 140000, which need no extra byte, then one, two and four.
    for (const qsizetype length : {0, 23, 24, 255, 256, 70000})
        args.append(QString(length, QChar(u'é')));
    args.append(QCborArray{true, false, QCborValue(QCborValue::Null), QCborValue(), 2.5, QByteArray("\x01", 1)});
    args.append(QCborMap{{1, QStringLiteral("x")}});
    Frame event = makeFrame(FrameKind::Event, 4294967296LL, QStringLiteral("Ev"), args);
    event.replyWanted = false;
    // Bytes are compared, so the entries must stand in the order in which encodeFrame writes them.
    // The last one is there because replyWanted is false.
    const QCborMap map{{QStringLiteral("kind"), QStringLiteral("event")},
                       {QStringLiteral("id"), 4294967296LL},
                       {QStringLiteral("name"), QStringLiteral("Ev")},
                       {QStringLiteral("args"), args},
                       {QStringLiteral("noReply"), true}};
    const QByteArray wire = encodeFrame(event);
    // As hex text a mismatch shows which bytes differ; mid(4) drops the length, which the map's
    // own encoding lacks.
    EXPECT_EQ(wire.mid(4).toHex().toStdString(), QCborValue(map).toCbor().toHex().toStdString());
}
