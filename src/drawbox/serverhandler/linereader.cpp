#include "drawbox/serverhandler/linereader.h"

namespace tessel {

void LineReader::Append(QByteArrayView data)
{
    buffer_.append(data.data(), data.size());
}

void LineReader::Clear()
{
    buffer_.clear();
    scanFrom_ = 0;
    overflowing_ = false;
    overflowHead_.clear();
}

bool LineReader::Next(Line& line, qsizetype limit)
{
    const qsizetype end = buffer_.indexOf("\r\n", scanFrom_);
    if (end >= 0) {
        if (overflowing_) {
            line.text = overflowHead_.left(limit);
            line.overlong = true;
        } else {
            line.overlong = end > limit;
            line.text = buffer_.left(qMin(end, limit));
        }
        buffer_.remove(0, end + 2);
        scanFrom_ = 0;
        overflowing_ = false;
        overflowHead_.clear();
        return true;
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
