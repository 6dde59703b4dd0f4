#pragma once

#include "platform/data/recordset.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {
class DataHandler;
}

// Configuration-table lists as the access and content rules and their
// settings models read them: one item per entry, all under one category and
// name, each with its own ConfID.
namespace tessel::pallor {

struct ConfRow {
    QString confID;
    QString value;
    bool isNull = false; // the stored value is Null
};

// The rows of a record set with ConfID and ConfValue, in the order of the
// sort given ("ConfValue ASC"; empty keeps the stored order). The record set
// is left at its end.
QList<ConfRow> ReadConfRows(RecordSet& records, const QString& sort);

// Every item of the category and name through GetConfItems; nothing when the
// read failed (the handler has reported it).
std::optional<QList<ConfRow>> LoadConfRows(DataHandler& handler, const QString& category, const QString& name,
                                           const QString& sort);

// The record set a list reader returned; a reported read failure (no set)
// becomes a ComError from `source`, as the windows report it.
RecordSet& RequireRecords(const RecordSetPtr& records, const QString& source);

// The values of the rows, Null values left out.
QStringList ConfValues(const QList<ConfRow>& rows);

// The option pairs of the access-list windows: index 0 stands for the stored
// mode "1", index 1 for "0"; another stored value leaves the choice alone.
void ChooseModeOption(int& index, const QString& stored);
QString StoredModeOf(int index);

// What an entry window says when it refuses its input: the message box's
// title and text, the field that gets the focus, and whether the box shows
// the critical icon instead of the exclamation mark.
struct Refusal {
    QString title;
    QString text;
    QString field;
    bool critical = false;
};

} // namespace tessel::pallor
