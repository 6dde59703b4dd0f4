#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tessel::ui {

// Opens one of the user pick lists modally over the parent and returns what
// the opener's value becomes: the chosen number or address on OK or a double
// click (it may be empty), the empty text on Cancel, and no value when it
// stays as it was (the close box, or OK with nothing selected).
// Windows take one of these from whoever creates them, so that a test can
// stand in for the operator's choice.
using UserPicker = std::function<std::optional<QString>(QWidget* parent)>;

} // namespace tessel::ui
