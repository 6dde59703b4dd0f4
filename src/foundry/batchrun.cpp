/*
 * Builds the ordered list of steps for a run and carries them out one at a time against the
 * session. Two opening steps depend on the mode, and the batches cut from the file's text follow
 * them. Each step yields a progress line, then an outcome appended to it, then a call of the
 * between-steps hook. A failure either sets the same flag that requestCancel() sets, which ends
 * the run, or is only remembered for the final outcome. The flags and the error text are not
 * reset, so an object serves one run.
 */
#include "foundry/batchrun.h"

#include "foundry/batchsplitter.h"

#include <QList>

namespace tessel::foundry {

BatchRun::BatchRun(const WizardSettings& settings, Session& session,
                   std::function<void(const QString&, bool)> addResult, std::function<void()> betweenBatches)
    : settings_(settings), session_(session), addResult_(std::move(addResult)),
      betweenBatches_(std::move(betweenBatches))
{
}

// The index is the step's place in the list built by execute(), so both must change together.
// Indexes 0 and 1 are the opening steps and 2 is the first batch of the file. Numbering starts
// with the batch after that: index 3 gives "Script No: 1".
QString BatchRun::progressLine(qsizetype index) const
{
    const QString name = settings_.targetName();
    const bool create = settings_.mode == WizardMode::Create;
    switch (index) {
    case 0:
        return create ? QStringLiteral("Dropping existing %1 database.......").arg(name)
                      : QStringLiteral("Checking %1 connection.......").arg(engineName(settings_.engine));
    case 1:
        return create ? QStringLiteral("Creating new %1 database.......").arg(name)
                      : QStringLiteral("Checking for existing %1 database.......").arg(name);
    case 2:
        return QStringLiteral("Switching active database to %1.......").arg(name);
    default:
        return QStringLiteral("Executing Script No: %1.......").arg(index - 2);
    }
}

void BatchRun::addError(const QString& text)
{
    errorText_ += QStringLiteral("ERROR: ") + text + QStringLiteral("\r\n");
}

StepResult BatchRun::runStep(const Step& step)
{
    switch (step.kind) {
    case StepKind::Drop: {
        bool present = false;
        if (StepResult failed = session_.exists(present))
            return failed;
        // This ends the step before the name check, so a run with nothing to drop needs no
        // confirmation.
        if (!present)
            return StepFailure{StepFailure::Kind::NotPresent, QString()};
        // An existing database goes only when its name was typed to confirm.
        if (settings_.confirmedName != settings_.targetName())
            return StepFailure{StepFailure::Kind::General,
                               QStringLiteral("The existing %1 was not dropped: its name was not confirmed.")
                                   .arg(settings_.describe())};
        return session_.dropDatabase();
    }
    case StepKind::Create:
        return session_.createDatabase();
    case StepKind::CheckConnection:
        return session_.checkConnection();
    case StepKind::CheckDatabase:
        return session_.checkDatabase();
    case StepKind::Script:
        return session_.runBatch(step.batch);
    }
    return {};
}

BatchRun::Outcome BatchRun::execute()
{
    QList<Step> steps;
    if (settings_.mode == WizardMode::Create)
        steps = {{StepKind::Drop, {}}, {StepKind::Create, {}}};
    else
        steps = {{StepKind::CheckConnection, {}}, {StepKind::CheckDatabase, {}}};
    for (const QString& batch : splitBatches(settings_.batchText))
        steps.append({StepKind::Script, batch});

    addResult_(QStringLiteral("Executing batch, please wait..."), false);
    if (betweenBatches_)
        betweenBatches_();
    // With two opening steps and three batches, i runs from 0 to 4.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        addResult_(progressLine(i), false);
        const StepResult result = runStep(steps[i]);
        bool failed = false;
        if (result) {
            if (result->kind == StepFailure::Kind::NotPresent) {
                // This does not count as a failure, so "OK" is still appended to the same line
                // below.
                addResult_(QStringLiteral("Not present......."), true);
            } else {
                failed = true;
                addError(result->text);
                // A failed create or an unreachable server leaves nothing
                // for the later batches to work on.
                if (result->kind == StepFailure::Kind::General || steps[i].kind == StepKind::Create)
                    cancelRequested_ = true;
            }
        }
        anyFailed_ = anyFailed_ || failed;
        addResult_(failed ? QStringLiteral("ERROR") : QStringLiteral("OK"), true);
        if (betweenBatches_)
            betweenBatches_();
        // Looked at only once a step has ended, so a step is not cut short. A cancel during the
        // last step still gives Cancelled, and Cancelled takes precedence over recorded errors.
        if (cancelRequested_) {
            addResult_(QStringLiteral("Operation has been cancelled"), false);
            return Outcome::Cancelled;
        }
    }
    if (anyFailed_) {
        addResult_(QStringLiteral("Batch execution finished with errors"), false);
        return Outcome::FinishedWithErrors;
    }
    addResult_(QStringLiteral("Batch execution complete"), false);
    return Outcome::Complete;
}

} // namespace tessel::foundry
