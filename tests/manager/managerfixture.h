/*
 * Gives each test a main window whose boxes, launches and dialogs end in recorders; open() writes
 * the fake Router's port to the settings before building the window, which has to find it there.
 */
#pragma once

#include "manager/fakedirectory.h"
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
        // The window goes first, while the interceptor and the recorders it uses still exist. The
        // interceptor is then cleared because it captures this fixture.
        window.reset();
        ui::DialogRegistry::instance().setInterceptor({});
    }
    // keepOpeningSize: the size the window chooses itself, as an administrator sees it.
    manager::MainWindow& open(bool remote, bool keepOpeningSize = false)
    {
        setRootValue(QStringLiteral("ManagerPort"), QString::number(router.port()));
        window = std::make_unique<manager::MainWindow>(remote, manager::ManagerServices{boxes, launcher, directory});
        if (!keepOpeningSize)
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
    // Declared last, so that even without TearDown it would be destroyed before the objects passed
    // to it.
    std::unique_ptr<manager::MainWindow> window;
};

} // namespace tessel::test
