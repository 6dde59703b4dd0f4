/*
 * Declares the event log's filter dialog, which adds severity and source criteria to the shared
 * range, count and order, and edits a filter state that its creator owns.
 */
#pragma once

#include "manager/monitor/filterdialog.h"
#include "manager/monitor/logfilter.h"

class QComboBox;

namespace tessel::monitor {

// "Event Log Filter": severities, one source, a date range, count and order.
class EventFilterDialog : public FilterDialog {
    Q_OBJECT
public:
    EventFilterDialog(EventFilter& state, ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    void updateEvents() override;
    void loadFromState() override;
    void setDefaults() override;
    // The event type is the array index and is not checked, so it must be 0 to 7.
    QCheckBox* severityBox(int eventType) const { return severity_[eventType]; }
    QCheckBox* sourceBox() const { return bySource_; }
    QComboBox* sourceCombo() const { return source_; }

protected:
    bool criteriaValid() override;
    void showNothingToFilter(const QString& what) override;

private:
    void bySourceToggled(bool on);

    // Held by reference: the state must outlive the dialog, and updateEvents changes it in place.
    EventFilter& state_;
    QCheckBox* severity_[8] = {};
    QCheckBox* bySource_ = nullptr;
    QComboBox* source_ = nullptr;
};

} // namespace tessel::monitor
