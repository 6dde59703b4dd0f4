/*
 * Puts the wizard's questions to the user through modal Qt dialogs and returns an empty optional
 * when one is cancelled.
 */
#include "foundry/wizardprompts.h"

#include "foundry/errorswindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>

namespace tessel::foundry {

std::optional<QString> QtWizardPrompts::chooseBatchFile(QWidget* parent, const QString& current)
{
    const QString chosen = QFileDialog::getOpenFileName(parent, QStringLiteral("Select an existing batch file..."),
                                                        current, QStringLiteral("SQL files (*.sql);;All files (*)"));
    // The file dialog reports a cancel as an empty string.
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

std::optional<QString> QtWizardPrompts::typeText(QWidget* parent, const QString& title, const QString& prompt)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, QString(), &ok);
    // The flag, not the text, tells a cancel: OK with nothing typed returns an empty string.
    if (!ok)
        return std::nullopt;
    return text;
}

void QtWizardPrompts::showErrors(QWidget* parent, const QString& errorText)
{
    ErrorsWindow window(errorText, parent);
    // Blocks until the window is closed, so it can live on the stack.
    window.exec();
}

} // namespace tessel::foundry
