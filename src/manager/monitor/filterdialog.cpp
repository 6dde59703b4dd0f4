/*
 * Builds the controls that the log filters share and runs their buttons. Ticking the range box
 * asks the log for its oldest and newest times and offers them as the range. OK validates the
 * controls, has the derived class store them through updateEvents, hides the dialog and emits
 * applied; Cancel hides it and reloads the stored state. Derived classes put their own criteria
 * into the grid that the constructor leaves empty.
 */
#include "manager/monitor/filterdialog.h"

#include "manager/monitor/logquery.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessel::monitor {

namespace {

// Writes a count the filter takes plainly when the field loses the focus;
// any other text stays as typed, for OK to refuse.
class CountField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusOutEvent(QFocusEvent* e) override
    {
        // The text is set only when it differs, since setText moves the cursor and drops the undo
        // history even for equal text.
        if (const std::optional<QString> count = takenItemCount(text()); count && *count != text())
            setText(*count);
        // QLineEdit still needs the event for its own focus handling, such as hiding the cursor
        // and emitting editingFinished.
        QLineEdit::focusOutEvent(e);
    }
};

} // namespace

// rangeProcedure names the procedure that betweenToggled passes to the store to get the ends of
// the range, so each kind of log supplies its own.
FilterDialog::FilterDialog(ui::MessageBoxes& boxes, const QString& rangeProcedure, QWidget* parent)
    : QDialog(parent), boxes_(boxes), rangeProcedure_(rangeProcedure)
{
    setModal(false);
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget(tabs);
    tabs->addTab(page, QStringLiteral("Filter"));
    auto* pageLayout = new QVBoxLayout(page);
    // Stays empty here; the derived constructor fills it through criteria(), above the range
    // controls.
    criteria_ = new QGridLayout;
    pageLayout->addLayout(criteria_);

    auto* rangeGrid = new QGridLayout;
    between_ = new QCheckBox(QStringLiteral("Be&tween:"), page);
    between_->setObjectName(QStringLiteral("chkBetween"));
    between_->setToolTip(QStringLiteral("Filter items between the defined Start/End - Dates and times"));
    rangeGrid->addWidget(between_, 0, 0);
    const char* names[] = {"txtStartDate", "txtStartTime", "txtEndDate", "txtEndTime"};
    for (int i = 0; i < 4; ++i) {
        range_[i] = new QLineEdit(page);
        range_[i]->setObjectName(QLatin1String(names[i]));
        range_[i]->setEnabled(false);
        // Start goes in row 0 and end in row 1, with the date before the time: index 0 is at row
        // 0, column 1 and index 3 at row 1, column 2. Column 0 holds the tick box and the word
        // "and".
        rangeGrid->addWidget(range_[i], i / 2, 1 + i % 2);
    }
    rangeGrid->addWidget(new QLabel(QStringLiteral("and"), page), 1, 0, Qt::AlignRight);
    pageLayout->addLayout(rangeGrid);
    // Connected to toggled and not clicked, so that loading a filter or resetting to defaults also
    // updates the range fields.
    connect(between_, &QCheckBox::toggled, this, &FilterDialog::betweenToggled);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Show at most:"), page));
    count_ = new CountField(page);
    count_->setObjectName(QStringLiteral("txtItemCount"));
    count_->setToolTip(QStringLiteral("Maximum number of items to display (1 - 32765)"));
    bottom->addWidget(count_);
    auto* order = new QGroupBox(QStringLiteral("Order"), page);
    auto* orderLayout = new QHBoxLayout(order);
    newest_ = new QRadioButton(QStringLiteral("Newe&st"), order);
    newest_->setObjectName(QStringLiteral("optOrderNewest"));
    newest_->setToolTip(QStringLiteral("Order results by newest items first"));
    oldest_ = new QRadioButton(QStringLiteral("O&ldest"), order);
    oldest_->setObjectName(QStringLiteral("optOrderOldest"));
    oldest_->setToolTip(QStringLiteral("Order results by oldest items first"));
    newest_->setChecked(true);
    orderLayout->addWidget(newest_);
    orderLayout->addWidget(oldest_);
    bottom->addWidget(order);
    pageLayout->addLayout(bottom);

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* defaults = new QPushButton(QStringLiteral("De&faults"), this);
    defaults->setObjectName(QStringLiteral("cmdDefaults"));
    connect(ok, &QPushButton::clicked, this, &FilterDialog::clickOk);
    connect(cancel, &QPushButton::clicked, this, &FilterDialog::clickCancel);
    // setDefaults is virtual, so the button reaches the derived class's version.
    connect(defaults, &QPushButton::clicked, this, &FilterDialog::setDefaults);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(defaults);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
}

void FilterDialog::betweenToggled(bool on)
{
    // The fields start out empty and disabled for either direction; only a successful query at the
    // end enables them.
    for (QLineEdit* field : range_) {
        field->clear();
        field->setEnabled(false);
    }
    if (!on)
        return;
    std::pair<QString, QString> ends;
    try {
        MonitorStore store;
        ends = store.range(rangeProcedure_);
    } catch (const ComError& e) {
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("An error has occurred"), e.description());
        return;
    }
    // No oldest time means that the log has no entries to take a range from.
    if (ends.first.isEmpty()) {
        showNothingToFilter(QStringLiteral("Date/Time"));
        // Emits toggled again, and the nested call with false clears the fields and returns.
        between_->setChecked(false);
        return;
    }
    const QDateTime oldest = QDateTime::fromString(ends.first, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QDateTime newest = QDateTime::fromString(ends.second, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    range_[0]->setText(shortDateText(oldest));
    range_[1]->setText(longTimeText(oldest));
    range_[2]->setText(shortDateText(newest));
    range_[3]->setText(longTimeText(newest));
    for (QLineEdit* field : range_)
        field->setEnabled(true);
}

// Stops at the first field that does not parse, so the operator sees one message at a time. An
// unticked range passes at once because its fields are empty.
bool FilterDialog::validateDateTimes()
{
    if (!between_->isChecked())
        return true;
    const char* prompts[] = {"Please enter a valid Start Date", "Please enter a valid Start Time",
                             "Please enter a valid End Date", "Please enter a valid End Time"};
    for (int i = 0; i < 4; ++i) {
        // Even indexes are dates and odd ones times: index 2 is the end date and index 3 the end
        // time, matching the order of the prompts.
        const bool valid = i % 2 == 0 ? parseFilterDate(range_[i]->text()).has_value()
                                      : parseFilterTime(range_[i]->text()).has_value();
        if (!valid) {
            range_[i]->setFocus();
            range_[i]->selectAll();
            boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Incorrect entry"), QLatin1String(prompts[i]));
            return false;
        }
    }
    return true;
}

bool FilterDialog::validateCount()
{
    // takenItemCount returns no value for a text it refuses; the accepted text itself is stored
    // later by applyCommon.
    if (takenItemCount(count_->text()))
        return true;
    count_->setFocus();
    count_->selectAll();
    boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Incorrect entry"), itemCountRefusal());
    return false;
}

void FilterDialog::clickOk()
{
    // The checks show their own message, and the first failure skips the others, so one click
    // gives at most one box and leaves the filter state untouched.
    if (!criteriaValid() || !validateDateTimes() || !validateCount())
        return;
    // The state must be written before applied is emitted, because whoever handles the signal
    // reloads from it.
    updateEvents();
    hide();
    emit applied();
}

void FilterDialog::clickCancel()
{
    hide();
    // Puts back the last applied values, so abandoned edits are not there when the hidden dialog
    // is shown again.
    loadFromState();
}

void FilterDialog::setDefaults()
{
    newest_->setChecked(true);
    // Left empty for a derived class to fill with its own default count, after calling this
    // method.
    count_->setText(QString());
    // If the range was on, betweenToggled clears and disables its four fields.
    between_->setChecked(false);
}

} // namespace tessel::monitor
