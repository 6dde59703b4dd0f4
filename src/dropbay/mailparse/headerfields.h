#pragma once

#include <QString>
#include <QStringView>

// The header fields of a received message (RFC 5322): read from the header
// block only, by whole field name, with folded lines unfolded.
namespace tessel::mailparse {

// The header block: the text before the first empty line (all of it when
// there is none), without that line.
QString HeaderBlock(const QString& Message);

// The value of the first field called Name (without its colon; any case) in
// Block, unfolded and without the blanks around it; empty when there is
// none. A fold (CR LF and a space or a tab) becomes one blank.
QString HeaderField(const QString& Block, QStringView Name);

// Decodes the RFC 2047 encoded words in an unstructured value ("B" and "Q";
// blanks between adjacent encoded words go). A word that cannot be decoded
// stays as it is. The value holds the received bytes, one per character.
QString DecodeEncodedWords(const QString& Value);

} // namespace tessel::mailparse
