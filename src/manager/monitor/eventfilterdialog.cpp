/*
 * Builds the event log's filter form on top of the shared filter dialog and carries eight severity
 * ticks and an optional source between the controls and the filter state. The constructor lays out
 * the controls and then loads the state; ticking the source box queries the log for source names,
 * so that list is filled on demand. OK in the base class calls criteriaValid first and
 * updateEvents after it, which writes the controls back. Range, count and order go through the
 * base class's loadCommon and applyCommon.
 */
#include "manager/monitor/eventfilterdialog.h"

#include "manager/monitor/logquery.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QComboBox>
#include <QGridLayout>

namespace tessel::monitor {

EventFilterDialog::EventFilterDialog(EventFilter& state, ui::MessageBoxes& boxes, QWidget* parent)
    : FilterDialog(boxes, QStringLiteral("SMS_GetEventLogRange"), parent), state_(state)
{
    setObjectName(QStringLiteral("frmEventFilter"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(QStringLiteral("Event Log Filter"));
    struct Box {
        const char* name;
        const char* caption;
        const char* type;
    };
    const Box boxes8[] = {{"chkEvtEmergency", "E&mergency", "Emergency"}, {"chkEvtAlert", "&Alert", "Alert"},
                          {"chkEvtCritical", "C&ritical", "Critical"},    {"chkEvtError", "&Error", "Error"},
                          {"chkEvtWarning", "&Warning", "Warning"},       {"chkEvtNotice", "&Notice", "Notice"},
                          {"chkEvtInformation", "&Information", "Information"},
                          {"chkEvtDebug", "&Debug", "Debug"}};
    for (int type = 0; type < 8; ++type) {
        auto* box = new QCheckBox(QLatin1String(boxes8[type].caption), this);
        box->setObjectName(QLatin1String(boxes8[type].name));
        box->setToolTip(QStringLiteral("Filter events of type: ") + QLatin1String(boxes8[type].type));
        severity_[type] = box;
        // Debug to Warning on the left, Error to Emergency on the right.
        const int column = type >= 4 ? 0 : 1;
        // The index is also the slot in severity_. Type 7 (Debug) lands in column 0, row 0 and
        // type 4 in row 3; type 3 lands in column 1, row 0 and type 0 in row 3. That leaves row 4
        // for the source.
        const int row = type >= 4 ? 7 - type : 3 - type;
        criteria()->addWidget(box, row, column);
    }
    bySource_ = new QCheckBox(QStringLiteral("&By Source:"), this);
    bySource_->setObjectName(QStringLiteral("chkBySource"));
    bySource_->setToolTip(QStringLiteral("Filter items by source"));
    source_ = new QComboBox(this);
    source_->setObjectName(QStringLiteral("dtcSource"));
    source_->setToolTip(QStringLiteral("Source filter"));
    source_->setEnabled(false);
    criteria()->addWidget(bySource_, 4, 0);
    criteria()->addWidget(source_, 4, 1);
    connect(bySource_, &QCheckBox::toggled, this, &EventFilterDialog::bySourceToggled);
    // Loading comes last: it ticks boxes that must exist by now, and a saved source relies on the
    // toggled connection to fill the combo box.
    loadFromState();
}

void EventFilterDialog::bySourceToggled(bool on)
{
    // The old names go whichever way the box was turned, so a failed query leaves the list empty
    // and disabled.
    source_->clear();
    source_->setEnabled(false);
    if (!on)
        return;
    QStringList sources;
    try {
        MonitorStore store;
        sources = store.eventSources();
    } catch (const ComError& e) {
        boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), e.description());
        return;
    }
    if (sources.isEmpty()) {
        showNothingToFilter(QStringLiteral("Source"));
        // Unticking emits toggled again, so this slot runs a second time with false before the
        // return below; that run just clears the list.
        bySource_->setChecked(false);
        return;
    }
    source_->addItems(sources);
    source_->setCurrentIndex(0);
    source_->setEnabled(true);
}

// The base class calls this for an empty date range too. The criterion's name is ignored because
// the message is the same for both.
void EventFilterDialog::showNothingToFilter(const QString&)
{
    boxes().show(this, ui::BoxIcon::Information, QStringLiteral("The event log is empty"),
                 QStringLiteral("There are currently no events to filter"));
}

void EventFilterDialog::loadFromState()
{
    for (int type = 0; type < 8; ++type)
        severity_[type]->setChecked(state_.showsType(type));
    if (state_.bySource) {
        // When this turns the box on, bySourceToggled has filled the list before setChecked
        // returns, so findText searches fresh names. A box already ticked emits nothing and keeps
        // its list.
        bySource_->setChecked(true);
        const int at = source_->findText(state_.source);
        if (at >= 0)
            source_->setCurrentIndex(at);
    } else {
        bySource_->setChecked(false);
    }
    loadCommon(state_);
}

bool EventFilterDialog::criteriaValid()
{
    for (QCheckBox* box : severity_)
        if (box->isChecked())
            return true;
    boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("Invalid selection"),
                 QStringLiteral("Please select at least one Event Type"));
    return false;
}

void EventFilterDialog::updateEvents()
{
    for (int type = 0; type < 8; ++type)
        state_.setShowsType(type, severity_[type]->isChecked());
    state_.bySource = bySource_->isChecked();
    state_.source = state_.bySource ? source_->currentText() : QString();
    applyCommon(state_);
}

void EventFilterDialog::setDefaults()
{
    // The base class empties the count, so it must run before 5000 is filled in below.
    FilterDialog::setDefaults();
    for (QCheckBox* box : severity_)
        box->setChecked(true);
    bySource_->setChecked(false);
    countField()->setText(QStringLiteral("5000"));
}

} // namespace tessel::monitor
