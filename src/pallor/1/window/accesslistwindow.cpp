/*
 * Builds a dialog with two list tabs from a table of control names and texts, and drives loading,
 * adding, removing and saving through virtual methods that a subclass supplies. The tab index, 0
 * or 1, ties the parts together: button handlers capture it, lists_ is indexed by it, and
 * ReadLists must return its lists in that order. Add and RemoveSelected both finish by redrawing
 * from storage through LoadLists, so the tree widgets hold no state of their own worth keeping.
 * The subclass constructor has to call Open, since its overrides cannot be reached while this base
 * is being constructed.
 */
#include "pallor/1/window/accesslistwindow.h"

#include "pallor/window/dialogparts.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::pallor1 {

namespace {

// Joins name and index into the object name: "optACLUserFilter" with index 1 becomes
// "optACLUserFilter_1".
QRadioButton* makeOption(const QString& text, const QString& tip, const char* name, int index, QWidget* parent)
{
    auto* option = new QRadioButton(text, parent);
    option->setObjectName(QStringLiteral("%1_%2").arg(QString::fromLatin1(name)).arg(index));
    option->setToolTip(tip);
    return option;
}

} // namespace

AccessListWindow::AccessListWindow(ui::MessageBoxes& boxes, const char* name, const QString& caption,
                                   const ListTabControls (&tabControls)[2], const QString& notifyTip, QWidget* parent)
    : QDialog(parent), boxes_(boxes), runDialog_([](QDialog& dialog) { return dialog.exec(); })
{
    setObjectName(QString::fromLatin1(name));
    setWindowTitle(caption);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("SSTab1"));
    for (int index = 0; index < 2; ++index) {
        const ListTabControls& controls = tabControls[index];
        ListTab& tab = lists_[index];
        auto* frame = new QGroupBox;
        frame->setObjectName(QString::fromLatin1(controls.frame));
        tabs_->addTab(frame, controls.tab);
        auto* label = new QLabel(controls.labelText, frame);
        label->setObjectName(QString::fromLatin1(controls.label));
        // Both options need this frame as their parent. Qt makes radio buttons with the same
        // parent exclusive, so each tab keeps a choice of its own.
        tab.options[0] = makeOption(controls.onlyText, controls.onlyTip, controls.option, 0, frame);
        tab.options[1] = makeOption(controls.exceptText, controls.exceptTip, controls.option, 1, frame);
        tab.options[1]->setChecked(true);
        // The index of the last column goes along with the columns: 1 for a list of two, 3 for a
        // list of four. RemoveSelected later reads the ConfID from that column.
        tab.list = pallor::makeReportList(controls.list, controls.listTip, controls.columns, int(controls.columns.size()) - 1, frame);
        tab.add = pallor::makeButton(controls.addText, controls.add, frame);
        tab.remove = pallor::makeButton(controls.removeText, controls.remove, frame);
        tab.remove->setEnabled(false);
        // The index is captured by value because the handlers run long after this loop has ended.
        connect(tab.add, &QPushButton::clicked, this, [this, index] { Add(index); });
        connect(tab.remove, &QPushButton::clicked, this, [this, index] { RemoveSelected(index); });
        pallor::removeOnDeleteKey(tab.list, tab.remove, [this, index] { RemoveSelected(index); });

        auto* buttons = new QVBoxLayout;
        buttons->addWidget(tab.add);
        buttons->addWidget(tab.remove);
        buttons->addStretch();
        auto* middle = new QHBoxLayout;
        middle->addWidget(tab.list, 1);
        middle->addLayout(buttons);
        auto* layout = new QVBoxLayout(frame);
        layout->addWidget(label);
        layout->addWidget(tab.options[0]);
        layout->addWidget(tab.options[1]);
        layout->addLayout(middle, 1);
    }
    notify_ = new QCheckBox(QStringLiteral("Send notification to &unauthorised users"), this);
    notify_->setObjectName(QStringLiteral("chkSendNotification"));
    notify_->setToolTip(notifyTip);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(notify_, 1);
    bottom->addWidget(pallor::makeOkCancel(this, [this] { ClickOK(); }));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_, 1);
    layout->addLayout(bottom);
    resize(520, 400);
}

void AccessListWindow::Open()
{
    tabs_->setCurrentIndex(0);
    LoadOptions();
    LoadLists();
}

void AccessListWindow::LoadLists()
{
    QList<QList<QStringList>> rows;
    try {
        // Everything is read before a widget is touched, so a failure cannot leave one tab new and
        // the other old.
        rows = ReadLists();
    } catch (const ComError& failure) {
        pallor::showLoadError(boxes_, this, failure); // what was shown stays
        return;
    }
    for (int index = 0; index < 2; ++index) {
        QTreeWidget* list = lists_[index].list;
        list->clear();
        // value() yields an empty list when the index is missing, so a result with fewer than two
        // lists empties the tab instead of reading out of range.
        for (const QStringList& row : rows.value(index))
            new QTreeWidgetItem(list, row);
        // clear() has dropped the current row; choosing the first one gives RemoveSelected a row
        // to work on.
        if (list->topLevelItemCount() > 0)
            list->setCurrentItem(list->topLevelItem(0));
        lists_[index].remove->setEnabled(list->topLevelItemCount() > 0);
    }
}

void AccessListWindow::Add(int tab)
{
    // A null dialog means there is nothing to run. The lists are reloaded whatever the dialog
    // returned, so its result code carries no information here.
    if (std::unique_ptr<QDialog> dialog = MakeEntryDialog(tab))
        runDialog_(*dialog);
    LoadLists();
}

void AccessListWindow::RemoveSelected(int tab)
{
    QTreeWidget* list = lists_[tab].list;
    QTreeWidgetItem* row = list->currentItem();
    // Without a current row this is handled like a failed removal: error 91 is shown and the
    // window closes through reject(), which leaves the options unsaved.
    if (!row) {
        pallor::showNonFatalError(boxes_, this, ComError(91, windowTitle(), QStringLiteral("No entry is selected")));
        reject();
        return;
    }
    if (boxes_.show(this, ui::BoxIcon::Question, RemovalTitle(tab, *row),
                    QStringLiteral("Are you sure you want to remove this entry?"), ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return;
    try {
        RemoveEntry(row->text(list->columnCount() - 1));
    } catch (const ComError& failure) {
        pallor::showNonFatalError(boxes_, this, failure);
        reject();
        return;
    }
    // The reload deletes the tree items, so `row` must not be used after this call.
    LoadLists();
}

// A failed save is reported, yet the dialog still ends as accepted, so its result does not tell a
// caller whether the options were stored.
void AccessListWindow::ClickOK()
{
    try {
        SaveOptions();
    } catch (const ComError& failure) {
        pallor::showNonFatalError(boxes_, this, failure);
    }
    accept();
}

int AccessListWindow::chosenOption(int tab) const
{
    return lists_[tab].options[0]->isChecked() ? 0 : 1;
}

void AccessListWindow::chooseOption(int tab, int index)
{
    // Index 0 picks the first option and any other value the second. Checking one clears its
    // partner.
    lists_[tab].options[index == 0 ? 0 : 1]->setChecked(true);
}

} // namespace tessel::pallor1
