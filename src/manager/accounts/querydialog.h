#pragma once

#include "manager/accounts/addressbookquery.h"

#include <QDialog>

class QLabel;
class QTreeWidget;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::manager::accounts {

// "Query Address Books" (frmQueryABook): read-only lists of the gateway and
// the SMS users that the active account source delivers, each with its
// count. It queries once, when it is made; a failure is shown and the
// window opens with what was read before it.
class QueryDialog : public QDialog {
    Q_OBJECT
public:
    // sourceRows: the account-source list's rows (text, status), for the caption.
    QueryDialog(const QList<QStringList>& sourceRows, const AddressBookOpener& open, ui::MessageBoxes& boxes,
                QWidget* parent = nullptr);

    QTreeWidget* gatewayList() const { return gatewayList_; }
    QTreeWidget* smsList() const { return smsList_; }
    QLabel* gatewayCount() const { return gatewayCount_; }
    QLabel* smsCount() const { return smsCount_; }

private:
    void showResult(const AddressBookQuery& query);

    QTreeWidget* gatewayList_;
    QTreeWidget* smsList_;
    QLabel* gatewayCount_;
    QLabel* smsCount_;
};

} // namespace tessel::manager::accounts
