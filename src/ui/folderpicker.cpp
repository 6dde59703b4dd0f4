/*
 * Wraps the desktop's folder dialog in a replaceable function and gives folder paths their closing
 * slash.
 */
#include "ui/folderpicker.h"

#include <QFileDialog>

namespace tessel::ui {

FolderPicker systemFolderPicker()
{
    return [](QWidget* parent, const QString& title, const QString& current) {
        return QFileDialog::getExistingDirectory(parent, title, current);
    };
}

QString withSeparator(const QString& folder)
{
    // An empty folder becomes "/", the root, so handle a cancelled choice before calling this.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace tessel::ui
