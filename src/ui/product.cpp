/*
 * Supplies the version text fixed at build time and the web address looked up on each call.
 */
#include "ui/product.h"

#include "ui/settingsread.h"

namespace tessel::ui {

QString programVersion() { return QStringLiteral(TESSEL_VERSION_TEXT); }

QString webAddress()
{
    const QString stored = readRootText(QStringLiteral("WebAddress"), QString());
    // An address stored as empty text counts as not set.
    return stored.isEmpty() ? QStringLiteral("https://www.tesselserver.example/") : stored;
}

} // namespace tessel::ui
