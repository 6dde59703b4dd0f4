#pragma once

#include "manager/routing/routingdata.h"

#include <QDialog>
#include <QPalette>
#include <QStringList>
#include <functional>

class QFormLayout;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessel::ui {
class MessageBoxes;
}

// What the network, prefix and cost editors share: a list of every row
// (identifiers in hidden columns), a frame of edit fields over a hidden
// identifier box, Add/Update, Clear and Remove, and OK and Cancel that only
// close. Every change goes to the store at once.
namespace tessel::routing {

// The names of an editor's window, frame, list and hidden identifier box.
struct EditorNames {
    QString window;
    QString caption;
    QString frame;
    QString frameCaption;
    QString list;
    QString idBox;
};

class ListEditorDialog : public QDialog {
    Q_OBJECT
public:
    // Acts as the operator's clicks and keys would.
    void clickAdd() { run([this] { addOrUpdate(); }); }
    void clickClear() { clear(); }
    void clickRemove();
    // Selects row `row` as a click on it does.
    void clickRow(int row);
    // Loads the selected row into the fields (a double click or Enter).
    void editSelected();

    QString addCaption() const;
    QTreeWidget* list() const { return list_; }

protected:
    ListEditorDialog(ui::MessageBoxes& boxes, const EditorNames& names, QWidget* parent);

    // Derived editors fill these.
    virtual void addOrUpdate() = 0;
    virtual void clearFields() = 0;
    virtual void loadRow(const QTreeWidgetItem& row) = 0;
    virtual void removeRow(const QTreeWidgetItem& row) = 0;
    virtual QWidget* firstField() const = 0;

    // The frame's form, for the edit fields.
    QFormLayout* form() const { return form_; }
    QLineEdit* idBox() const { return id_; }
    ui::MessageBoxes& boxes() const { return boxes_; }

    // Columns with their pixel widths (0 hides the column).
    void setColumns(const QStringList& headers, const QList<int>& widths);
    // Empties the list and fills it with what `read` gives; a failure of
    // the read is reported and leaves the list empty.
    void refreshRows(const std::function<QList<QStringList>()>& read);

    // A critical box with OK; the named field (if any) gets the focus, with
    // its text selected when `select` is set.
    void refuse(const Refusal& refusal, bool select = false);
    bool confirm(const QString& question);
    void inform(const QString& title, const QString& text);
    // Runs one action; a failure shows "An error has occurred" and ends it.
    void run(const std::function<void()>& action);
    // Steps whose failures are ignored.
    static void quietly(const std::function<void()>& step);

    // Back to adding: fields cleared, "&Add", Remove disabled, focus on the
    // first field.
    void clear();
    // Update mode once a row was loaded into the fields.
    void setUpdating();
    void setHideSelection(bool hide);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ui::MessageBoxes& boxes_;
    QFormLayout* form_;
    QLineEdit* id_;
    // Widens the columns to their header and rows (never below the design
    // widths) and keeps the list wide enough to show them all.
    void fitColumns();

    QTreeWidget* list_;
    QList<int> designWidths_;
    QPushButton* add_;
    QPushButton* clear_;
    QPushButton* remove_;
    QPalette shownPalette_;
};

// The "An error has occurred" box of a failure: number, source and description.
void showErrorMessage(ui::MessageBoxes& boxes, QWidget* parent, const std::exception& failure);

} // namespace tessel::routing
