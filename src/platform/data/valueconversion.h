#pragma once

#include "platform/data/parameter.h"

#include <QVariant>

namespace tessel {

// Converts a parameter's value to its declared ADO type, as the database
// receives it: integers (2, 3) as qlonglong, dates (7) as local-time text
// "yyyy-MM-dd HH:mm:ss", currency (6) as exact decimal text with four
// places, texts (129, 200, 203) as QString. Empty text and a Null value
// give Null for every non-text type. A value that does not convert throws
// ComError(dataerror::ConversionFailed) with the given source: never a
// silent zero.
QVariant toBindValue(const SPParameter& parameter, const QString& source);

// Parses exact currency text into units of 1/10000, rounding half to even
// beyond four places. Returns false for anything that is not a number or
// falls outside the 64-bit range.
bool parseCurrency(const QString& text, qint64& tenThousandths);
QString formatCurrency(qint64 tenThousandths);

} // namespace tessel
