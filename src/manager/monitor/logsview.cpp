/*
 * Drives a list view that shows either the event log or the transaction log; kind 2 selects
 * transactions, any other kind the event log. setKind lays out the columns, then refresh takes
 * over the dialog's filter, runs the query, turns the result into rows and fills the list. The
 * filters live in the process-wide LogFilters, shared by the dialogs and the queries, while each
 * view creates its dialogs on first use. A dialog's applied signal, the Refresh button and a
 * successful clear all lead back to refresh.
 */
#include "manager/monitor/logsview.h"

#include "common/data/datahandler.h"
#include "manager/images.h"
#include "manager/monitor/eventfilterdialog.h"
#include "manager/monitor/liststep.h"
#include "manager/monitor/logentryviewer.h"
#include "manager/monitor/logquery.h"
#include "manager/monitor/logrows.h"
#include "manager/monitor/transfilterdialog.h"
#include "platform/com/comerror.h"
#include "ui/contextmenu.h"
#include "ui/messageboxes.h"
#include "ui/namedactions.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QHash>
#include <QProgressDialog>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

namespace tessel::monitor {

namespace {

// Override cursors stack, so each setBusy(true) needs exactly one setBusy(false); refresh makes
// that call on each of its three ways out.
void setBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The row pictures: 3 to 10 the severities of types 0 to 7, 14 pending,
// 15 delivered, 16 any other status. Made once; a fill uses thousands.
const QIcon& rowIcon(int index)
{
    // The result is a reference into this hash, and a later insert may move the entry. Copy the
    // icon before asking for another, as setIcon does.
    static QHash<int, QIcon> icons;
    auto it = icons.find(index);
    if (it != icons.end())
        return *it;
    // Index 16 and any number not listed below keep this warning picture. Event type 4 arrives as
    // 3 + 4 = 7 and gets the same one.
    QStyle::StandardPixmap pixmap = QStyle::SP_MessageBoxWarning;
    if (index >= 3 && index <= 6)
        pixmap = QStyle::SP_MessageBoxCritical;
    else if (index == 7)
        pixmap = QStyle::SP_MessageBoxWarning;
    else if (index == 8 || index == 9)
        pixmap = QStyle::SP_MessageBoxInformation;
    else if (index == 10)
        pixmap = QStyle::SP_FileDialogInfoView;
    else if (index == 14)
        pixmap = QStyle::SP_BrowserReload;
    else if (index == 15)
        pixmap = QStyle::SP_DialogApplyButton;
    return *icons.insert(index, QApplication::style()->standardIcon(pixmap));
}

} // namespace

LogFilters& LogFilters::instance()
{
    // Created on first use and kept until the program ends, so the applied filters outlast the
    // view that set them.
    static LogFilters filters;
    return filters;
}

// The numbers in the entries are the button indexes used again in setKind, refresh, applyToolbar
// and buttonClicked; a change here must be made there too.
LogsView::LogsView(manager::ManagerShell& shell, QWidget* parent)
    : MonitorListView(QStringLiteral("frmLogs"), QStringLiteral("lstLogs"), 10,
                      {{2, "Back", "Navigate to parent object", manager::Image::Back},
                       {4, "Properties", "Properties of the selected item", manager::Image::Properties},
                       {6, "Refresh", "Retrieve the latest data from the database", manager::Image::Refresh},
                       {8, "Filter", "Filter events for display", manager::Image::Filter},
                       {10, "Clear", "Clear the event log", manager::Image::ClearLog}},
                      shell, parent)
{
    setWindowTitle(QStringLiteral("Log Viewer"));
}

LogsView::~LogsView()
{
    // The dialogs are created with window() and not with this view, so the view ends them itself.
    // Deleting does nothing for a dialog that was never made.
    delete eventFilter_;
    delete transFilter_;
}

void LogsView::setKind(int kind)
{
    // The base call comes first because sizeLogColumns below reads the new kind through kind().
    ShellView::setKind(kind);
    const QStringList headers = kind == 2 ? transLogHeaders() : eventLogHeaders();
    list()->clear();
    list()->setColumnCount(headers.size());
    list()->setHeaderLabels(headers);
    const bool eventLog = kind != 2;
    sizeLogColumns();
    button(9)->setVisible(eventLog);
    button(10)->setVisible(eventLog);
}

EventFilterDialog* LogsView::eventFilterDialog()
{
    if (!eventFilter_) {
        eventFilter_ = new EventFilterDialog(LogFilters::instance().event, shell().boxes(), window());
        connect(eventFilter_, &FilterDialog::applied, this, &LogsView::refresh);
    }
    return eventFilter_;
}

TransFilterDialog* LogsView::transFilterDialog()
{
    if (!transFilter_) {
        transFilter_ = new TransFilterDialog(LogFilters::instance().trans, shell().boxes(), window());
        connect(transFilter_, &FilterDialog::applied, this, &LogsView::refresh);
    }
    return transFilter_;
}

void LogsView::refresh()
{
    const bool eventLog = kind() != 2;
    // Must come before the query, which reads the shared filter that the dialog's controls are
    // applied to. The first refresh also creates the dialog here.
    if (eventLog)
        eventFilterDialog()->updateEvents();
    else
        transFilterDialog()->updateEvents();
    button(8)->setToolTip(eventLog ? QStringLiteral("Filter events for display")
                                   : QStringLiteral("Filter transactions for display"));
    lastProgressMaximum_ = 0;
    list()->clear();
    setBusy(true);
    QString error;
    RecordSetPtr rs;
    {
        // The block ends the store, and the database access it owns, before a message box can wait
        // for the operator.
        MonitorStore store;
        LogFilters& filters = LogFilters::instance();
        rs = eventLog ? runEventQuery(store, filters.event, error) : runTransQuery(store, filters.trans, error);
    }
    if (!rs) {
        setBusy(false);
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), error);
        // The filter went back to its defaults; the dialog shows them.
        if (eventLog)
            eventFilterDialog()->loadFromState();
        else
            transFilterDialog()->loadFromState();
        applyToolbar(true, 0);
        refreshEnded(false);
        return;
    }
    const QList<LogRow> rows = eventLog ? eventLogRows(*rs) : transLogRows(*rs);
    rs.reset();
    applyToolbar(false, int(rows.size()));
    if (rows.isEmpty()) {
        setBusy(false);
        refreshEnded(true);
        return;
    }
    // setValue may process events while a modal progress window is open, so the window is held by
    // a QPointer and tested again before each use.
    QPointer<QProgressDialog> busy = openBusyWindow(int(rows.size()));
    lastProgressMaximum_ = busy ? busy->maximum() : 0;
    QList<QTreeWidgetItem*> items;
    items.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* item = new QTreeWidgetItem(rows[i].cells);
        item->setIcon(0, rowIcon(rows[i].icon));
        items.append(item);
        if (busy && i % 256 == 0)
            busy->setValue(int(i) + 1);
    }
    // The items belong to no tree until here; the list takes ownership of them all in one
    // insertion instead of updating itself for each row.
    list()->addTopLevelItems(items);
    sizeLogColumns();
    keepSelectedRow(list());
    if (busy) {
        busy->setValue(int(rows.size()));
        delete busy;
    }
    setBusy(false);
    refreshEnded(true);
}

bool LogsView::busyWithAction() const
{
    // Every refresh applies the filter dialog's controls: not while the
    // operator is still setting them.
    return (eventFilter_ && eventFilter_->isVisible()) || (transFilter_ && transFilter_->isVisible());
}

void LogsView::sizeLogColumns()
{
    // One width for each header, in column order: nine for transactions and four for events. A new
    // header needs a width here.
    if (kind() == 2)
        sizeColumns({2000, 2000, 2200, 2200, 1000, 1000, 2000, 1500, 2500}, {0, 4, 5, 7});
    else
        sizeColumns({1170, 2100, 3400, 10000}, {0, 1});
}

void LogsView::applyToolbar(bool queryFailed, int rows)
{
    const bool eventLog = kind() != 2;
    // Refresh (6) is left alone after a failure, so the operator can try again. The event log also
    // keeps Filter (8); the transaction log hides it until a query succeeds.
    if (queryFailed) {
        if (eventLog) {
            for (int index : {4, 7, 9, 10})
                button(index)->setEnabled(false);
        } else {
            for (int index : {7, 8, 9, 10})
                button(index)->setVisible(false);
        }
        return;
    }
    button(4)->setEnabled(rows > 0);
    for (int index : {7, 8})
        button(index)->setVisible(true);
    if (eventLog) {
        for (int index : {7, 9, 10})
            button(index)->setEnabled(rows > 0);
        for (int index : {5, 9, 10})
            button(index)->setVisible(true);
    } else {
        for (int index : {9, 10})
            button(index)->setVisible(false);
    }
}

void LogsView::buttonClicked(int index)
{
    switch (index) {
    case 2:
        shell().navPrevNode();
        break;
    case 4:
        openSelected();
        break;
    case 6:
        refresh();
        break;
    case 8: {
        FilterDialog* dialog = kind() == 2 ? static_cast<FilterDialog*>(transFilterDialog())
                                           : static_cast<FilterDialog*>(eventFilterDialog());
        dialog->show();
        dialog->raise();
        break;
    }
    case 10:
        if (kind() != 2 && confirmClearEventLog())
            refresh();
        break;
    default:
        break;
    }
}

void LogsView::openSelected()
{
    if (list()->topLevelItemCount() == 0)
        return;
    keepSelectedRow(list());
    LogEntryViewer viewer(list(), kind() != 2, this);
    viewer.exec();
}

bool LogsView::confirmClearEventLog()
{
    if (shell().boxes().show(this, ui::BoxIcon::Question, QStringLiteral("Please confirm"),
                             QStringLiteral("Are you sure you want to clear the event log?"), ui::BoxButtons::YesNoDefaultNo)
        != ui::BoxAnswer::Yes)
        return false;
    DataHandler data;
    QString failure;
    // Connected before the clear, so that a message sent during it can be added to the error text.
    // If several arrive, the last one is kept.
    QObject::connect(&data, &DataHandler::EventLog, &data,
                     [&failure](const QString&, int, const QString&, const QString& message) { failure = message; });
    if (!data.ClearEventLog()) {
        shell().boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"),
                             QStringLiteral("The event log could not be cleared. ") + failure);
        return false;
    }
    // Written after the clear, which would otherwise remove this entry too.
    data.WriteEventLog(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                       QStringLiteral("6"), QStringLiteral("Manager:"), QStringLiteral("Event log cleared by user"));
    return true;
}

void LogsView::showContextMenu(bool byKey, bool byNavTree)
{
    // A request from the navigation tree passes only index 6, Refresh; any other passes an empty
    // list.
    popupMenu(byKey, fixedPopupPoint(), byNavTree ? QList<int>{6} : QList<int>{});
}

} // namespace tessel::monitor
