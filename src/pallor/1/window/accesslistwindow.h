#pragma once

#include "ui/userpicker.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessel::ui {
class MessageBoxes;
}

namespace tessel::pallor1 {

// The controls of one tab of an access-list window: a label, the option
// pair (index 0 "only the list", index 1 "all except the list"), the list
// and its Add and Remove buttons.
struct ListTabControls {
    const char* frame;
    QString tab;
    const char* label;
    QString labelText;
    const char* option;
    QString onlyText, onlyTip, exceptText, exceptTip;
    const char* list;
    QString listTip;
    QStringList columns; // the last one holds the entry's ConfID, hidden
    const char* add;
    QString addText;
    const char* remove;
    QString removeText;
};

struct ListTab {
    QRadioButton* options[2] = {};
    QTreeWidget* list = nullptr;
    QPushButton* add = nullptr;
    QPushButton* remove = nullptr;
};

// What frmConfIn and frmConfOut of the access lists share: two tabs of a
// list each, the notification box and OK and Cancel. Entries are stored and
// removed at once; OK stores the modes and the box, Cancel leaves them.
class AccessListWindow : public QDialog {
    Q_OBJECT

public:
    // Runs an entry window modally; tests answer it instead.
    using DialogRunner = std::function<int(QDialog& dialog)>;

    void setDialogRunner(DialogRunner runner) { runDialog_ = std::move(runner); }
    QTabWidget* tabs() const { return tabs_; }
    const ListTab& tab(int index) const { return lists_[index]; }
    QCheckBox* notifyBox() const { return notify_; }

    void LoadLists();
    void Add(int tab);
    void RemoveSelected(int tab);
    void ClickOK();

protected:
    AccessListWindow(ui::MessageBoxes& boxes, const char* name, const QString& caption, const ListTabControls (&tabControls)[2],
                     const QString& notifyTip, QWidget* parent);

    // Reads the stored options into the controls, and writes them back.
    virtual void LoadOptions() = 0;
    virtual void SaveOptions() = 0;
    // The rows of each list, sorted, each ending with its ConfID; a read
    // failure comes as a ComError.
    virtual QList<QList<QStringList>> ReadLists() = 0;
    virtual std::unique_ptr<QDialog> MakeEntryDialog(int tab) = 0;
    virtual QString RemovalTitle(int tab, const QTreeWidgetItem& row) const = 0;
    virtual void RemoveEntry(const QString& confID) = 0;
    // Called once the controls exist.
    void Open();

    int chosenOption(int tab) const;
    void chooseOption(int tab, int index);

    ui::MessageBoxes& boxes_;

private:
    ListTab lists_[2];
    QTabWidget* tabs_ = nullptr;
    QCheckBox* notify_ = nullptr;
    DialogRunner runDialog_;
};

} // namespace tessel::pallor1
