#pragma once

class QDialog;

namespace tessel::ui {

// Keys of a dialog as an operator expects them, settled each time it is
// shown: the focus starts in its first field (not on a button that was made
// before the fields), and Enter presses the default button wherever the
// focus is, since no other button but Cancel takes Enter over by having the
// focus (Cancel does, as Enter there means to leave without a change).
// Called once, from the dialog's constructor.
void settleDialogKeys(QDialog* dialog);

} // namespace tessel::ui
