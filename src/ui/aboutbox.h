#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tessel::ui {

class Launcher;
class MessageBoxes;

// The about boxes: the full one with the licence text and a System Info
// button, and the short one. Both close on a click on the box, its picture,
// the version or copyright label, on OK, Enter, Escape, and when they lose
// the focus. The address label opens the product's web page.
class AboutBox : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Full, Short };
    AboutBox(Kind kind, Launcher& launcher, MessageBoxes& boxes, QWidget* parent = nullptr);

    static QString versionText(const QString& version); // "Version: 2.3.1."
    QLabel* urlLabel() const { return url_; }
    QLabel* versionLabel() const { return version_; }
    QPushButton* sysInfoButton() const { return sysInfo_; }
    QPlainTextEdit* disclaimer() const { return disclaimer_; }

    void openWebAddress();
    void startSysInfo();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    Launcher& launcher_;
    MessageBoxes& boxes_;
    QLabel* version_ = nullptr;
    QLabel* url_ = nullptr;
    QPushButton* sysInfo_ = nullptr;
    QPlainTextEdit* disclaimer_ = nullptr;
    bool wasActive_ = false;
};

// Opens an address (empty: the product's web address); says "Cannot find a
// web browser" when the desktop cannot.
void OpenURL(Launcher& launcher, MessageBoxes& boxes, QWidget* owner, const QString& address = QString());

} // namespace tessel::ui
