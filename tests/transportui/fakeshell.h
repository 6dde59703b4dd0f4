/*
 * Stands in for the manager's main window so that a view can be driven without one. It reports a
 * local, disconnected shell, ignores navigation requests and keeps what the test reads afterwards
 * in public members.
 */
#pragma once

#include "manager/fakedirectory.h"
#include "manager/shellview.h"
#include "ui/support/doubles.h"

#include <QStringList>

namespace tessel::test {

// The main window as a view sees it: dialogs opened and back steps recorded.
class FakeShell : public manager::ManagerShell {
public:
    bool isRemote() const override { return false; }
    bool isConnected() const override { return false; }
    void sendControlLine(const QString&, ui::ControlLinkClient::SendDone done) override
    {
        // Success is reported before the call returns, so a caller's follow-up runs synchronously;
        // an empty callback is skipped.
        if (done)
            done(true);
    }
    void navPrevNode() override { ++backs; }
    void evalNodeClick(const QString&) override {}
    void selectNode(const QString&) override {}
    void updatePanelText() override {}
    void focusNavigator() override {}
    void toggleNavigator() override {}
    QString currentViewId() const override { return QString(); }
    ui::MessageBoxes& boxes() override { return recorded; }
    // Only the id is kept; the arguments are dropped.
    void openDialog(const QString& id, const QVariantMap&) override { dialogs << id; }
    manager::DirectoryStore& directory() override { return none; }

    QStringList dialogs;
    int backs = 0;
    RecordingBoxes recorded;
    FakeDirectory none;
};

} // namespace tessel::test
