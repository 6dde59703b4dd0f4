#pragma once

#include <QString>

namespace tessel::modemix {

// Drops one final "." (from the caller's text as well), then returns the text
// without the CR LF pairs at its start and its end. Only whole pairs go: a
// lone CR or LF stops the trimming.
QString TrimCRLF(QString& text);

} // namespace tessel::modemix
