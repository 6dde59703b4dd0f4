#pragma once

#include "foundry/session.h"
#include "foundry/wizardsettings.h"

#include <QString>
#include <functional>

namespace tessel::foundry {

// The run of a batch file: the steps that drop and create the database
// (create mode) or check it (update mode), then the file's batches, each
// reported on a progress line. Failures follow fixed rules: a database that
// is not there to drop is fine; a failed create, an unreachable server or an
// unconfirmed drop stops the run; any other failure is recorded and the run
// goes on. Completion is reported only when nothing failed.
class BatchRun {
public:
    enum class Outcome { Complete, FinishedWithErrors, Cancelled };

    // addResult(text, append): a new progress line, or text appended to the
    // last one. betweenBatches runs after every step; requestCancel() may be
    // called from it.
    BatchRun(const WizardSettings& settings, Session& session, std::function<void(const QString&, bool)> addResult,
             std::function<void()> betweenBatches = {});

    Outcome execute();
    void requestCancel() { cancelRequested_ = true; }
    bool cancelRequested() const { return cancelRequested_; }
    // "ERROR: <text>" lines, CR LF after each.
    const QString& errorText() const { return errorText_; }

private:
    enum class StepKind { Drop, Create, CheckConnection, CheckDatabase, Script };
    struct Step {
        StepKind kind;
        QString batch;
    };

    QString progressLine(qsizetype index) const;
    StepResult runStep(const Step& step);
    void addError(const QString& text);

    const WizardSettings& settings_;
    Session& session_;
    std::function<void(const QString&, bool)> addResult_;
    std::function<void()> betweenBatches_;
    bool cancelRequested_ = false;
    bool anyFailed_ = false;
    QString errorText_;
};

} // namespace tessel::foundry
