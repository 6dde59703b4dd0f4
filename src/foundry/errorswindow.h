#pragma once

#include <QDialog>

namespace tessel::foundry {

// "Error Results": the errors a batch run recorded.
class ErrorsWindow : public QDialog {
public:
    ErrorsWindow(const QString& errorText, QWidget* parent = nullptr);
};

} // namespace tessel::foundry
