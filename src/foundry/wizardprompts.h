#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tessel::foundry {

// The wizard's pickers and modal windows, behind an interface so that tests
// answer them instead of a person.
class WizardPrompts {
public:
    virtual ~WizardPrompts() = default;
    // The chosen batch file; nothing when the dialog was cancelled.
    virtual std::optional<QString> chooseBatchFile(QWidget* parent, const QString& current) = 0;
    // What the administrator typed; nothing when cancelled.
    virtual std::optional<QString> typeText(QWidget* parent, const QString& title, const QString& prompt) = 0;
    // The error window of a run, modal.
    virtual void showErrors(QWidget* parent, const QString& errorText) = 0;
};

class QtWizardPrompts : public WizardPrompts {
public:
    std::optional<QString> chooseBatchFile(QWidget* parent, const QString& current) override;
    std::optional<QString> typeText(QWidget* parent, const QString& title, const QString& prompt) override;
    void showErrors(QWidget* parent, const QString& errorText) override;
};

} // namespace tessel::foundry
