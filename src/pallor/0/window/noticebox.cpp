/*
 * Turns a notice into a modal message box; exec() holds the caller until the user closes it.
 */
#include "pallor/0/window/noticebox.h"

#include <QMessageBox>
#include <QPointer>

namespace tessel::pallor0 {

NoticeFn MessageBoxNotice(QWidget* parent)
{
    // The pointer becomes null when the parent is destroyed, so a later notice opens without an
    // owner.
    QPointer<QWidget> owner(parent);
    return [owner](NoticeIcon icon, const QString& title, const QString& text) {
        QMessageBox box(icon == NoticeIcon::Critical ? QMessageBox::Critical : QMessageBox::Information, title,
                        text, QMessageBox::Ok, owner);
        box.exec();
    };
}

} // namespace tessel::pallor0
