#pragma once

class QWidget;

namespace tessel::ui {

// Makes a text box refuse every key; with `allowMoves` the page, home, end
// and arrow keys still move and scroll it.
void makeKeysReadOnly(QWidget* textBox, bool allowMoves);

} // namespace tessel::ui
