#include "manager/images.h"

#include <QApplication>
#include <QStyle>

namespace tessel::manager {

QIcon managerIcon(int index)
{
    QStyle* style = QApplication::style();
    switch (index) {
    case 1: return style->standardIcon(QStyle::SP_FileDialogDetailedView);
    case 3:
    case 42:
    case 43: return style->standardIcon(QStyle::SP_FileDialogNewFolder);
    case 4: return style->standardIcon(QStyle::SP_TrashIcon);
    case 5: return style->standardIcon(QStyle::SP_ArrowBack);
    case 8:
    case 9:
    case 14: return style->standardIcon(QStyle::SP_ComputerIcon);
    case 18:
    case 19:
    case 31: return style->standardIcon(QStyle::SP_DriveNetIcon);
    case 20: return style->standardIcon(QStyle::SP_MessageBoxCritical);
    case 41: return style->standardIcon(QStyle::SP_DialogApplyButton);
    case 6:
    case 17:
    case 33:
    case 34:
    case 40: return style->standardIcon(QStyle::SP_DirHomeIcon);
    default: return style->standardIcon(QStyle::SP_DirIcon);
    }
}

} // namespace tessel::manager
