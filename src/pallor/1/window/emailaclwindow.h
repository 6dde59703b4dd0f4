#pragma once

#include "pallor/1/window/accesslistwindow.h"

namespace tessel::pallor1 {

// frmConfOut of the e-mail access list: the gateway users' addresses and the
// domains that may send, or may not. Adding an address opens frmAddUser with
// the e-mail user pick list `pickAddress`; adding a domain opens frmAddDomain.
class EmailAccessListWindow : public AccessListWindow {
    Q_OBJECT

public:
    EmailAccessListWindow(ui::MessageBoxes& boxes, ui::UserPicker pickAddress, QWidget* parent = nullptr);

protected:
    void LoadOptions() override;
    void SaveOptions() override;
    QList<QList<QStringList>> ReadLists() override;
    std::unique_ptr<QDialog> MakeEntryDialog(int tab) override;
    QString RemovalTitle(int tab, const QTreeWidgetItem& row) const override;
    void RemoveEntry(const QString& confID) override;

private:
    ui::UserPicker pickAddress_;
};

} // namespace tessel::pallor1
