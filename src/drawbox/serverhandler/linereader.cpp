#include "drawbox/serverhandler/linereader.h"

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

bool LineReader::Next(Line& line, qsizetype limit)
{
    const qsizetype end = buffer_.indexOf("\r\n", scanFrom_);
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
