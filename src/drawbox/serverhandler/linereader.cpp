#include "drawbox/serverhandler/linereader.h"

#include <cstring>

namespace tessel {

void LineReader::Append(QByteArrayView data)
{
    buffer_.append(data.data(), data.size());
}

void LineReader::Clear()
{
    buffer_.clear();
    head_ = 0;
    scanFrom_ = 0;
    overflowing_ = false;
    overflowHead_.clear();
}

namespace {

// Where the first CR LF at or after from begins, or -1: a search for the CR
// alone is much cheaper than one for the pair, for lines of a few bytes.
qsizetype FindLineEnd(const QByteArray& buffer, qsizetype from)
{
    const char* const begin = buffer.constData();
    const char* const last = begin + buffer.size() - 1; // a CR here has no LF yet
    for (const char* at = begin + from; at < last;) {
        const char* cr = static_cast<const char*>(std::memchr(at, '\r', size_t(last - at)));
        if (!cr)
            return -1;
        if (cr[1] == '\n')
            return cr - begin;
        at = cr + 1;
    }
    return -1;
}

} // namespace

bool LineReader::Next(Line& line, qsizetype limit)
{
    const qsizetype end = FindLineEnd(buffer_, scanFrom_);
    if (end >= 0) {
        const qsizetype length = end - head_;
        if (overflowing_) {
            line.text = overflowHead_.left(limit);
            line.overlong = true;
        } else {
            line.overlong = length > limit;
            line.text = buffer_.mid(head_, qMin(length, limit));
        }
        // The lines handed out stay in front of the buffer until no
        // complete line is left: one move per read, not one per line.
        head_ = end + 2;
        scanFrom_ = head_;
        overflowing_ = false;
        overflowHead_.clear();
        return true;
    }

    if (head_ > 0) {
        buffer_.remove(0, head_);
        head_ = 0;
    }
    if (buffer_.size() > limit + 1) {
        // Keep the head for the reply and the log, and the last byte in case
        // it is the CR of the line's end.
        if (!overflowing_) {
            overflowHead_ = buffer_.left(limit);
            overflowing_ = true;
        }
        buffer_ = buffer_.right(1);
    }
    scanFrom_ = qMax<qsizetype>(0, buffer_.size() - 1);
    return false;
}

} // namespace tessel
