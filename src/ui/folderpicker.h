#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tessel::ui {

// Asks for a folder: title, the current path; empty when the operator cancels.
using FolderPicker = std::function<QString(QWidget* parent, const QString& title, const QString& current)>;
FolderPicker systemFolderPicker();

// A folder as the services take it: ending with its separator, since they
// append file names to it.
QString withSeparator(const QString& folder);

} // namespace tessel::ui
