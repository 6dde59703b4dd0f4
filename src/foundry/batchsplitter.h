#pragma once

#include <QStringList>

namespace tessel::foundry {

// Cuts the text of a batch file into batches. A batch ends at a line that
// holds only "GO" (any case, surrounding blanks allowed, optionally followed
// by a "--" comment); "GO" inside a word or beside other text does not cut.
// Line ends may be LF or CR LF. The text after the last separator is a batch
// too. Batches holding nothing but blanks and "--" comment lines are left out.
QStringList splitBatches(const QString& text);

} // namespace tessel::foundry
