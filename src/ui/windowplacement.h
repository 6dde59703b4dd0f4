#pragma once

#include <QString>

class QWidget;

// Per-user window placement in the user hive of the settings store, under
// the program's application name and the section "WindowDefaults".
// Values are whole twips as decimal text.
namespace tessel::ui {

inline constexpr int kTwipsPerPixel = 15;
inline int toTwips(int pixels) { return pixels * kTwipsPerPixel; }
inline int toPixels(int twips) { return twips / kTwipsPerPixel; }

class PlacementStore {
public:
    explicit PlacementStore(QString applicationName) : application_(std::move(applicationName)) {}

    // The value as a whole number; `ok` false when it is not one.
    int read(const QString& key, int defaultValue, bool* ok) const;
    void write(const QString& key, int value) const;

private:
    QString keyPath() const;
    QString application_;
};

// Keeps the window's size for the operator: each time it is shown it takes
// the size it had when last closed (within the screen, never below what its
// content needs), and each time it is hidden that size is stored as
// WINDOW.Width and WINDOW.Height (twips; WINDOW the window's object name).
void keepWindowSize(QWidget* window, const QString& applicationName);

} // namespace tessel::ui
