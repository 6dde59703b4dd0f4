#pragma once

#include <QFile>
#include <QString>

namespace tessel::logging {

// Writes TEXT on standard error unless REPORTED is set, then sets it: for a
// log target that fails, which must not log about itself.
void ReportOnce(bool& reported, const QString& text);

// "DateTime (Level) Source Message" with CR and LF removed.
QString FormatLine(const QString& DateTime, qint32 Level, const QString& Source, const QString& Message);

// The settings key of the logging configuration.
QString SettingsKey();

// The log file that the logging settings name (LogFile under
// Software\Quillon\TesselServer\Logging), else the installation's.
QString ConfiguredLogFile();

// A text log file, opened for appending and readable by the owner only. A
// file that cannot be opened or written loses its lines and says so once on
// standard error.
class LogFile {
public:
    explicit LogFile(const QString& path);

    bool IsOpen() const { return file_.isOpen(); }
    // Appends LINE and a line end.
    void Append(const QString& line);

private:
    QString path_;
    QFile file_;
    bool reported_ = false;
};

} // namespace tessel::logging
