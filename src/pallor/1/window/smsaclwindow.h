#pragma once

#include "pallor/1/window/accesslistwindow.h"

namespace tessel::pallor1 {

// frmConfIn of the SMS access list: the numbers and the networks (prefixes)
// that may send, or may not. Adding a number opens frmAddNumber with the SMS
// user pick list `pickNumber`; adding networks opens frmAddNetwork.
class SmsAccessListWindow : public AccessListWindow {
    Q_OBJECT

public:
    SmsAccessListWindow(ui::MessageBoxes& boxes, ui::UserPicker pickNumber, QWidget* parent = nullptr);

protected:
    void LoadOptions() override;
    void SaveOptions() override;
    QList<QList<QStringList>> ReadLists() override;
    std::unique_ptr<QDialog> MakeEntryDialog(int tab) override;
    QString RemovalTitle(int tab, const QTreeWidgetItem& row) const override;
    void RemoveEntry(const QString& confID) override;

private:
    void setNotifyState(int state);
    ui::UserPicker pickNumber_;
};

} // namespace tessel::pallor1
