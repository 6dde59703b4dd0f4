#pragma once

#include <QString>

namespace tessel::mailparse {

// Trims a received mail text: one final "." is dropped (from the caller's
// variable too), then the whole CR LF pairs at the start and at the end of
// the result. A lone CR or LF stops the trimming.
QString TrimCRLF(QString& Text);

} // namespace tessel::mailparse
