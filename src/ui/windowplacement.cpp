/*
 * Remembers window sizes per user in the settings under the application's WindowDefaults key.
 * keepWindowSize() attaches a filter that restores the size when the program shows the window and
 * stores it when the program hides it. Sizes are kept in twips under the window's object name, so
 * that name must be set before the first show and differ between windows.
 */
#include "ui/windowplacement.h"

#include "common/settings/reglib.h"

#include <QEvent>
#include <QScreen>
#include <QVariant>
#include <QWidget>

namespace tessel::ui {

QString PlacementStore::keyPath() const { return application_ + QStringLiteral("\\WindowDefaults"); }

int PlacementStore::read(const QString& key, int defaultValue, bool* ok) const
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::CurrentUser, keyPath(), key, RegValueType::String,
                          QString::number(defaultValue), value);
    bool converted = false;
    const int number = value.toString().trimmed().toInt(&converted);
    // Tells only whether the text was a number. A default that comes back as "0" passes too, which
    // is why the size filter also asks for values above zero.
    if (ok)
        *ok = converted;
    return converted ? number : defaultValue;
}

void PlacementStore::write(const QString& key, int value) const
{
    RegLib().WriteRegValue(RegHive::CurrentUser, keyPath(), key, RegValueType::String, QString::number(value));
}

namespace {

class SizeKeeper : public QObject {
public:
    // The window is the parent and owns the filter, so both end together.
    SizeKeeper(QWidget* window, const QString& application) : QObject(window), store_(application) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The cast relies on the filter being installed on widgets only, as keepWindowSize() does.
        auto* window = static_cast<QWidget*>(watched);
        const QString name = window->objectName();
        // The window system's own showing and hiding (minimising, restoring)
        // are no opening or closing.
        if (event->spontaneous())
            return QObject::eventFilter(watched, event);
        if (event->type() == QEvent::Show) {
            bool widthOk = false;
            bool heightOk = false;
            const int width = toPixels(store_.read(name + QStringLiteral(".Width"), 0, &widthOk));
            const int height = toPixels(store_.read(name + QStringLiteral(".Height"), 0, &heightOk));
            if (widthOk && heightOk && width > 0 && height > 0) {
                QSize size(width, height);
                if (const QScreen* screen = window->screen())
                    size = size.boundedTo(screen->availableGeometry().size());
                // The minimum is applied last and wins over the screen limit. A stored 3000 by 900
                // on a screen with 1920 by 1040 available becomes 1920 by 900, unless the window
                // needs more.
                window->resize(size.expandedTo(window->minimumSizeHint()));
            }
        } else if (event->type() == QEvent::Hide) {
            store_.write(name + QStringLiteral(".Width"), toTwips(window->width()));
            store_.write(name + QStringLiteral(".Height"), toTwips(window->height()));
        }
        // The event is passed on, so the window still handles its own showing and hiding.
        return QObject::eventFilter(watched, event);
    }

private:
    PlacementStore store_;
};

} // namespace

void keepWindowSize(QWidget* window, const QString& applicationName)
{
    // Has to be called before the window is first shown, or that showing keeps the built-in size.
    window->installEventFilter(new SizeKeeper(window, applicationName));
}

} // namespace tessel::ui
