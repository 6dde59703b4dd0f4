#pragma once

#include "manager/monitor/filterdialog.h"
#include "manager/monitor/logfilter.h"

class QComboBox;

namespace tessel::monitor {

// "Transaction Log Filter": sender (name or address), recipient, network,
// status, a date range, count and order.
class TransFilterDialog : public FilterDialog {
    Q_OBJECT
public:
    TransFilterDialog(TransFilter& state, ui::MessageBoxes& boxes, QWidget* parent = nullptr);
    void updateEvents() override;
    void loadFromState() override;
    void setDefaults() override;
    QCheckBox* box(const QString& name) const;
    QComboBox* combo(const QString& name) const;
    QRadioButton* senderOption(int index) const { return senderOption_[index]; }

protected:
    void showNothingToFilter(const QString& what) override;

private:
    // Fills a combo from a pick list; false (with the box shown) when empty.
    bool fill(QComboBox* combo, const QString& procedure, const QString& what);
    void criterionToggled(QCheckBox* box, QComboBox* combo, const QString& procedure, const QString& what);
    void senderToggled(bool on);
    void senderChosen(int index);

    TransFilter& state_;
    QCheckBox* filterBy_ = nullptr;
    QRadioButton* senderOption_[2] = {};
    QComboBox* sender_[2] = {};
    QCheckBox* byTo_ = nullptr;
    QComboBox* to_ = nullptr;
    QCheckBox* byNetwork_ = nullptr;
    QComboBox* network_ = nullptr;
    QCheckBox* byStatus_ = nullptr;
    QComboBox* status_ = nullptr;
};

} // namespace tessel::monitor
