#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {
class DataHandler;
class RegLib;
}

// Helpers the settings models share: whole-number field checks, the
// configuration-item category and registry key of the service, and the
// reading and writing of single settings with their failures collected.
namespace tessel::linkwell::settings {

inline const QString kCategory = QStringLiteral("Linkwell");

// Software\Quillon\TesselServer\Services\Linkwell
QString ServiceKey();

// The text read as a whole number (blanks around it allowed); nothing when
// it is not one.
std::optional<qint64> WholeNumber(const QString& text);

// A field kept between LOW and HIGH: above HIGH it becomes ABOVE, then below
// LOW it becomes BELOW, text that is no number becomes NOTNUMBER; a number
// within the bounds stays as typed, or in its plain form when PLAIN is set.
struct Bounds {
    qint64 low;
    qint64 high;
    QString above;
    QString below;
    QString notNumber;
    bool plain = false;
};
QString Correct(const QString& text, const Bounds& bounds);

// True when the stored text is a number within the bounds.
bool WithinBounds(const QString& text, const Bounds& bounds);

// Reads and writes one model's settings. Reads never fail (the default
// stays); each write that fails is remembered by its setting's name.
class SettingsIO {
public:
    SettingsIO(DataHandler& data, const RegLib& registry) : data_(data), registry_(registry) {}

    QString ReadItem(const QString& name, const QString& defaultValue);
    QString ReadRegistry(const QString& name, const QString& defaultValue);
    // DecryptString under the storage key; the default when that fails.
    QString ReadPassword(const QString& name, const QString& defaultValue);

    void WriteItem(const QString& name, const QString& value);
    void WriteRegistry(const QString& name, const QString& value);
    // EncryptString under the storage key.
    void WritePassword(const QString& name, const QString& plain);

    const QStringList& failures() const { return failures_; }

private:
    DataHandler& data_;
    const RegLib& registry_;
    QStringList failures_;
};

// "Note: Restart the Linkwell service for changes to take effect."
QString RestartNote();

} // namespace tessel::linkwell::settings
