#pragma once

#include "ui/userpicker.h"

#include <QList>
#include <optional>

namespace tessel::test {

// Stands in for a user pick list: each opening answers with the next of the
// answers given (a number or address, "" for Cancel, none for the close
// box) and counts itself.
class UserPickerDouble {
public:
    explicit UserPickerDouble(QList<std::optional<QString>> answers) : answers_(std::move(answers)) {}

    ui::UserPicker picker()
    {
        return [this](QWidget*) {
            ++openings;
            return answers_.isEmpty() ? std::nullopt : answers_.takeFirst();
        };
    }

    int openings = 0;

private:
    QList<std::optional<QString>> answers_;
};

} // namespace tessel::test
