#pragma once

#include "foundry/wizardprompts.h"
#include "foundry/wizardsettings.h"
#include "ui/messageboxes.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;
class QVBoxLayout;

namespace tessel::foundry {

class BatchRun;

// The six pages of the database set-up wizard in one window: welcome,
// create or update, connection, batch file, loading, and the run. Each page
// is built anew when it is entered, so its opening steps run again.
class WizardWindow : public QDialog {
public:
    // initial: what the pages first offer (the installation's database).
    WizardWindow(ui::MessageBoxes& boxes, WizardPrompts& prompts, QString installFolder,
                 WizardSettings initial = {}, QWidget* parent = nullptr);
    // The bold title over the page: "Welcome" on the first, the step after it.
    QString pageTitle() const;

    int page() const { return page_; }
    const WizardSettings& settings() const { return settings_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }

    void showPage(int page);

protected:
    void reject() override; // Esc and Cancel

private:
    void buildWelcome();
    void buildOptions();
    void buildConnection();
    void buildBatchFile();
    void buildLoading();
    void buildRun();

    void onNext();
    void onBack();
    void onCancel();
    // Reads page 3's boxes into a copy of the settings.
    WizardSettings connectionFromPage() const;
    bool testConnection(bool silent);
    void enableConnectionBoxes();
    void executeBatch();

    template <typename T> T* field(const char* name) const;

    ui::MessageBoxes& boxes_;
    WizardPrompts& prompts_;
    QString installFolder_;
    WizardSettings settings_;
    int page_ = 0;
    bool running_ = false;
    bool finished_ = false;
    BatchRun* run_ = nullptr;

    QLabel* title_ = nullptr;
    QLabel* headerLine_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentHolder_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

} // namespace tessel::foundry
