#pragma once

#include <QString>

namespace tessel {

class DataHandler;

// The network of a mobile number, from the prefixes table.
namespace modNetworks {

// The NetworkID of the first GetPrefixes row (in the order the procedure
// gives them) whose Prefix equals the start of the number, one leading "+"
// ignored; NetworkName receives that row's Network. Without a match, and on
// any failure, which is not reported: 1 and "Unknown Network" (or what had
// been found before the failure).
qint16 GetNetwork(const QString& Number, QString& NetworkName, const QString& ConnectionString = QString());

// The same over a given handler, whose ConnectionString is used as it is.
qint16 GetNetwork(DataHandler& handler, const QString& Number, QString& NetworkName);

} // namespace modNetworks

// The price of one message, from the cost items.
namespace modCosts {

// The CostValue of the first GetCosts(Direction) row of the network or of
// network 2 whose band of the day holds the time of DateTime (a band whose
// end is not after its start runs across midnight), as text with "." as the
// decimal point and no trailing zeros ("0.15"). "0" for an empty DateTime,
// without a matching row, and on any failure, which is not reported.
QString GetMessageCost(qint16 NetworkID, const QString& DateTime, const QString& Direction);

// The same over a given handler.
QString GetMessageCost(DataHandler& handler, qint16 NetworkID, const QString& DateTime, const QString& Direction);

// The time of day of a date and time text, in seconds after midnight: a date
// "yyyy-MM-dd" (or with "/") optionally followed by a blank or "T" and a
// time, or a time alone ("HH:mm" or "HH:mm:ss"). -1 when the text is
// neither.
int SecondsOfDay(const QString& dateTime);

// A stored amount as text: exact, "." as the point, trailing zeros and a
// trailing point dropped ("0.1500" gives "0.15", "2.0000" gives "2"). Empty
// when the text is no amount.
QString FormatCostValue(const QString& amount);

} // namespace modCosts

} // namespace tessel
