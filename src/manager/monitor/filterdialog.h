#pragma once

#include <QDialog>

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QRadioButton;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::monitor {

// What the two log filters share: the date range, the row count, the
// order and the buttons. They stay loaded and hidden: OK applies and
// hides, Cancel hides and reloads the applied state, Defaults resets the
// controls only.
class FilterDialog : public QDialog {
    Q_OBJECT
public:
    FilterDialog(ui::MessageBoxes& boxes, const QString& rangeProcedure, QWidget* parent);

    // Applies the controls to the filter state (every refresh does this).
    virtual void updateEvents() = 0;
    // Fills the controls from the filter state.
    virtual void loadFromState() = 0;
    virtual void setDefaults();

    void clickOk();
    void clickCancel();
    QCheckBox* betweenBox() const { return between_; }
    QLineEdit* countField() const { return count_; }
    QLineEdit* rangeField(int index) const { return range_[index]; }

signals:
    // OK applied the controls; the log view reloads.
    void applied();

protected:
    // A check of the criteria before OK applies; false keeps the dialog open.
    virtual bool criteriaValid() { return true; }
    // The box for a criterion without values; the caller unticks it.
    virtual void showNothingToFilter(const QString& what) = 0;

    QGridLayout* criteria() const { return criteria_; }
    ui::MessageBoxes& boxes() { return boxes_; }
    // Range and order: read from and written to a filter.
    template <typename Filter>
    void loadCommon(const Filter& filter);
    template <typename Filter>
    void applyCommon(Filter& filter);

private:
    void betweenToggled(bool on);
    bool validateDateTimes();
    bool validateCount();

    ui::MessageBoxes& boxes_;
    QString rangeProcedure_;
    QGridLayout* criteria_ = nullptr;
    QCheckBox* between_ = nullptr;
    QLineEdit* range_[4] = {};
    QLineEdit* count_ = nullptr;
    QRadioButton* newest_ = nullptr;
    QRadioButton* oldest_ = nullptr;
};

} // namespace tessel::monitor

#include "manager/monitor/filterdialog_impl.h"
