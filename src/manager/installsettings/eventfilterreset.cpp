#include "manager/installsettings/eventfilterreset.h"

#include "manager/monitor/eventfilterdialog.h"
#include "manager/monitor/logsview.h"

#include <QApplication>

namespace tessel::installsettings {

void resetEventLogFilter()
{
    monitor::LogFilters::instance().event = monitor::EventFilter{};
    // A loaded filter dialog writes its controls back on the next refresh.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* dialog = qobject_cast<monitor::EventFilterDialog*>(widget)) {
            dialog->setDefaults();
            dialog->updateEvents();
        }
}

} // namespace tessel::installsettings
