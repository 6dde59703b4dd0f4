/*
 * Shows one row of a log list as a properties dialog, for either the event log or the transaction
 * log. The constructor creates named value labels for the chosen kind, and showSelected fills them
 * from the list's current row by looking the names up. The up and down buttons move the selection
 * in the list itself and then read it again, so list and dialog stay on the same entry.
 */
#include "manager/monitor/logentryviewer.h"

#include "manager/monitor/liststep.h"
#include "ui/product.h"
#include "ui/windowplacement.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::monitor {

namespace {

// Tries the plain date and time format first and ISO second; a text that fits neither gives an
// invalid QDateTime, which both callers test for.
QDateTime parsed(const QString& text)
{
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

} // namespace

// A text that cannot be parsed comes back unchanged, while longTimeOf returns nothing for it, so
// the raw text appears once, on the date line.
QString shortDateOf(const QString& dateTime)
{
    const QDateTime dt = parsed(dateTime);
    return dt.isValid() ? QLocale::system().toString(dt.date(), QLocale::ShortFormat) : dateTime;
}

QString longTimeOf(const QString& dateTime)
{
    const QDateTime dt = parsed(dateTime);
    return dt.isValid() ? dt.time().toString(QStringLiteral("HH:mm:ss")) : QString();
}

// The list is neither copied nor owned: it must outlive the dialog. eventLog fixes the set of
// labels here and the column numbers in showSelected, so the two must agree.
LogEntryViewer::LogEntryViewer(QTreeWidget* list, bool eventLog, QWidget* parent)
    : QDialog(parent), list_(list), eventLog_(eventLog)
{
    setObjectName(eventLog ? QStringLiteral("frmViewEvent") : QStringLiteral("frmViewTrans"));
    ui::keepWindowSize(this, ui::managerPlacementKey());
    setWindowTitle(eventLog ? QStringLiteral("Event Properties") : QStringLiteral("Transaction Properties"));
    setModal(true);
    auto* tabs = new QTabWidget(this);
    page_ = new QWidget(tabs);
    // addLine and the details row cast this layout to QFormLayout without a check, so the type has
    // to stay the same.
    page_->setLayout(new QFormLayout);
    tabs->addTab(page_, eventLog ? QStringLiteral("Event") : QStringLiteral("Transaction"));

    addLine(QStringLiteral("lblDateData"), QStringLiteral("Date:"));
    addLine(QStringLiteral("lblTimeData"), QStringLiteral("Time:"));
    if (eventLog) {
        addLine(QStringLiteral("lblTypeData"), QStringLiteral("Type:"));
        addLine(QStringLiteral("lblSourceData"), QStringLiteral("Source:"));
        details_ = new QPlainTextEdit(page_);
        details_->setObjectName(QStringLiteral("txtDetails"));
        details_->setReadOnly(true);
        details_->setBackgroundRole(QPalette::Button);
        static_cast<QFormLayout*>(page_->layout())->addRow(QStringLiteral("<b>Details:</b>"), details_);
    } else {
        // The order here is the order on the page, not that of the list's columns; showSelected
        // maps one to the other by name.
        for (const auto& [name, caption] :
             QList<std::pair<QString, QString>>{{"lblFromNameData", "From Name:"},
                                                {"lblFromAddressData", "From Address:"},
                                                {"lblToData", "To:"},
                                                {"lblNetworkData", "Network:"},
                                                {"lblDirectionData", "Direction:"},
                                                {"lblCostData", "Cost:"},
                                                {"lblSMSTypeData", "SMS Type:"},
                                                {"lblStatusData", "Status:"}})
            addLine(name, caption);
    }

    auto* up = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
    up->setObjectName(QStringLiteral("cmdUp"));
    up->setToolTip(QStringLiteral("Previous entry in the list"));
    auto* down = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
    down->setObjectName(QStringLiteral("cmdDown"));
    down->setToolTip(QStringLiteral("Next entry in the list"));
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(up, &QPushButton::clicked, this, &LogEntryViewer::stepUp);
    connect(down, &QPushButton::clicked, this, &LogEntryViewer::stepDown);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(up);
    buttons->addWidget(down);
    buttons->addStretch();
    buttons->addWidget(ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    resize(460, eventLog ? 360 : 330);
    // Must come after the labels exist, since a name that is not found is skipped without notice.
    showSelected();
}

QLabel* LogEntryViewer::addLine(const QString& name, const QString& caption)
{
    auto* value = new QLabel(page_);
    // The name is the key by which showSelected and valueOf find the label again.
    value->setObjectName(name);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    static_cast<QFormLayout*>(page_->layout())->addRow(QStringLiteral("<b>%1</b>").arg(caption), value);
    values_.append(value);
    return value;
}

QString LogEntryViewer::valueOf(const QString& labelName) const
{
    // The details are in a text box and not a label, so findChild for QLabel would miss them.
    // details_ is null in a transaction dialog, and the lookup below then returns an empty string.
    if (labelName == QLatin1String("txtDetails") && details_)
        return details_->toPlainText();
    const auto* label = findChild<QLabel*>(labelName);
    return label ? label->text() : QString();
}

void LogEntryViewer::showSelected()
{
    const QTreeWidgetItem* row = list_->currentItem();
    // Without a current row the labels keep what they showed before.
    if (!row)
        return;
    auto set = [this](const QString& name, const QString& text) {
        if (auto* label = findChild<QLabel*>(name)) {
            label->setText(text);
            // The tooltip repeats the whole value for texts too long for the label.
            label->setToolTip(text);
        }
    };
    // Event rows hold type, date and time, source and details in columns 0 to 3. Transaction rows
    // start with the date and time, so the column depends on the kind of log.
    const QString dateTime = row->text(eventLog_ ? 1 : 0);
    set(QStringLiteral("lblDateData"), shortDateOf(dateTime));
    set(QStringLiteral("lblTimeData"), longTimeOf(dateTime));
    if (eventLog_) {
        set(QStringLiteral("lblTypeData"), row->text(0));
        set(QStringLiteral("lblSourceData"), row->text(2));
        details_->setPlainText(row->text(3));
        // The remaining labels exist only in the transaction dialog, where the columns have
        // another meaning.
        return;
    }
    set(QStringLiteral("lblFromNameData"), row->text(1));
    set(QStringLiteral("lblFromAddressData"), row->text(2));
    set(QStringLiteral("lblToData"), row->text(3));
    set(QStringLiteral("lblNetworkData"), row->text(6));
    set(QStringLiteral("lblDirectionData"), row->text(4));
    set(QStringLiteral("lblCostData"), row->text(7));
    set(QStringLiteral("lblSMSTypeData"), row->text(5));
    set(QStringLiteral("lblStatusData"), row->text(8));
}

// Wraps at the end: on the last row of the list this shows the first, and in a list of one row the
// same entry stays.
void LogEntryViewer::stepDown()
{
    stepSelection(list_, +1);
    showSelected();
}

void LogEntryViewer::stepUp()
{
    // From the first row this goes to the last one. The selection must move before showSelected,
    // which reads the list's current row.
    stepSelection(list_, -1);
    showSelected();
}

} // namespace tessel::monitor
