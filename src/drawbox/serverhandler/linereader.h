#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace tessel {

// Splits what a client sends into lines at every CR LF, so that commands a
// client sends together are taken one by one. Memory stays bounded: a line
// longer than the limit its reader asks for keeps only its first bytes and
// is returned marked overlong once its CR LF arrives.
class LineReader {
public:
    struct Line {
        QByteArray text;      // without the CR LF; at most the limit's length
        bool overlong = false; // the line was longer than the limit
    };

    void Append(QByteArrayView data);

    // The next complete line, read with the given limit; false when no
    // complete line is buffered.
    bool Next(Line& line, qsizetype limit);

    // Bytes held that are not yet part of a returned line.
    qsizetype Pending() const { return buffer_.size() - head_; }

    void Clear();

private:
    QByteArray buffer_;
    qsizetype head_ = 0;         // where the next line begins
    qsizetype scanFrom_ = 0;     // no CR LF starts before this place
    bool overflowing_ = false;   // the current line already passed a limit
    QByteArray overflowHead_;    // its first bytes
};

} // namespace tessel
