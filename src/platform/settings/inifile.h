#pragma once

#include <QString>
#include <optional>

// An INI file read and written entry by entry. Names and texts end at their
// first NUL character, as in any C-string interface. Writes lock the file,
// re-read it and replace it atomically (keeping its permissions), so that
// writers of different entries do not undo each other.
namespace tessel::settings {

class IniFile {
public:
    explicit IniFile(QString path);

    // Whether a text names an INI file: an existing ordinary file that is
    // not hidden (its name does not start with '.').
    static bool isIniPath(const QString& text);

    // The entry's text, or the fallback when the section or entry is missing;
    // either way cut to maxChars characters. A file that cannot be read gives
    // the fallback and its status.
    qint32 readString(const QString& section, const QString& entry, const QString& fallback,
                      qsizetype maxChars, QString& text) const;

    // The entry as a whole number; 0 when it is missing or not a number.
    qint32 readNumber(const QString& section, const QString& entry, qint32& number) const;

    // Sets the entry, adding it or its section when missing. InvalidParameter
    // (and nothing written) when a line break, or an '=' in the entry name,
    // would change other entries of the file.
    qint32 writeString(const QString& section, const QString& entry, const QString& value);

private:
    qint32 lookUp(const QString& section, const QString& entry, std::optional<QString>& found) const;

    QString path_;
};

} // namespace tessel::settings
