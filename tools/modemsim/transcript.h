#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace tessel::modemsim {

// Bytes as one line of printable text: \r \n \t \\ and \xHH for the others.
QByteArray escapeBytes(QByteArrayView bytes);
// The inverse of escapeBytes; also reads \" and \e (ESC). Empty on a bad escape.
std::optional<QByteArray> unescapeBytes(QByteArrayView text);

// A transcript line is a tag and the escaped bytes: "RX AT+CMGF=0".
// Tags: RX (a command line), RX-BODY (message text ended by Ctrl-Z), RX-ESC
// (message text ended by ESC), TX (a write of the modem), CTL (a control line
// that was run), ERR (a control line that failed).
struct TranscriptLine {
    QByteArray tag;
    QByteArray bytes;
};

QByteArray formatTranscriptLine(QByteArrayView tag, QByteArrayView bytes);
std::optional<TranscriptLine> parseTranscriptLine(QByteArrayView line);
// Every well-formed line of a transcript file; a line still being written is left out.
QList<TranscriptLine> readTranscriptFile(const QString& path);

} // namespace tessel::modemsim
