/*
 * Builds the modal window that shows the address-book query's users in two lists, each framed with
 * its count. The constructor does the work in order: it creates the lists and labels, lays them
 * out, runs the query, copies the result into the widgets and last reports a failure. The query
 * object is local to the constructor, so afterwards the result is found only in the widgets.
 */
#include "manager/accounts/querydialog.h"

#include "manager/images.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::manager::accounts {

namespace {

QTreeWidget* reportList(const QString& name, const QString& tip, const QStringList& headings,
                        const QList<int>& twips)
{
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setToolTip(tip);
    list->setRootIsDecorated(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(headings);
    for (int i = 0; i < twips.size(); ++i)
        list->setColumnWidth(i, ui::toPixels(twips[i]));
    return list;
}

// Columns as wide as their header and rows, and the list wide enough to
// show them all (within a screen of 1280 pixels), the last one stretched.
void fitColumns(QTreeWidget* list)
{
    // The frame and the vertical scroll bar take room from the columns, so they are counted first;
    // without them the columns would not quite fit once the scroll bar appears.
    int total = 2 * list->frameWidth() + list->verticalScrollBar()->sizeHint().width();
    for (int column = 0; column < list->columnCount(); ++column) {
        list->resizeColumnToContents(column);
        total += list->columnWidth(column);
    }
    // This sets a minimum only, so the list can still grow with the window. Columns and borders
    // adding up to 900 pixels give 900, while 1500 gives 1200 and the list scrolls sideways if it
    // gets no more room.
    list->setMinimumWidth(qMin(total, 1200));
}

QGroupBox* framed(const QString& caption, QTreeWidget* list, QLabel* count)
{
    // The layout makes both widgets children of the frame, which then owns them; the stretch of 1
    // gives spare height to the list and none to the label.
    auto* frame = new QGroupBox(caption);
    auto* layout = new QVBoxLayout(frame);
    layout->addWidget(list, 1);
    layout->addWidget(count);
    return frame;
}

} // namespace

QueryDialog::QueryDialog(const QList<QStringList>& sourceRows, const AddressBookOpener& open,
                         ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmQueryABook"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(AddressBookQuery::captionFor(sourceRows));
    setModal(true);

    gatewayList_ = reportList(QStringLiteral("lstEmailUsers"), QStringLiteral("Valid Gateway users"),
                              {QStringLiteral("User Name"), QStringLiteral("E-mail Address")}, {2460, 5500});
    smsList_ = reportList(QStringLiteral("lstSMSUsers"), QStringLiteral("Valid SMS users"),
                          {QStringLiteral("User Name"), QStringLiteral("E-mail Address"), QStringLiteral("Mobile")},
                          {2460, 2050, 3450});
    gatewayCount_ = new QLabel(QStringLiteral("User Count: ?"));
    gatewayCount_->setObjectName(QStringLiteral("lblEmailCount"));
    smsCount_ = new QLabel(QStringLiteral("User Count: ?"));
    smsCount_->setObjectName(QStringLiteral("lblSMSCount"));

    auto* ok = new QPushButton(QStringLiteral("&OK"));
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(framed(QStringLiteral("Gateway Users"), gatewayList_, gatewayCount_), 1);
    layout->addWidget(framed(QStringLiteral("SMS Users"), smsList_, smsCount_), 1);
    layout->addLayout(buttons);
    resize(ui::toPixels(8400), ui::toPixels(7200));

    AddressBookQuery query;
    const std::optional<QString> failure = query.run(open);
    // The result is shown even after a failure, since the query keeps what it read up to then: if
    // reading the SMS rows fails, the gateway users are still listed, with both counts.
    showResult(query);
    if (failure)
        boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("Addressbook Query Failed"),
                   QStringLiteral("Reason: ") + *failure);
}

void QueryDialog::showResult(const AddressBookQuery& query)
{
    gatewayCount_->setText(query.gatewayCountText());
    smsCount_->setText(query.smsCountText());
    const QIcon gatewayIcon = managerIcon(Image::Gateway);
    for (const QueriedUser& user : query.gatewayUsers())
        (new QTreeWidgetItem(gatewayList_, {user.name, user.email}))->setIcon(0, gatewayIcon);
    const QIcon smsIcon = managerIcon(Image::Sms);
    for (const QueriedUser& user : query.smsUsers())
        (new QTreeWidgetItem(smsList_, {user.name, user.email, user.mobile}))->setIcon(0, smsIcon);
    // Widths are measured from the contents, so this has to follow the filling of both lists.
    fitColumns(gatewayList_);
    fitColumns(smsList_);
}

} // namespace tessel::manager::accounts
