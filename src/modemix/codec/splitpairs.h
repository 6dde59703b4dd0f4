#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QtGlobal>

// A sender may cut a UCS2 message into parts between the two halves of a
// surrogate pair (an emoji): each part alone then holds half a character,
// which no UTF-8 text can carry to the host. The first of the two parts to
// arrive gives its half up; the second gets the whole character.
namespace tessel::modemix {

struct PartOfMessage {
    QString address; // the sender as received
    qint16 ref = 0;
    qint16 count = 0;
    qint16 number = 0; // from 1
};

class SplitPairMender {
public:
    // The part's text with no half pair at its edges: a half whose other
    // half came already is made whole here, one whose other half has not
    // come yet is kept back for that part. The same part read again gives
    // the same text as long as its neighbour's half is still kept.
    QString Mend(const PartOfMessage& part, const QString& text);

    // Halves kept at most; the oldest go first.
    static constexpr qsizetype kMaxKept = 256;

private:
    // Where two parts meet: the part before the edge and its message.
    QString EdgeKey(const PartOfMessage& part, qint16 before) const;
    void Keep(const QString& key, QChar half);

    QHash<QString, QChar> kept_;
    QList<QString> order_;
};

} // namespace tessel::modemix
