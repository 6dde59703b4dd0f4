#pragma once

#include "manager/directorystore.h"
#include "manager/mainwindow.h"
#include "platform/com/comerror.h"
#include "ui/dialogregistry.h"
#include "ui/settingsread.h"
#include "ui/support/doubles.h"
#include "ui/support/fakerouter.h"
#include "ui/support/guienv.h"

#include <gtest/gtest.h>
#include <memory>

namespace tessel::test {

// The address book in memory; `failing` makes the readers throw as a lost database does.
class FakeDirectory : public manager::DirectoryStore {
public:
    QList<QStringList> users(int userType) override
    {
        if (failing)
            throw ComError(error::GenericFailure, QStringLiteral("Data Handler"), QStringLiteral("database gone"));
        return userType == 0 ? gatewayUsers : smsUsers;
    }
    QList<QStringList> groups() override { return groupRows; }
    void deleteUser(const QString& recId) override
    {
        deleted.append(recId);
        for (auto* rows : {&gatewayUsers, &smsUsers})
            rows->removeIf([&](const QStringList& row) { return row[1] == recId; });
    }
    void deleteGroup(const QString& recId) override
    {
        deleted.append(recId);
        groupRows.removeIf([&](const QStringList& row) { return row[1] == recId; });
    }
    QList<QStringList> gatewayUsers;
    QList<QStringList> smsUsers;
    QList<QStringList> groupRows;
    QStringList deleted;
    bool failing = false;
};

// A Manager main window over a fake Router, with recorded boxes and dialogs.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::DialogRegistry::instance().setInterceptor(
            [this](const QString& id, const QVariantMap& arguments) { dialogs.append({id, arguments}); });
    }
    void TearDown() override
    {
        window.reset();
        ui::DialogRegistry::instance().setInterceptor({});
    }
    manager::MainWindow& open(bool remote)
    {
        setRootValue(QStringLiteral("ManagerPort"), QString::number(router.port()));
        window = std::make_unique<manager::MainWindow>(remote, manager::ManagerServices{boxes, launcher, directory});
        window->resize(900, 560);
        window->show();
        return *window;
    }

    GuiHome home;
    FakeRouter router;
    RecordingBoxes boxes;
    RecordingLauncher launcher;
    FakeDirectory directory;
    QList<std::pair<QString, QVariantMap>> dialogs;
    std::unique_ptr<manager::MainWindow> window;
};

} // namespace tessel::test
