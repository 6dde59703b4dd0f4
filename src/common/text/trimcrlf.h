#pragma once

#include <QString>

namespace tessel {

// Trims a received text (a modem reply, a mail line or body): returns empty
// text for empty text; otherwise drops one final "." (from the caller's
// variable too), then returns the text without the CR LF pairs at its start
// and at its end. Only whole pairs go: a lone CR or LF stops the trimming.
QString TrimCRLF(QString& Text);

} // namespace tessel
