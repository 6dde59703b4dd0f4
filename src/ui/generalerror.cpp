/*
 * Reports a caught exception in one critical box, with the wording chosen by the exception's
 * dynamic type.
 */
#include "ui/generalerror.h"

#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/shellutils.h"

#include <QCoreApplication>

namespace tessel::ui {

void showGeneralError(MessageBoxes& boxes, QWidget* parent, const std::exception& failure)
{
    QString text;
    // Other exceptions carry no number or source, so 0 and the application's name stand in: "0
    // disk full. App".
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        text = generalErrorText(com->number(), com->source(), com->description());
    else
        text = generalErrorText(0, QCoreApplication::applicationName(), QString::fromUtf8(failure.what()));
    boxes.show(parent, BoxIcon::Critical, QStringLiteral("A general error has occurred"), text);
}

} // namespace tessel::ui
