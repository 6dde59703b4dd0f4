/*
 * Presents a user pick list as a modal dialog and keeps what the opener's value becomes. The model
 * supplies the texts, entries and order, while the tree only mirrors them: fill() and each heading
 * click change the model and then rebuild the rows. OK and Cancel set result_ before they close
 * the dialog. The close box goes straight to the base class's reject(), so result_ stays without a
 * value.
 */
#include "ui/userlists/userpickdialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::ui {

namespace {

// The small picture in front of every user's name: a head and shoulders.
QIcon userIcon()
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x34, 0x65, 0xa4));
    // Head and shoulders share the centre line x = 8: the head spans 5 to 11, the shoulders 2 to
    // 14.
    painter.drawEllipse(QRectF(5, 1, 6, 6));
    painter.drawRoundedRect(QRectF(2, 8.5, 12, 7), 3, 3);
    return QIcon(picture);
}

} // namespace

UserPickDialog::UserPickDialog(UserListKind kind, QWidget* parent) : QDialog(parent), model_(kind)
{
    setObjectName(model_.formName());
    setWindowTitle(model_.caption());
    setModal(true);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabUsers"));
    list_ = new QTreeWidget;
    list_->setObjectName(model_.listName());
    list_->setToolTip(model_.listTip());
    list_->setRootIsDecorated(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setColumnCount(2);
    list_->setHeaderLabels(model_.headings());
    list_->header()->setStretchLastSection(false);
    list_->header()->setSectionsClickable(true);
    list_->header()->setSortIndicatorShown(true);
    // Matches the order in which the model is filled. The tree's own sorting stays off, because
    // the row numbers stored in the items must agree with the model.
    list_->header()->setSortIndicator(0, Qt::AscendingOrder);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_->header(), &QHeaderView::sectionClicked, this, &UserPickDialog::sortByHeading);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        // clickOk() reads the current item, so the row clicked is made current first.
        list_->setCurrentItem(item);
        clickOk();
    });
    tabs->addTab(list_, model_.tabCaption());

    ok_ = new QPushButton(QStringLiteral("&OK"));
    ok_->setObjectName(QStringLiteral("cmdOK"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("&Cancel"));
    cancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(ok_, &QPushButton::clicked, this, &UserPickDialog::clickOk);
    connect(cancel_, &QPushButton::clicked, this, &UserPickDialog::clickCancel);
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(ok_, QDialogButtonBox::AcceptRole);
    buttons->addButton(cancel_, QDialogButtonBox::RejectRole);
    // The box's own signals would close the dialog before the result is set.
    disconnect(buttons, nullptr, this, nullptr);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons);
    resize(420, 300);
}

void UserPickDialog::fill(const AddressBookOpener& open)
{
    model_.fill(open);
    showEntries();
}

// Each row stores the index of its entry in the model. Sorting moves the entries, so the rows must
// be rebuilt after every sort, or OK would return another user's value. The rebuild also drops the
// selection.
void UserPickDialog::showEntries()
{
    list_->clear();
    const QIcon icon = userIcon();
    for (int i = 0; i < model_.entries().size(); ++i) {
        const UserPickEntry& entry = model_.entries()[i];
        auto* item = new QTreeWidgetItem(list_, {entry.name, entry.value});
        item->setIcon(0, icon);
        item->setData(0, Qt::UserRole, i);
    }
    fitColumns();
}

void UserPickDialog::sortByHeading(int column)
{
    // The header has already switched its arrow when it reports the click, so the indicator gives
    // the order now wanted.
    model_.sortBy(column, list_->header()->sortIndicatorOrder());
    showEntries();
}

// The name takes the width divided by 1.6, the value the rest; the width is
// the list's inside, so both stay visible beside a scroll bar.
void UserPickDialog::fitColumns()
{
    const int width = list_->viewport()->width();
    // At an inside width of 400 the name gets 250 and the value 150. The second width is the
    // remainder, so rounding leaves no gap.
    const int first = qAbs(int(width / 1.6));
    list_->setColumnWidth(0, first);
    list_->setColumnWidth(1, qAbs(width - first));
}

void UserPickDialog::clickOk()
{
    QTreeWidgetItem* item = list_->currentItem();
    // A row can be current without being selected. Then, as with no row at all, result_ keeps no
    // value and the opener's text is left as it was.
    if (item && item->isSelected())
        result_ = model_.accept(item->data(0, Qt::UserRole).toInt());
    accept();
}

void UserPickDialog::clickCancel()
{
    // This is an empty text, not a missing value: the opener clears its field.
    result_ = UserPickList::cancel();
    reject();
}

void UserPickDialog::keyPressEvent(QKeyEvent* event)
{
    // Esc is Cancel, which empties the opener's value; only the close box
    // leaves it alone.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        clickCancel();
        return;
    }
    // Enter arrives here too, and the base class turns it into a click on the default button, OK.
    QDialog::keyPressEvent(event);
}

void UserPickDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    fitColumns();
}

void UserPickDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // fill() runs before the dialog is shown, when the list does not have its final width yet, so
    // the columns are fitted again.
    fitColumns();
}

} // namespace tessel::ui
