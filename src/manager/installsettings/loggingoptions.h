#pragma once

#include "manager/installsettings/settingskey.h"

// The logging settings (key Logging under the product root): the mode, the
// six log targets, the log file, mail logging's server and recipient, SMS
// logging's number. The Router's log writer reads them at its start.
namespace tessel::installsettings {

class LoggingOptions {
public:
    enum Mode { Silent = 0, Normal = 1, Verbose = 2 };
    enum Target { Console = 0, File = 1, Database = 2, SystemLog = 3, Mail = 4, Sms = 5 };

    int mode = Normal;
    bool targets[6] = {true, false, true, true, false, false};
    QString logFile;
    QString dropbay;
    QString smtpPort = QStringLiteral("25");
    QString smtpSendTo;
    QString smsAddress;

    void load();
    // The checks of OK, in order; only the boxes of switched-on targets.
    Check validate() const;
    void save() const;

    // OK asks this question before saving Verbose; any answer but Yes saves Normal.
    static QString verboseTitle() { return QStringLiteral("Only intended for diagnostics purposes"); }
    static QString verboseQuestion();

    // Leaving the SMS address box: one leading "+" goes; a filled box that is
    // no number is refused.
    static Check checkSmsAddress(QString& text);

    static QString keyName() { return QStringLiteral("Logging"); }
};

} // namespace tessel::installsettings
