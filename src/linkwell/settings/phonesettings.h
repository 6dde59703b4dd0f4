#pragma once

#include "platform/phoneadaptor/phonelibrarysettings.h"

#include <QString>

namespace tessel {
class DataHandler;
}

// The phone adaptor's settings, configuration items of the category
// "Linkwell": Hlnk_Backend names the phone library ("gammu"; empty, the
// default, is none, and the connector does not start), Hlnk_Device,
// Hlnk_Connection and Hlnk_Model are the library's own connection settings,
// Hlnk_SentFolder the phone folder that keeps a copy of each SMS sent
// (empty or 0: none).
namespace tessel::linkwell::settings {

struct PhoneAdaptorSettings {
    QString Backend;
    QString Device;
    QString Connection;
    QString Model;
    QString SentFolder;

    // A read that fails yields the default, as an absent item does.
    void Load(DataHandler& data);
    // Empty when the phone can be used; otherwise a line that says which
    // setting is missing or wrong and how to set it.
    QString Problem() const;
    phoneadaptor::PhoneLibrarySettings LibrarySettings() const;
    // A line that names the setting the library refused and its value;
    // empty for none.
    QString RefusalText(phoneadaptor::RefusedSetting refused) const;
};

} // namespace tessel::linkwell::settings
