#pragma once

#include "manager/routing/routingdata.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The cost editor's work without a window: the list, the time and amount
// forms, the checks of Add/Update, the conflict check (unique names, bands
// that meet) and the write. Store readers that fail throw ComError.
namespace tessel::routing {

// The directions as the chooser lists them; the stored letter is the first.
inline const QStringList kCostDirections{QStringLiteral("Eitherbound"), QStringLiteral("Inbound"),
                                         QStringLiteral("Outbound")};

struct CostFields {
    QString costId;    // empty while adding
    QString name;
    QString start;     // "HH:MM:SS" once the box was left
    QString end;
    QString cost;      // as shown: the locale's currency or number form
    QString networkId; // "2" is all networks
    QString direction; // "Eitherbound", "Inbound" or "Outbound"
    bool enabled = true;
};

// One stored item as the conflict check reads it.
struct CostRecord {
    QString costId;
    QString name;
    QString networkId;
    QString start;
    QString end;
    QString direction; // "E", "I" or "O"
    bool enabled = false;
};

struct CostConflict {
    QString name;        // empty: no conflict
    bool sameName = false;
};

class CostEditorModel {
public:
    // Rows of the nine columns: CostName, Network, StartTime, EndTime, the
    // value in the locale's currency form, Direction, "Yes"/"No", CostID,
    // NetworkID.
    QList<QStringList> costs() const;
    // Every stored item, enabled or not.
    QList<CostRecord> records() const;

    // The first refusal of Add/Update (before the conflict check); the field
    // is "txtCostName", "txtStartTime", "txtEndTime" or "txtCost".
    static Check validate(const CostFields& fields);
    // The first stored item whose name equals the entered one (ignoring
    // case), else the first enabled item of the same network whose band and
    // direction meet the entered ones; never the item itself.
    static CostConflict findConflict(const CostFields& fields, const QList<CostRecord>& records);
    // Writes the item as checked, enabled or not as the fields say; an empty
    // identifier becomes "0" (a new item). False when the store refused.
    bool save(CostFields& fields) const;
    bool remove(const QString& costId) const;

    // A time as the locale's parser reads it ("9:30", "9:30 PM", "21:30:00"),
    // as "HH:MM:SS"; nothing for text that is no time.
    static std::optional<QString> normalTime(const QString& text);
    // An amount in the locale's number or currency form, as exact decimal
    // text with "." as the point; nothing for text that is no amount.
    static std::optional<QString> amountOf(const QString& text);
    // The amount as the store receives it: rounded to two decimals, no
    // leading zero, no trailing zeros ("#.##": 0 is ".", 1234.567 is
    // "1234.57").
    static QString storedAmount(const QString& amount);
    // A stored amount in the locale's currency form.
    static QString currencyText(const QString& amount);
};

} // namespace tessel::routing
