#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tessel::monitor {

// The applied filter of the event log view. The filter dialog writes it and
// reads it back when it loads; the query builder reads it.
struct EventFilter {
    // Bit value 2^k selects event type 7 - k.
    quint8 severities = 255;
    QString itemCount = QStringLiteral("5000");
    QString orderBy = QStringLiteral("DESC");
    bool bySource = false;
    QString source;
    bool between = false;
    QString startDate, startTime, endDate, endTime;

    bool showsType(int eventType) const;
    void setShowsType(int eventType, bool shown);
};

// The applied filter of the transaction log view.
struct TransFilter {
    QString itemCount = QStringLiteral("2500");
    QString orderBy = QStringLiteral("DESC");
    bool filterBy = false;
    bool byFromName = false;
    bool byFromAddress = false;
    QString filterValue;
    bool byToAddress = false;
    QString toAddress;
    bool byNetwork = false;
    QString network;
    bool byStatus = false;
    QString status;
    bool between = false;
    QString startDate, startTime, endDate, endTime;
};

// The largest row count a filter accepts.
inline constexpr int kMaxItemCount = 32735;

// The count a filter takes from its field: a number rounded half to even
// to a whole one from 1 to 32735, written plainly; nothing for any other
// text (a count outside the range, no number, an empty field), which the
// dialog refuses rather than replaces.
std::optional<QString> takenItemCount(const QString& text);
// What the dialog says when it refuses a count.
QString itemCountRefusal();

// A date and a time as typed in the filter fields (the system's short date
// and long time forms, or ISO), or nothing when either is no valid value.
std::optional<QDateTime> parseDateAndTime(const QString& date, const QString& time);
std::optional<QDate> parseFilterDate(const QString& text);
std::optional<QTime> parseFilterTime(const QString& text);

// How the filter fields show a stored date and time.
QString shortDateText(const QDateTime& value);
QString longTimeText(const QDateTime& value);

} // namespace tessel::monitor
