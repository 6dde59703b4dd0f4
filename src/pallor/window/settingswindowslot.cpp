#include "pallor/window/settingswindowslot.h"

#include <QApplication>

namespace tessel {

QWidget* SettingsWindowSlot::Show(const void* opener, const Maker& make)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr; // a rules host without windows
    if (!window_) {
        window_ = make();
        if (!window_)
            return nullptr;
        window_->setAttribute(Qt::WA_DeleteOnClose);
        opener_ = opener;
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
    return window_;
}

void SettingsWindowSlot::CloseOpenedBy(const void* opener)
{
    if (window_ && opener_ == opener)
        delete window_.data(); // at once: the library may be unloaded next
    if (!window_)
        opener_ = nullptr;
}

} // namespace tessel
