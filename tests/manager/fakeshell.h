/*
 * Lets a view run without a main window: what the view sends or opens is noted in public fields
 * for the test to read, and the flags set beforehand decide what it is told about the connection.
 */
#pragma once

#include "manager/fakedirectory.h"
#include "manager/shellview.h"
#include "ui/support/doubles.h"

#include <QStringList>

namespace tessel::test {

// The main window as a view sees it: not connected unless told; lines,
// dialogs opened and back steps kept.
class FakeShell : public manager::ManagerShell {
public:
    bool isRemote() const override { return remote; }
    bool isConnected() const override { return connected; }
    void sendControlLine(const QString& line, ui::ControlLinkClient::SendDone done) override
    {
        lines << line;
        // Success is reported before sendControlLine() returns, so the caller's callback runs
        // inside its own call. An empty callback is skipped.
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
    // Only the ID is kept, so a test cannot check the parameters here.
    void openDialog(const QString& id, const QVariantMap&) override { dialogs << id; }
    manager::DirectoryStore& directory() override { return none; }

    bool remote = false;
    bool connected = false;
    QStringList lines;
    QStringList dialogs;
    int backs = 0;
    RecordingBoxes recorded;
    // Starts without rows, and a test can fill it before the view reads it.
    FakeDirectory none;
};

} // namespace tessel::test
