#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

// Small text functions over modem replies and port names.
namespace tessel::modemix {

// The value after a response prefix such as "+CSQ" (a colon is added unless
// raw) up to the occurrence-th CR LF after it, trimmed of blanks unless raw.
// start and length are set to cover the prefix, the value and the closing
// CR LF: start is the number of characters before the prefix. Empty text when
// the prefix or enough CR LF pairs are missing.
QString GetATValue(const QString& reply, const QString& prefix, qint16& start, qint16& length,
                   qint16 occurrence, bool raw);

// The comma-separated fields of an answer's value (what follows "+CMGR:" and
// the like), each trimmed of white space. A comma inside double quotes
// belongs to its field, so a quoted sender "Shop,Co" or a time stamp
// "24/05/17,10:11:12+04" is one field; the quotes are kept.
QStringList SplitATFields(QStringView value);

// The text without one double quote at its start and one at its end.
QString StripQuotes(const QString& text);

// The decimal digits of the text, in order (COM12 gives 12).
QString DigitsOnly(const QString& text);

} // namespace tessel::modemix
