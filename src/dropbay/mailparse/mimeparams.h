#pragma once

#include <QMap>
#include <QString>

// Structured MIME header values (RFC 2045, 2231): "type/subtype; name=value".
namespace tessel::mailparse {

struct MimeField {
    QString Value;                // what comes before the first ";", lower case, trimmed
    QMap<QString, QString> Params; // names in lower case; values unquoted and decoded
};

// Splits a Content-Type or Content-Disposition value. Quoted values may hold
// ";" and escaped quotes. RFC 2231 parameters are put together: "name*0",
// "name*1"... in order, and "name*" values with their charset and %XX
// escapes decoded ("utf-8''caf%C3%A9").
MimeField ParseMimeField(const QString& FieldValue);

} // namespace tessel::mailparse
