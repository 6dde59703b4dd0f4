/*
 * Provides the window that the list editors build on: it lays out the list, the frame and the
 * buttons, and turns clicks and keys into calls of the virtual methods a derived editor fills in.
 * A click on a row enables Remove, a double click or Enter loads the row and switches to update
 * mode, and clear() returns to adding. Actions that touch the store go through run, which reports
 * a failure in a box, while steps that only move state on the screen go through quietly. The
 * hidden identifier box carries the identity of the loaded row between loading and saving.
 */
#include "manager/routing/listeditor.h"

#include "platform/com/comerror.h"
#include "ui/dialogkeys.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/shellutils.h"
#include "ui/windowplacement.h"

#include <QCoreApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::routing {

namespace {

// A QPushButton inside a QDialog is auto-default from the start, so without these settings Enter
// in a text box would press one. The button has no parent yet; the layout it is added to gives it
// one.
QPushButton* plainButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    // No button answers Enter: Enter in a text box does nothing.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

// A ComError brings its own number and source; any other exception is shown with number 0, the
// application's name and its what() text read as UTF-8.
void showErrorMessage(ui::MessageBoxes& boxes, QWidget* parent, const std::exception& failure)
{
    QString text;
    if (const auto* com = dynamic_cast<const ComError*>(&failure))
        text = ui::errorMessageText(com->number(), com->source(), com->description());
    else
        text = ui::errorMessageText(0, QCoreApplication::applicationName(), QString::fromUtf8(failure.what()));
    boxes.show(parent, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), text);
}

// The derived part does not exist yet while this runs, so no virtual method is called here: the
// derived constructor adds its fields, sets the columns and fills the list.
ListEditorDialog::ListEditorDialog(ui::MessageBoxes& boxes, const EditorNames& names, QWidget* parent)
    : QDialog(parent)
    , boxes_(boxes)
{
    setObjectName(names.window);
    setWindowTitle(names.caption);
    setModal(true);

    list_ = new QTreeWidget;
    list_->setObjectName(names.list);
    list_->setToolTip(QStringLiteral("Double click to edit the selected item"));
    list_->setRootIsDecorated(false);
    // Rows stay in the order they were read in, which is also the order clickRow counts by.
    list_->setSortingEnabled(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->header()->setSectionsClickable(false);
    list_->header()->setStretchLastSection(false);
    // A derived constructor can read this width to share it out among its columns; fitColumns
    // replaces it later.
    list_->setMinimumSize(480, 200);
    ui::keepWindowSize(this, ui::managerPlacementKey());
    // The filter lets eventFilter see Enter and Delete before the list handles them itself.
    list_->installEventFilter(this);
    // The untouched palette is kept so that setHideSelection can return to it.
    shownPalette_ = list_->palette();

    auto* frame = new QGroupBox(names.frameCaption);
    frame->setObjectName(names.frame);
    auto* frameLayout = new QVBoxLayout(frame);
    form_ = new QFormLayout;
    frameLayout->addLayout(form_);
    // The box is in no layout, so the frame is given as its parent to own it.
    id_ = new QLineEdit(frame);
    id_->setObjectName(names.idBox);
    id_->setVisible(false);
    add_ = plainButton("cmdAdd", QStringLiteral("&Add"));
    clear_ = plainButton("cmdClear", QStringLiteral("C&lear"));
    auto* editButtons = new QHBoxLayout;
    editButtons->addStretch();
    editButtons->addWidget(add_);
    editButtons->addWidget(clear_);
    frameLayout->addLayout(editButtons);

    remove_ = plainButton("cmdRemove", QStringLiteral("&Remove"));
    remove_->setEnabled(false);
    QPushButton* ok = plainButton("cmdOK", QStringLiteral("&OK"));
    QPushButton* cancel = plainButton("cmdCancel", QStringLiteral("&Cancel"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(remove_);
    bottom->addStretch();
    bottom->addWidget(ok);
    bottom->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(frame);
    layout->addLayout(bottom);

    connect(add_, &QPushButton::clicked, this, &ListEditorDialog::clickAdd);
    connect(clear_, &QPushButton::clicked, this, &ListEditorDialog::clickClear);
    connect(remove_, &QPushButton::clicked, this, &ListEditorDialog::clickRemove);
    // Every change is stored at once: OK and Cancel only close.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in a text box does nothing, but on OK or Cancel it means that button.
    ui::pressOnEnter(ok);
    ui::pressOnEnter(cancel);
    // The row is made current here as well, because clickRow emits this signal without the mouse
    // press that would have selected it.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        quietly([&] {
            list_->setCurrentItem(item);
            remove_->setEnabled(true);
            setHideSelection(false);
        });
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { editSelected(); });
}

void ListEditorDialog::setColumns(const QStringList& headers, const QList<int>& widths)
{
    list_->setColumnCount(int(headers.size()));
    list_->setHeaderLabels(headers);
    // Kept for fitColumns, which runs again after each refresh and needs the lower limits.
    designWidths_ = widths;
    for (int column = 0; column < widths.size(); ++column) {
        list_->setColumnWidth(column, widths[column]);
        list_->setColumnHidden(column, widths[column] == 0);
    }
    fitColumns();
}

void ListEditorDialog::fitColumns()
{
    int total = 0;
    for (int column = 0; column < list_->columnCount(); ++column) {
        if (list_->isColumnHidden(column))
            continue;
        list_->resizeColumnToContents(column);
        // Contents may widen a column but not narrow it: with a design width of 200, contents of
        // 260 give 260 and contents of 120 give 200.
        const int width = qMax(list_->columnWidth(column), designWidths_.value(column));
        list_->setColumnWidth(column, width);
        total += width;
    }
    // The frame on both sides and the scroll bar take width from the columns, so they are added on
    // top of the total.
    list_->setMinimumWidth(total + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width());
}

void ListEditorDialog::refreshRows(const std::function<QList<QStringList>()>& read)
{
    // Clearing deletes the items, so any pointer to a row is invalid from here on. The read
    // returns its whole result before the first row is added; if it throws, no partial list
    // appears.
    list_->clear();
    run([&] {
        for (const QStringList& row : read())
            list_->addTopLevelItem(new QTreeWidgetItem(row));
    });
    fitColumns();
}

void ListEditorDialog::clickRow(int row)
{
    QTreeWidgetItem* item = list_->topLevelItem(row);
    // topLevelItem gives null for a row out of range, and the call then does nothing.
    if (item)
        emit list_->itemClicked(item, 0);
}

void ListEditorDialog::editSelected()
{
    quietly([this] {
        QTreeWidgetItem* item = list_->currentItem();
        if (list_->topLevelItemCount() == 0 || !item)
            return;
        // Loading comes before the switch to update mode: if it throws, quietly ends the step and
        // the caption stays as it was.
        loadRow(*item);
        setHideSelection(false);
        setUpdating();
        if (QWidget* field = firstField())
            field->setFocus();
    });
}

void ListEditorDialog::clickRemove()
{
    QTreeWidgetItem* item = list_->currentItem();
    if (!item)
        return;
    // The row goes with the list's refresh; remove from a copy.
    const QTreeWidgetItem row(*item);
    run([&] { removeRow(row); });
}

QString ListEditorDialog::addCaption() const
{
    return add_->text();
}

void ListEditorDialog::refuse(const Refusal& refusal, bool select)
{
    boxes_.show(this, ui::BoxIcon::Critical, refusal.title, refusal.text);
    if (refusal.field.isEmpty())
        return;
    // Fields are found by object name, so the names a model puts in its refusals must be those the
    // dialog gives its widgets. The focus is set after the box has closed. Only a line edit can
    // have its text selected; a combo box just gets the focus.
    if (auto* field = findChild<QWidget*>(refusal.field)) {
        field->setFocus();
        if (auto* box = qobject_cast<QLineEdit*>(field); box && select)
            box->selectAll();
    }
}

bool ListEditorDialog::confirm(const QString& question)
{
    // Any answer other than Yes counts as no.
    return boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"), question,
                       ui::BoxButtons::YesNoDefaultNo)
        == ui::BoxAnswer::Yes;
}

void ListEditorDialog::inform(const QString& title, const QString& text)
{
    boxes_.show(this, ui::BoxIcon::Information, title, text);
}

// Calls can nest: a failed read inside refreshRows is reported there, and the action around it
// goes on.
void ListEditorDialog::run(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        showErrorMessage(boxes_, this, failure);
    }
}

void ListEditorDialog::quietly(const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception&) {
        // Failures of these steps are passed over, as the editors' pattern has it.
    }
}

void ListEditorDialog::clear()
{
    // Emptying the identifier box is what makes the next save a new item; the caption only shows
    // it. If clearFields throws, the steps after it are skipped.
    quietly([this] {
        clearFields();
        id_->clear();
        add_->setText(QStringLiteral("&Add"));
        setHideSelection(true);
        remove_->setEnabled(false);
        if (QWidget* field = firstField())
            field->setFocus();
    });
}

void ListEditorDialog::setUpdating()
{
    add_->setText(QStringLiteral("&Update"));
}

void ListEditorDialog::setHideSelection(bool hide)
{
    // A hidden selection shows only while the list has the focus.
    QPalette palette = shownPalette_;
    // Hiding paints the selection of the inactive window colours like an ordinary row. It starts
    // from the kept palette each time, so repeated calls do not build on each other.
    if (hide) {
        palette.setColor(QPalette::Inactive, QPalette::Highlight, palette.color(QPalette::Inactive, QPalette::Base));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         palette.color(QPalette::Inactive, QPalette::Text));
    }
    list_->setPalette(palette);
}

// A derived editor that overrides this must hand on the events it does not use, or the list loses
// its keys.
bool ListEditorDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editSelected();
            return true;
        }
        if (key == Qt::Key_Delete) {
            // Delete follows the state of the Remove button, but the key is consumed either way
            // and does not reach the list.
            if (remove_->isEnabled()) {
                remove_->setFocus();
                clickRemove();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tessel::routing
