/*
 * Moves range, count and order between the controls and a filter type. The bodies are templates in
 * a header so that each derived dialog can instantiate them for its own filter, which needs only
 * the members used here.
 */
#pragma once

#include "manager/monitor/logfilter.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

namespace tessel::monitor {

template <typename Filter>
void FilterDialog::loadCommon(const Filter& filter)
{
    count_->setText(filter.itemCount);
    (filter.orderBy == QLatin1String("ASC") ? oldest_ : newest_)->setChecked(true);
    // Turning the box on runs betweenToggled at once, which fills in the log's full range. The
    // stored texts must therefore be written afterwards, or they would be overwritten.
    between_->setChecked(filter.between);
    if (filter.between) {
        range_[0]->setText(filter.startDate);
        range_[1]->setText(filter.startTime);
        range_[2]->setText(filter.endDate);
        range_[3]->setText(filter.endTime);
    }
}

template <typename Filter>
void FilterDialog::applyCommon(Filter& filter)
{
    filter.between = between_->isChecked();
    // With the range off, the four texts are stored empty, so no old range lingers in the filter.
    filter.startDate = filter.between ? range_[0]->text() : QString();
    filter.startTime = filter.between ? range_[1]->text() : QString();
    filter.endDate = filter.between ? range_[2]->text() : QString();
    filter.endTime = filter.between ? range_[3]->text() : QString();
    // A count the dialog refuses leaves the applied one (OK says why); the
    // field keeps what was typed.
    if (const std::optional<QString> count = takenItemCount(count_->text())) {
        count_->setText(*count);
        filter.itemCount = *count;
    }
    filter.orderBy = oldest_->isChecked() ? QStringLiteral("ASC") : QStringLiteral("DESC");
}

} // namespace tessel::monitor
