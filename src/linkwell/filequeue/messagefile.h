#pragma once

#include "linkwell/filequeue/queuedmessage.h"

#include <QString>
#include <QStringList>
#include <variant>

// The two kinds of file-queue message file: "smi", a whole message, and
// "ssi", one part of a concatenated message. Each is one "KEY|value" line
// per key, in a fixed order, the body last, enciphered under the message's
// id as hexadecimal text (an "smi" body of "Unicode" content first becomes
// UCS-2 hexadecimal).
namespace tessel::filequeue {

inline const QString kItemExtension = QStringLiteral("smi");
inline const QString kSegmentExtension = QStringLiteral("ssi");

// The keys and values of the file of MESSAGE, in the order of the format.
void MessageFileLines(const QueuedMessage& message, QStringList& names, QStringList& values);

// Why a file cannot be stored.
struct BadFile {
    QString reason;
};

// The message of a file's text (IsSegment says which kind to read), its
// text exactly as it was received, or why the file is bad: no body line,
// neither date nor sender, no message id, a body that is not the cipher
// text of a message.
std::variant<QueuedMessage, BadFile> ParseMessageFile(const QString& contents, bool isSegment,
                                                      const QString& lineTerm = QStringLiteral("\r\n"));

} // namespace tessel::filequeue
