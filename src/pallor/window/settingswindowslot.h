#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace tessel {

// The one settings window of a rule class while its library is loaded. It is
// shown without waiting; a second request while it is open brings the same
// window forward. The object that opened it closes it when that object ends,
// so that no window outlives the code of its library.
class SettingsWindowSlot {
public:
    using Maker = std::function<QWidget*()>;

    // Shows the open window or a new one from `make`; null when the process
    // has no widget application to show it in.
    QWidget* Show(const void* opener, const Maker& make);
    // Closes and destroys the window when `opener` made it.
    void CloseOpenedBy(const void* opener);
    QWidget* Window() const { return window_; }

private:
    QPointer<QWidget> window_;
    const void* opener_ = nullptr;
};

} // namespace tessel
