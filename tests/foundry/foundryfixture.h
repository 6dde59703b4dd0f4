#pragma once

#include "foundry/batchrun.h"
#include "foundry/wizardsettings.h"
#include "support/testenv.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {

// A wizard target on either engine: an SQLite file in a private home, or a
// uniquely named database in the run's PostgreSQL cluster (dropped after).
class FoundryTest : public ::testing::TestWithParam<foundry::Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool isSQLite() const { return GetParam() == foundry::Engine::SQLite; }
    // The settings of a run on the test's target with the given script.
    foundry::WizardSettings settings(foundry::WizardMode mode, const QString& script) const;
    // Runs the wizard's batch run; lines collects the progress list.
    foundry::BatchRun::Outcome run(const foundry::WizardSettings& s, QStringList* lines = nullptr,
                                   QString* errors = nullptr);
    // The gateway's own data layer's connection text for the target.
    QString gatewayConnection() const;
    QString script(const QString& name) const; // db/<engine>/<name>

    // Direct SQL on the target, apart from the code under test.
    QStringList rows(const QString& sql);
    void exec(const QString& sql);
    // Tables, columns, indexes, views and triggers, one sorted line each.
    QStringList schema();

    std::unique_ptr<TempHome> home_;
    foundry::WizardSettings base_;
};

std::string engineName(const ::testing::TestParamInfo<foundry::Engine>& info);

#define TESSEL_ON_BOTH_ENGINES(Suite)                                                                          \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite,                                                                   \
                             ::testing::Values(::tessel::foundry::Engine::SQLite,                              \
                                               ::tessel::foundry::Engine::PostgreSQL),                         \
                             ::tessel::test::engineName)

} // namespace tessel::test
