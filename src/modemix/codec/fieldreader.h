#pragma once

#include <QString>
#include <QtGlobal>

namespace tessel::modemix {

// The value after a named field in text of CR LF separated lines, such as a
// mail header or a modem's "+CMGR" reply. The name (with any delimiter the
// caller wants skipped, "Subject:" or "Boundary=") is matched without regard
// to case and anywhere in the text. The value runs to the first CR LF that is
// not followed by a TAB, folded lines kept as they are, and loses its leading
// blanks. Occurrence 2 asks for the second match, and so on; when fewer
// matches exist, the last one found is returned as it stands.
QString GetFieldValue(const QString& Text, const QString& FieldName, qint16 Occurrence);

} // namespace tessel::modemix
