#pragma once

#include "modemconfig/deviceform.h"
#include "modemconfig/devicestore.h"
#include "modemconfig/profilefile.h"
#include "ui/messageboxes.h"

#include <QDialog>
#include <QMap>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace tessel::modemconfig {

// Asks the PIN again; nothing when the re-entry was closed without OK.
using PinPrompt = std::function<std::optional<QString>(QWidget* parent)>;

// The real re-entry: "Varify PIN Number" with one masked box and OK.
PinPrompt verifyPinPrompt();

// "GSM Device - Manual Settings": one modem's settings, new or edited. OK
// checks the entries and stores them; when storing fails the dialog stays
// open and says why. A profile chosen in "Use Profile:" fills the settings.
class DeviceDialog : public QDialog {
public:
    // listedNames: the device names of the configuration's list, by port.
    // editPort: the port of the device being edited, empty for a new one.
    DeviceDialog(ui::MessageBoxes& boxes, PinPrompt pinPrompt, ValueWriter& writer, QMap<QString, QString> listedNames,
                 QString editPort, QWidget* parent = nullptr);

    DeviceForm form() const;
    void setForm(const DeviceForm& form);
    QString port() const;
    void setPort(const QString& port);

    // The OK button's work; true when the device was stored and the dialog closed.
    bool confirm();

    // The profiles offered in "Use Profile:", none chosen.
    void setProfiles(const QList<ModemProfile>& profiles);
    // Chooses the named profile as the operator would; an empty name chooses none.
    void chooseProfile(const QString& name);
    // The Defaults button's work.
    void resetToDefaults();

private:
    void directionChanged();
    void modeChanged();
    void applyChosenProfile();
    // A new device's port: the first free one that is on this machine, or none.
    void proposePort();

    ui::MessageBoxes& boxes_;
    PinPrompt pinPrompt_;
    ValueWriter& writer_;
    QMap<QString, QString> listedNames_;
    QString editPort_;
    QString shownPin_;

    QList<ModemProfile> profiles_;
    QComboBox* profileBox_ = nullptr;
    QLabel* profileLabel_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QComboBox* port_ = nullptr;
    QLabel* portDevice_ = nullptr;
    QComboBox* baud_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* dataBits_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* handshaking_ = nullptr;
    QCheckBox* pacing_ = nullptr;
    QCheckBox* concatenate_ = nullptr;
    QLineEdit* maxSegments_ = nullptr;
    QList<QLineEdit*> indication_; // MI, MT, BM, DS, BFR
    QList<QComboBox*> memories_;
    QCheckBox* flush_ = nullptr;
    QRadioButton* pdu_ = nullptr;
    QRadioButton* text_ = nullptr;
    QPlainTextEdit* userInit_ = nullptr;
    QString shownUserInit_;  // the box's text as the stored value was shown
    QString storedUserInit_; // what an untouched box stores
    QLineEdit* scAddress_ = nullptr;
    QCheckBox* localNetwork_ = nullptr;
    QLineEdit* pin_ = nullptr;
    QComboBox* direction_ = nullptr;
    QComboBox* encoding_ = nullptr;
    QString sendDelay_ = QStringLiteral("0");
};

} // namespace tessel::modemconfig
