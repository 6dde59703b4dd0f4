#pragma once

#include <exception>

class QWidget;

namespace tessel::ui {

class MessageBoxes;

// The general error box ("A general error has occurred", critical icon, OK)
// for a failure that ends what was being done, such as the Manager's start:
// number, description and source of a component failure, or the failure's
// own text.
void showGeneralError(MessageBoxes& boxes, QWidget* parent, const std::exception& failure);

} // namespace tessel::ui
