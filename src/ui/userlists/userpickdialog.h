#pragma once

#include "ui/userlists/userpicklist.h"

#include <QDialog>
#include <optional>

class QPushButton;
class QTreeWidget;

namespace tessel::ui {

// "Add Mobile Number" (frmSMSUsers) and "Add E-mail Address"
// (frmEmailUsers): the list of one tab, OK (Enter, or a double click) and
// Cancel (Esc). Headings sort the list.
class UserPickDialog : public QDialog {
    Q_OBJECT
public:
    UserPickDialog(UserListKind kind, QWidget* parent = nullptr);

    // Reads the address book into the list; done once, before showing.
    void fill(const AddressBookOpener& open);

    // What the opener's value becomes: none while it stays as it was.
    std::optional<QString> result() const { return result_; }

    QTreeWidget* list() const { return list_; }
    const UserPickList& model() const { return model_; }
    void clickOk();
    void clickCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showEntries();
    void sortByHeading(int column);
    void fitColumns();

    UserPickList model_;
    QTreeWidget* list_;
    QPushButton* ok_;
    QPushButton* cancel_;
    std::optional<QString> result_;
};

} // namespace tessel::ui
