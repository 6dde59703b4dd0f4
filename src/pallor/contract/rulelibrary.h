#pragma once

#include "pallor/contract/businessrule.h"

#include <QString>

#include <memory>

class QLibrary;

namespace tessel {

// Rule libraries loaded by name from the plug-in folder: "Pallor_0" is the
// file libpallor_0.so. Objects are created by their creation name, the
// project name, a period and the class ("SMS_Pallor_0.Inbound"); each object
// keeps its library loaded until its end.
class RuleLibrary {
public:
    // TESSEL_PLUGIN_DIR when set, else the lib folder beside the program's
    // bin folder.
    static QString PluginDir();
    static void SetPluginDir(const QString& dir);

    // "libpallor_0.so" for "Pallor_0" or "SMS_Pallor_0".
    static QString FileNameOf(const QString& libraryName);

    // A new object of the class, or null with the reason in `error`.
    static std::shared_ptr<BusinessRule> Create(const QString& creationName, QString* error = nullptr);
};

} // namespace tessel
