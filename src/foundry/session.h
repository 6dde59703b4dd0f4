#pragma once

#include "foundry/wizardsettings.h"

#include <QString>
#include <memory>
#include <optional>

namespace tessel::foundry {

// How a failed step counts for the run.
struct StepFailure {
    enum class Kind {
        NotPresent, // the database to drop is not there: not an error
        General,    // the server or file cannot be reached: the run stops
        Statement,  // the step itself failed: recorded, the run goes on
    };
    Kind kind = Kind::Statement;
    QString text;
};

using StepResult = std::optional<StepFailure>; // empty: the step succeeded

// The server side of one wizard run, for one engine.
class Session {
public:
    virtual ~Session() = default;
    // Whether the server (or the file's folder) can be reached.
    virtual StepResult checkConnection() = 0;
    // Whether the target database exists; a failure to find out is returned.
    virtual StepResult exists(bool& present) = 0;
    virtual StepResult dropDatabase() = 0;
    virtual StepResult createDatabase() = 0;
    // Whether the target database can be opened and read.
    virtual StepResult checkDatabase() = 0;
    // Runs one batch on the target database in one transaction.
    virtual StepResult runBatch(const QString& sql) = 0;
};

std::unique_ptr<Session> openSession(const WizardSettings& settings);

} // namespace tessel::foundry
