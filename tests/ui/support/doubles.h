/*
 * Test doubles for the message box and launcher interfaces: they show and start nothing, note each
 * call in a public list and return at once with an answer the test can set beforehand. Left alone,
 * they report success: Yes or Ok, program started, browser opened.
 */
#pragma once

#include "ui/launcher.h"
#include "ui/messageboxes.h"

#include <QList>
#include <QStringList>

namespace tessel::test {

// Records every message box and answers with a preset answer.
class RecordingBoxes : public ui::MessageBoxes {
public:
    struct Box {
        ui::BoxIcon icon;
        QString title;
        QString text;
        ui::BoxButtons buttons;
    };
    ui::BoxAnswer show(QWidget*, ui::BoxIcon icon, const QString& title, const QString& text,
                       ui::BoxButtons buttons) override
    {
        shown.append({icon, title, text, buttons});
        // The default button plays no part: YesNoDefaultNo still gives Yes while answerYes is
        // true.
        if (buttons == ui::BoxButtons::YesNo || buttons == ui::BoxButtons::YesNoDefaultNo)
            return answerYes ? ui::BoxAnswer::Yes : ui::BoxAnswer::No;
        if (buttons == ui::BoxButtons::OkCancel)
            return answerYes ? ui::BoxAnswer::Ok : ui::BoxAnswer::Cancel;
        return ui::BoxAnswer::Ok;
    }
    QList<Box> shown;
    bool answerYes = true;
};

// Records programs started and addresses opened.
class RecordingLauncher : public ui::Launcher {
public:
    ui::LaunchResult startProgram(const QString& fileName, const QStringList& arguments) override
    {
        // Joined by spaces without quotes: "app" with "a" and "b" is noted as "app a b", even when
        // result reports a failure.
        started.append(fileName + (arguments.isEmpty() ? QString() : QLatin1Char(' ') + arguments.join(' ')));
        return result;
    }
    bool openUrl(const QString& address) override
    {
        opened.append(address);
        return browserWorks;
    }
    QStringList started;
    QStringList opened;
    ui::LaunchResult result = ui::LaunchResult::Started;
    bool browserWorks = true;
};

} // namespace tessel::test
