#pragma once

#include <QString>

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

} // namespace tessel::ui
