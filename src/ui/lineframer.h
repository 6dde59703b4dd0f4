#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Cuts the control link's byte stream into lines. Bytes are kept until a
// line feed ends the line, so a character split across reads is decoded
// whole. A line longer than the cap is cut at the cap and the rest of it,
// up to its line feed, is dropped: a peer that never sends a line feed
// cannot make the buffer grow without end.
namespace tessel::ui {

class LineFramer {
public:
    static constexpr qsizetype kDefaultMaxLine = 64 * 1024;

    explicit LineFramer(qsizetype maxLine = kDefaultMaxLine) : maxLine_(maxLine) {}

    // The complete lines the bytes finish, in order, without their line
    // feed (a carriage return before it stays), decoded as UTF-8.
    QList<QString> feed(const QByteArray& bytes);
    // Forgets a partial line (the link closed in the middle of one).
    void reset();
    qsizetype pendingSize() const { return pending_.size(); }

private:
    QByteArray pending_;
    qsizetype maxLine_;
    bool dropping_ = false; // inside the rest of an overlong line
};

// One field of a line sent over the link: carriage returns and line feeds
// become blanks, so that a field can never end the line early.
QString lineSafe(const QString& field);

// One field of a CONTROL:LOG line: line-safe, and its "|" (the field
// separator, which the Router has no escape for) shown as "/", so that the
// fields after it stay in place.
QString logFieldSafe(const QString& field);

} // namespace tessel::ui
