/*
 * Builds a modal dialog that shows one queue item and, for a cached SMS part, lets the user
 * re-assemble or release segments. The dialog keeps no key of its own: each load takes the current
 * row of the monitor's list, reads the details through the monitor's data handler and copies them
 * into labels found by object name. Stepping moves the list's selection and loads again. An action
 * asks first, changes the database, sets a flag and reloads. The monitor reads that flag after the
 * dialog closes to decide whether to refresh, so the list stays as it was while the dialog is
 * open.
 */
#include "manager/monitor/queueitemviewer.h"

#include "common/data/datahandler.h"
#include "manager/monitor/liststep.h"
#include "manager/monitor/managernotices.h"
#include "manager/monitor/queuesview.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::monitor {

QueueItemViewer::QueueItemViewer(QueuesView& monitor, manager::ManagerShell& shell)
    : QDialog(&monitor), monitor_(monitor), shell_(shell)
{
    setObjectName(QStringLiteral("frmViewQItem"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(QStringLiteral("Queue Item Properties"));
    setModal(true);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, QStringLiteral("Queue Item"));
    auto* pageLayout = new QVBoxLayout(page);
    auto* top = new QFormLayout;
    addValue(top, QStringLiteral("lblQueueIDData"), QStringLiteral("Queue ID:"));
    addValue(top, QStringLiteral("lblDateData"), QStringLiteral("Date:"));
    addValue(top, QStringLiteral("lblTimeData"), QStringLiteral("Time:"));
    addValue(top, QStringLiteral("lblFromAddressData"), QStringLiteral("From Address:"));
    addValue(top, QStringLiteral("lblToAddressData"), QStringLiteral("To Address:"));
    addValue(top, QStringLiteral("lblStatusData"), QStringLiteral("Status:"));
    auto* stepping = new QVBoxLayout;
    auto* up = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), page);
    up->setObjectName(QStringLiteral("cmdUp"));
    up->setToolTip(QStringLiteral("Previous item in the list"));
    auto* down = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), page);
    down->setObjectName(QStringLiteral("cmdDown"));
    down->setToolTip(QStringLiteral("Next item in the list"));
    connect(up, &QPushButton::clicked, this, &QueueItemViewer::stepUp);
    connect(down, &QPushButton::clicked, this, &QueueItemViewer::stepDown);
    stepping->addWidget(up);
    stepping->addWidget(down);
    stepping->addStretch();
    auto* topRow = new QHBoxLayout;
    topRow->addLayout(top, 1);
    topRow->addLayout(stepping);
    pageLayout->addLayout(topRow);

    // Segment widgets sit in their own container, so that one setVisible call in showValues shows
    // or hides the heading, values, note and buttons together.
    segmentSection_ = new QWidget(page);
    auto* segmentLayout = new QVBoxLayout(segmentSection_);
    auto* heading = new QLabel(QStringLiteral(" Message Segment Information "), segmentSection_);
    heading->setObjectName(QStringLiteral("lblMessageSegment"));
    segmentLayout->addWidget(heading);
    auto* segmentForm = new QFormLayout;
    addValue(segmentForm, QStringLiteral("lblRefNumData"), QStringLiteral("Reference Number:"));
    addValue(segmentForm, QStringLiteral("lblSeqNumData"), QStringLiteral("Sequence Number:"));
    addValue(segmentForm, QStringLiteral("lblExpectedData"), QStringLiteral("Expected:"));
    addValue(segmentForm, QStringLiteral("lblRecievedData"), QStringLiteral("Recieved:"));
    segmentLayout->addLayout(segmentForm);
    stale_ = new QLabel(QStringLiteral("Note: This SMS Segment is stale"), segmentSection_);
    stale_->setObjectName(QStringLiteral("lblStaleSegment"));
    segmentLayout->addWidget(stale_);
    auto* actions = new QHBoxLayout;
    // Ties each button's object name and caption to its slot. The name must match the one
    // showValues passes to actionButton, and the ampersand picks the shortcut letter:
    // "Re-A&ssemble" answers to Alt+S, as R and A are taken by the other two.
    struct Action {
        const char* name;
        const char* caption;
        void (QueueItemViewer::*slot)();
    };
    for (const Action& a : {Action{"cmdRelease", "&Release", &QueueItemViewer::release},
                            Action{"cmdReleaseAll", "Release &All", &QueueItemViewer::releaseAll},
                            Action{"cmdReAssemble", "Re-A&ssemble", &QueueItemViewer::reassemble}}) {
        auto* b = new QPushButton(QLatin1String(a.caption), segmentSection_);
        b->setObjectName(QLatin1String(a.name));
        // Disabled until showValues enables what the loaded item allows.
        b->setEnabled(false);
        connect(b, &QPushButton::clicked, this, a.slot);
        actions->addWidget(b);
    }
    segmentLayout->addLayout(actions);
    pageLayout->addWidget(segmentSection_);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// Adds a caption row and returns its value label. The label starts as a child of the dialog and
// moves to the page or section once the form joins that widget's layout. findChild searches the
// whole tree, so the object name finds it in either place.
QLabel* QueueItemViewer::addValue(QFormLayout* form, const QString& name, const QString& caption)
{
    auto* value = new QLabel(this);
    value->setObjectName(name);
    form->addRow(caption, value);
    return value;
}

// Returns null for an unknown name. showValues uses the result unchecked, so a button renamed in
// the constructor must be renamed there too.
QPushButton* QueueItemViewer::actionButton(const QString& name) const
{
    return findChild<QPushButton*>(name);
}

// Asks isHidden rather than isVisible, because isVisible is false for a child until the dialog
// itself is on screen, while this answer already holds after a load before exec.
bool QueueItemViewer::segmentSectionShown() const
{
    return !segmentSection_->isHidden();
}

// Has three outcomes. A found item is shown and gives true. A missing one gives a box, closes the
// dialog and gives false. A database error also gives true, so the dialog stays open with blank
// values and the user can step on to another row.
bool QueueItemViewer::loadQueueItem()
{
    const QTreeWidgetItem* row = monitor_.list()->currentItem();
    // Column 0 holds the queue ID, the first cell that queueCells writes. Without a current row
    // the lookup runs with an empty key.
    const QString key = row ? row->text(0) : QString();
    try {
        details_ = loadQueueItemDetails(monitor_.data(), monitor_.kind(), key);
    } catch (const ComError&) {
        // Nothing of the item shown before stays: its values would stand
        // for this row, and its buttons would act on it.
        details_ = QueueItemDetails{};
        showValues();
        // Must follow showValues, which sets the section's visibility and these four labels from
        // the emptied details and would overwrite the question marks.
        segmentSection_->setVisible(true);
        for (const char* name : {"lblRefNumData", "lblSeqNumData", "lblExpectedData", "lblRecievedData"})
            findChild<QLabel*>(QLatin1String(name))->setText(QStringLiteral("?"));
        return true;
    }
    if (!details_.found) {
        shell_.boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot retrieve Queue item"),
                            QStringLiteral("Message not found"));
        // Ends a running exec. When the first load fails before exec, the false result is what
        // stops the caller from opening the dialog.
        reject();
        return false;
    }
    showValues();
    return true;
}

// Looks up each label by the name given in the constructor and uses it unchecked, so the names in
// both places must stay the same.
void QueueItemViewer::showValues()
{
    const std::pair<const char*, QString> values[] = {
        {"lblQueueIDData", details_.key},         {"lblDateData", details_.date},
        {"lblTimeData", details_.time},           {"lblFromAddressData", details_.fromAddress},
        {"lblToAddressData", details_.toAddress}, {"lblStatusData", details_.statusName},
        {"lblRefNumData", details_.reference},    {"lblSeqNumData", details_.number},
        {"lblExpectedData", details_.expected},   {"lblRecievedData", details_.received}};
    for (const auto& [name, text] : values) {
        auto* label = findChild<QLabel*>(QLatin1String(name));
        label->setText(text);
        label->setToolTip(text);
    }
    segmentSection_->setVisible(details_.segmentItem);
    stale_->setVisible(details_.stale);
    actionButton(QStringLiteral("cmdRelease"))->setEnabled(details_.canRelease);
    actionButton(QStringLiteral("cmdReleaseAll"))->setEnabled(details_.canReleaseAll);
    actionButton(QStringLiteral("cmdReAssemble"))->setEnabled(details_.canReassemble);
    // The section may just have appeared or gone, so the dialog is fitted to its contents again.
    adjustSize();
}

// The selection must move first, since loadQueueItem reads the list's current row. Its result can
// be ignored here: for a missing item it has already shown the box and closed the dialog.
void QueueItemViewer::step(int delta)
{
    QTreeWidget* list = monitor_.list();
    stepSelection(list, delta);
    loadQueueItem();
}

void QueueItemViewer::stepDown()
{
    step(+1);
}

void QueueItemViewer::stepUp()
{
    step(-1);
}

bool QueueItemViewer::confirm(const QString& text)
{
    return shell_.boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"), text,
                               ui::BoxButtons::YesNo)
           == ui::BoxAnswer::Yes;
}

void QueueItemViewer::actionFailed(const QString& text)
{
    shell_.boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), text);
}

// Takes both counts from the displayed texts. Text that is not a number becomes 0, so "2" and "3"
// ask about 2 of 3 parts, while an empty text asks about 0.
void QueueItemViewer::reassemble()
{
    if (!details_.found)
        return;
    const int received = details_.received.toInt();
    const int expected = details_.expected.toInt();
    const ReassembleQuestion q = reassembleQuestion(received, expected);
    // q.icon is an index into this array, so its order is fixed and the index must stay within 0
    // to 2.
    const ui::BoxIcon icons[] = {ui::BoxIcon::Critical, ui::BoxIcon::Information, ui::BoxIcon::Question};
    if (shell_.boxes().show(this, icons[q.icon], QStringLiteral("Please confirm"), q.text, ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return;
    try {
        reassembleSet(monitor_.data(), details_.hash, qint16(expected));
    } catch (const ComError& e) {
        actionFailed(e.description());
        return;
    }
    // Set once the call has come back without a ComError and not cleared again in this class, so a
    // later failed action does not cancel the refresh owed for an earlier one.
    queueChanged_ = true;
    loadQueueItem();
}

// Needs a found item, as the key, cache ID, address and body all come from the last load. A
// ComError leaves the dialog as it is, while a plain false result shows its box and still reloads,
// so the values follow what the database now holds.
void QueueItemViewer::release()
{
    if (!details_.found)
        return;
    if (!confirm(QStringLiteral("Are you sure you want to release this segment from the segment cache?")))
        return;
    ManagerNotices notices(shell_, monitor_.data());
    try {
        if (!releaseSegment(monitor_.data(), &notices, details_.key, details_.cacheId, details_.storedToAddress,
                            details_.body))
            actionFailed(QStringLiteral("The segment could not be released."));
    } catch (const ComError& e) {
        actionFailed(e.description());
        return;
    }
    queueChanged_ = true;
    loadQueueItem();
}

// Works on the whole set through the hash, where release passes the key and cache ID of a single
// segment.
void QueueItemViewer::releaseAll()
{
    if (!details_.found)
        return;
    if (!confirm(QStringLiteral("Are you sure you want to release all associated segments from the segment cache?")))
        return;
    ManagerNotices notices(shell_, monitor_.data());
    try {
        releaseAllSegments(monitor_.data(), &notices, details_.hash);
    } catch (const ComError& e) {
        actionFailed(e.description());
        return;
    }
    queueChanged_ = true;
    loadQueueItem();
}

} // namespace tessel::monitor
