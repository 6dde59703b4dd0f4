/*
 * Runs the dialog that creates or edits one modem on a COM port. A DeviceForm from loadDevice(),
 * or the defaults, goes into the widgets through setForm() and comes back through form(); profiles
 * and the Defaults button pass through the same pair. Direction and mode switch other boxes, so
 * setForm() applies these two before the values that depend on them. The dialog also remembers the
 * PIN and the initialisation text it showed, to tell an edit from an untouched value. confirm()
 * runs the checks, asks its questions and saves, and it closes the dialog only after the save has
 * worked.
 */
#include "modemconfig/devicedialog.h"

#include "modemconfig/profileapply.h"
#include "modemix/serial/linesettings.h"
#include "modemix/settings/commandvalues.h"
#include "modemix/settings/modxkeys.h"
#include "modemix/settings/portmap.h"
#include "ui/dialogkeys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolButton>
#include <iterator>

namespace tessel::modemconfig {

namespace {

// A pick list whose items carry the stored text as their data.
QComboBox* pickList(const char* name, const QList<QPair<QString, QString>>& items, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    for (const auto& [shown, stored] : items)
        box->addItem(shown, stored);
    return box;
}

// For lists in which the text shown is also the text stored.
QList<QPair<QString, QString>> same(const QStringList& texts)
{
    QList<QPair<QString, QString>> items;
    for (const QString& t : texts)
        items.append({t, t});
    return items;
}

// Empty when the box has no current item.
QString stored(const QComboBox* box) { return box->currentData().toString(); }

void choose(QComboBox* box, const QString& storedText)
{
    // Searches the stored codes, not the captions: "2" in the handshaking list selects "RTS/CTS".
    const int index = box->findData(storedText);
    if (index >= 0)
        box->setCurrentIndex(index); // an unknown code leaves the list as it was
}

QCheckBox* check(const char* name, const char* caption, QWidget* parent)
{
    auto* box = new QCheckBox(QLatin1String(caption), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLineEdit* edit(const char* name, QWidget* parent)
{
    auto* line = new QLineEdit(parent);
    // confirm() finds the field to focus by its object name, so a name changed here must also
    // change where the form check names it.
    line->setObjectName(QLatin1String(name));
    return line;
}

// setForm() compares with the same "1", so a flag survives the way through the widgets.
QString flag(const QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); }

QToolButton* arrow(const QString& name, Qt::ArrowType type, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setArrowType(type);
    button->setAutoRaise(false);
    button->setFixedSize(16, 12);
    return button;
}

// The box with its up and down buttons (named prefix + "Up" / "Down"), which
// step it between least and most while it is enabled.
QWidget* withSpinButtons(QLineEdit* box, const char* prefix, int least, int most, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    // Adding the box to this layout makes holder its parent, whichever parent it was created with.
    row->addWidget(box);
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    QToolButton* up = arrow(QLatin1String(prefix) + QStringLiteral("Up"), Qt::UpArrow, holder);
    QToolButton* down = arrow(QLatin1String(prefix) + QStringLiteral("Down"), Qt::DownArrow, holder);
    arrows->addWidget(up);
    arrows->addWidget(down);
    row->addLayout(arrows);
    // The box is the context object, so the connection ends with it. The limit is captured by
    // value because the lambda outlives this call. least and most bound the arrows; typed text
    // does not pass through here.
    QObject::connect(up, &QToolButton::clicked, box, [box, most] {
        if (box->isEnabled())
            box->setText(spinValue(box->text(), true, most));
    });
    QObject::connect(down, &QToolButton::clicked, box, [box, least] {
        if (box->isEnabled())
            box->setText(spinValue(box->text(), false, least));
    });
    return holder;
}

// Skips the three letters: "COM12" gives 12. A text with no number after them, the empty one
// included, gives 0.
int portNumber(const QString& port) { return port.mid(3).toInt(); }

// The lines of the box as the driver reads them: CR LF between two.
QString initLines(const QString& shown) { return QString(shown).replace(QLatin1Char('\n'), QLatin1String("\r\n")); }

// A stored value whose lines, split at CR LF, the driver sends as they are.
bool driverTakes(const QString& userInit)
{
    // Splits at CR LF alone, so a single LF stays inside its line for the check. Empty lines are
    // passed over, and an empty value, which splits into one empty line, is therefore taken.
    for (const QString& line : userInit.split(QLatin1String("\r\n")))
        if (!line.isEmpty() && !modemix::IsSafeCommandLine(line))
            return false;
    return true;
}

} // namespace

// boxes and writer are kept as references and must outlive the dialog. The widgets are built and
// connected first, and then the form is filled, so the handlers already work on the values it
// brings.
DeviceDialog::DeviceDialog(ui::MessageBoxes& boxes, PinPrompt pinPrompt, ValueWriter& writer,
                           QMap<QString, QString> listedNames, QString editPort, QWidget* parent)
    : QDialog(parent), boxes_(boxes), pinPrompt_(std::move(pinPrompt)), writer_(writer),
      listedNames_(std::move(listedNames)), editPort_(std::move(editPort))
{
    setObjectName(QStringLiteral("frmConfGSMDevice"));
    setWindowTitle((editPort_.isEmpty() ? QStringLiteral("New ") : QStringLiteral("Edit ")) +
                   QStringLiteral("GSM Device - Manual Settings"));
    auto* layout = new QGridLayout(this);

    auto* details = new QGroupBox(QStringLiteral("GSM Device Details"), this);
    auto* detailsForm = new QFormLayout(details);
    name_ = edit("txtDeviceName", details);
    name_->setToolTip(QStringLiteral("Unique device name"));
    detailsForm->addRow(QStringLiteral("Device Name:"), name_);
    profileBox_ = new QComboBox(details);
    profileBox_->setObjectName(QStringLiteral("dtcProfiles"));
    profileBox_->setToolTip(QStringLiteral("Preset profiles for known GSM devices"));
    // The blank first entry stands for no profile; applyChosenProfile() does nothing for it.
    profileBox_->addItem(QString());
    profileLabel_ = new QLabel(QStringLiteral("Use Profile:"), details);
    detailsForm->addRow(profileLabel_, profileBox_);
    // Without profiles there is nothing to choose: the row shows when some are given.
    profileLabel_->hide();
    profileBox_->hide();
    enabled_ = check("chkEnabled", "&Enabled", details);
    enabled_->setChecked(true);
    detailsForm->addRow(enabled_);
    layout->addWidget(details, 0, 0);

    auto* serial = new QGroupBox(QStringLiteral("Serial Port"), this);
    auto* serialForm = new QFormLayout(serial);
    port_ = new QComboBox(serial);
    port_->setObjectName(QStringLiteral("dtcCOMPort"));
    // Ports of other listed devices are left out, so two devices cannot be put on one port. With
    // COM1 and COM3 listed, editing COM3 offers COM2, COM3, COM4 and so on, while a new device is
    // not offered COM3 either.
    for (int p = 1; p <= modemix::MaxPorts; ++p) {
        const QString name = QStringLiteral("COM") + QString::number(p);
        if (!listedNames_.contains(name) || name == editPort_)
            port_->addItem(name, name);
    }
    portDevice_ = new QLabel(serial);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(port_);
    portRow->addWidget(portDevice_, 1);
    serialForm->addRow(QStringLiteral("COM Port:"), portRow);
    // The values the driver opens a port with, and no others.
    baud_ = pickList("dtcBaudRate", same(baudRateTexts()), serial);
    parity_ = pickList("dtcParity", same(modemix::ParityLetters()), serial);
    dataBits_ = pickList("dtcDataBits", same(modemix::DataBitsTexts()), serial);
    stopBits_ = pickList("dtcStopBits", same(modemix::StopBitsTexts()), serial);
    handshaking_ = pickList("dtcHandshaking", {{"None", "0"}, {"XOn/XOff", "1"}, {"RTS/CTS", "2"}, {"RTS-XOn/XOff", "3"}},
                            serial);
    // A stored value the driver cannot use shows as the default, not as the list's first.
    const DeviceForm standard;
    choose(baud_, standard.baudRate);
    choose(parity_, standard.parity);
    choose(dataBits_, standard.dataBits);
    choose(stopBits_, standard.stopBits);
    serialForm->addRow(QStringLiteral("Baud Rate:"), baud_);
    serialForm->addRow(QStringLiteral("Parity:"), parity_);
    serialForm->addRow(QStringLiteral("Data:"), dataBits_);
    serialForm->addRow(QStringLiteral("Stop:"), stopBits_);
    serialForm->addRow(QStringLiteral("Handshaking:"), handshaking_);
    layout->addWidget(serial, 1, 0);

    auto* management = new QGroupBox(QStringLiteral("Management"), this);
    auto* managementForm = new QFormLayout(management);
    pacing_ = check("chkTransmitPacing", "T&ransmit Pacing", management);
    concatenate_ = check("chkConcatenate", "Message Conc&atenation", management);
    maxSegments_ = edit("txtMaxSegments", management);
    managementForm->addRow(pacing_);
    managementForm->addRow(concatenate_);
    managementForm->addRow(QStringLiteral("Maximum Segments:"),
                           withSpinButtons(maxSegments_, "cmdMaxSegments", 1, 99, management));
    // One narrow box per digit, each with its label and its up/down buttons.
    auto* indicationGrid = new QGridLayout;
    indicationGrid->setHorizontalSpacing(4);
    // form() and setForm() address these boxes by index 0 to 4 as mi, mt, bm, ds and bfr, so the
    // table needs that order and at least five entries.
    for (int i = 0; i < int(std::size(kIndicationDigits)); ++i) {
        const IndicationDigit& d = kIndicationDigits[i];
        QLineEdit* digit = edit(d.box, management);
        digit->setMaxLength(2); // a second character typed is seen and cut
        digit->setFixedWidth(qMax(digit->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 12,
                                  digit->minimumSizeHint().width()));
        digit->setAlignment(Qt::AlignCenter);
        const int maximum = d.maximum;
        // Also catches values set by the arrows and by setForm(). setText() emits textChanged
        // again, and the comparison ends that recursion once clamping changes nothing.
        connect(digit, &QLineEdit::textChanged, digit, [digit, maximum](const QString& text) {
            const QString clamped = clampDigit(text, maximum);
            if (clamped != text)
                digit->setText(clamped);
        });
        indication_.append(digit);
        // Drops the three-letter prefix of the box's name, and the arrow buttons get "cmd", the
        // rest, and "Up" or "Down". The temporary string behind qPrintable() lasts until the call
        // returns, which is long enough because the prefix is not kept.
        const QString name = QLatin1String(d.box).mid(3);
        indicationGrid->addWidget(new QLabel(QLatin1String(d.label), management), 0, i, Qt::AlignHCenter);
        indicationGrid->addWidget(withSpinButtons(digit, qPrintable(QStringLiteral("cmd") + name), 0, maximum, management),
                                  1, i, Qt::AlignHCenter);
    }
    managementForm->addRow(new QLabel(QStringLiteral("New Message Indication -"), management));
    managementForm->addRow(indicationGrid);
    for (const char* name : {"dtcMemory1", "dtcMemory2", "dtcMemory3"}) {
        // The storages a modem keeps messages in; a maker's own may be typed.
        QComboBox* memory = pickList(name, same(modemix::MessageStorageNames()), management);
        // A typed name has no item data, so form() and setForm() use the current text of these
        // boxes instead of stored() and choose().
        memory->setEditable(true);
        memory->lineEdit()->setMaxLength(2);
        memories_.append(memory);
        managementForm->addRow(QStringLiteral("Memory%1:").arg(memories_.size()), memory);
    }
    layout->addWidget(management, 0, 1, 2, 1);

    auto* init = new QGroupBox(QStringLiteral("Initialisation"), this);
    auto* initForm = new QFormLayout(init);
    flush_ = check("chkFlushMemory", "Flush &Memory on Startup", init);
    initForm->addRow(flush_);
    // Neither button is checked until setForm() picks one. They share a parent, so checking one
    // clears the other.
    pdu_ = new QRadioButton(QStringLiteral("&PDU"), init);
    text_ = new QRadioButton(QStringLiteral("&Text"), init);
    auto* modeRow = new QHBoxLayout;
    modeRow->addWidget(pdu_);
    modeRow->addWidget(text_);
    initForm->addRow(QStringLiteral("ETSI GSM 07.05 Mode:"), modeRow);
    userInit_ = new QPlainTextEdit(init);
    userInit_->setObjectName(QStringLiteral("txtUserInit"));
    userInit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    userInit_->setFixedHeight(userInit_->fontMetrics().lineSpacing() * 3 + 12);
    // Held in upper case as typed; the caret stays where it was.
    connect(userInit_, &QPlainTextEdit::textChanged, this, [this] {
        // Runs after each change of the text, including the one setForm() makes, which is why
        // setForm() reads the box back to learn what it shows.
        const QString text = userInit_->toPlainText();
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        QTextCursor cursor = userInit_->textCursor();
        const int position = cursor.position();
        // Without the blocker, setPlainText() would call this handler again from inside itself.
        const QSignalBlocker quiet(userInit_);
        userInit_->setPlainText(upper);
        cursor = userInit_->textCursor();
        // setPlainText() moves the caret to the start, so it is put back. Upper case can change
        // the length, as "ß" becomes "SS", and the bound keeps the position inside the new text.
        cursor.setPosition(std::min(position, int(upper.size())));
        userInit_->setTextCursor(cursor);
    });
    initForm->addRow(new QLabel(QStringLiteral("User Initialisation Strings:"), init));
    initForm->addRow(userInit_);
    scAddress_ = edit("txtSCAddress", init);
    initForm->addRow(QStringLiteral("Service Centre Address:"), scAddress_);
    localNetwork_ = check("chkLocalNetwork", "&Local Networks Only", init);
    initForm->addRow(localNetwork_);
    pin_ = edit("txtPINNumber", init);
    pin_->setEchoMode(QLineEdit::Password);
    initForm->addRow(QStringLiteral("PIN Number:"), pin_);
    direction_ = pickList("dtcDirection", {{"Eitherbound", "4"}, {"Inbound", "1"}, {"Outbound", "2"}}, init);
    initForm->addRow(QStringLiteral("Direction:"), direction_);
    encoding_ = pickList("dtcEncoding", {{"Default (7-bit) GSM", "0"}, {"8-bit Data", "1"},
                                         {"UCS2 (16-bit) Unicode", "2"}}, init);
    initForm->addRow(QStringLiteral("PDU Encoding:"), encoding_);
    layout->addWidget(init, 0, 2, 2, 1);

    auto* buttons = new QDialogButtonBox(this);
    auto* defaults = buttons->addButton(QStringLiteral("&Defaults"), QDialogButtonBox::ResetRole);
    defaults->setObjectName(QStringLiteral("cmdDefaults"));
    auto* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("cmdCancel"));
    layout->addWidget(buttons, 2, 0, 1, 3);
    ui::settleDialogKeys(this);

    connect(defaults, &QPushButton::clicked, this, [this] { resetToDefaults(); });
    connect(profileBox_, &QComboBox::currentIndexChanged, this, [this] { applyChosenProfile(); });
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { confirm(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // toggled also fires when code changes the box, but not when the value stays the same;
    // setForm() therefore sets the enabled state itself at its end.
    connect(concatenate_, &QCheckBox::toggled, maxSegments_, &QWidget::setEnabled);
    // clicked comes from the operator's action and not from setChecked(), so setForm() has to call
    // modeChanged() itself.
    connect(pdu_, &QRadioButton::clicked, this, [this] { modeChanged(); });
    connect(text_, &QRadioButton::clicked, this, [this] { modeChanged(); });
    connect(direction_, &QComboBox::currentIndexChanged, this, [this] { directionChanged(); });
    connect(port_, &QComboBox::currentIndexChanged, this, [this] {
        // An empty port shows nothing, a mapped port shows its device path, and a port without one
        // shows the note.
        const QString device = port().isEmpty() ? QString() : modemix::DevicePathForPort(portNumber(port()));
        portDevice_->setText(device.isEmpty() && !port().isEmpty() ? QStringLiteral("(not on this machine)") : device);
    });

    // Starts as the defaults, which remain if nothing can be loaded for the port being edited.
    DeviceForm initial;
    if (!editPort_.isEmpty()) {
        setPort(editPort_);
        if (const auto stored = loadDevice(editPort_))
            initial = *stored;
    } else {
        proposePort();
        // A proposed COM3 gives the name "Device_3". With no port proposed the name stays at its
        // default.
        if (!port().isEmpty())
            initial.deviceName = QStringLiteral("Device_") + port().mid(3);
    }
    setForm(initial);
    if (editPort_.isEmpty()) {
        name_->setFocus();
        name_->selectAll();
    }
    // What the PIN was on opening; confirm() asks for it again when the box holds another one.
    // Profiles and Defaults do not change this reference.
    shownPin_ = initial.pin;
    // Emitted by hand to fill the device label. The combo box took its first entry before the
    // handler was connected, and setting that same entry again emits nothing.
    emit port_->currentIndexChanged(port_->currentIndex());
    // Happens when other devices hold the whole range of ports. With OK disabled, the dialog can
    // just be cancelled.
    if (port_->count() == 0) {
        ok->setEnabled(false);
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Unable to add a new device"),
                    QStringLiteral("There are no more COM ports available."));
    }
}

void DeviceDialog::setProfiles(const QList<ModemProfile>& profiles)
{
    // clear() and addItem() move the current index, which would otherwise run applyChosenProfile()
    // and overwrite the form.
    const QSignalBlocker quiet(profileBox_);
    profiles_ = profiles;
    profileBox_->clear();
    profileBox_->addItem(QString());
    // Profiles without a name are left out. Of several with the same name the first is listed, and
    // applyChosenProfile() also takes the first match.
    for (const ModemProfile& p : profiles_)
        if (p.deviceName && !p.deviceName->isEmpty() && profileBox_->findText(*p.deviceName) < 0)
            profileBox_->addItem(*p.deviceName);
    profileBox_->setCurrentIndex(0);
    // The blank entry counts as one, so the row needs at least two entries to show.
    const bool any = profileBox_->count() > 1;
    profileLabel_->setVisible(any);
    profileBox_->setVisible(any);
}

// An unknown name gives -1, which is raised to 0, the blank entry. A change of entry applies the
// profile through the connected handler.
void DeviceDialog::chooseProfile(const QString& name) { profileBox_->setCurrentIndex(std::max(0, profileBox_->findText(name))); }

void DeviceDialog::applyChosenProfile()
{
    const QString name = profileBox_->currentText();
    if (name.isEmpty())
        return;
    // Choosing a profile must not move the device, so the port in force is set again after the
    // form is filled.
    const QString keptPort = port();
    for (const ModemProfile& p : profiles_) {
        if (p.deviceName == name) {
            // The profile is laid over the present form, so applyProfile() sees the values already
            // entered.
            setForm(applyProfile(form(), p));
            setPort(keptPort);
            return;
        }
    }
}

void DeviceDialog::resetToDefaults()
{
    {
        // Goes back to the blank entry without running the profile handler. The block ends here so
        // that the signals work again for the steps below.
        const QSignalBlocker quiet(profileBox_);
        profileBox_->setCurrentIndex(0);
    }
    // Qualified because this member has the same name. The free function gets the present form and
    // returns the one to show; nothing is saved until confirm().
    setForm(modemconfig::resetToDefaults(form()));
    // The port goes back to where the device is (or to the one proposed).
    if (!editPort_.isEmpty())
        setPort(editPort_);
    else
        proposePort();
}

void DeviceDialog::proposePort()
{
    // The first free port that is a serial port of this machine; with none
    // there, no port, for the operator to choose one.
    for (int index = 0; index < port_->count(); ++index) {
        if (!modemix::DevicePathForPort(portNumber(port_->itemText(index))).isEmpty()) {
            port_->setCurrentIndex(index);
            return;
        }
    }
    // Leaves port() empty, and confirm() refuses that until the operator chooses a port.
    port_->setCurrentIndex(-1);
}

PinPrompt verifyPinPrompt()
{
    // Cancel returns no value, which is distinct from an empty text that was confirmed. confirm()
    // treats a cancelled prompt like a wrong repeat.
    return [](QWidget* parent) -> std::optional<QString> {
        QInputDialog again(parent);
        again.setObjectName(QStringLiteral("frmVarifyPIN"));
        again.setWindowTitle(QStringLiteral("Varify PIN Number"));
        again.setLabelText(QStringLiteral("PIN Number:"));
        again.setTextEchoMode(QLineEdit::Password);
        again.setOkButtonText(QStringLiteral("&OK"));
        if (again.exec() != QDialog::Accepted)
            return std::nullopt;
        return again.textValue();
    };
}

QString DeviceDialog::port() const { return port_->currentText(); }

void DeviceDialog::setPort(const QString& port)
{
    // A port that is not in the list, such as one held by another device, leaves the choice
    // unchanged.
    const int index = port_->findText(port);
    if (index >= 0)
        port_->setCurrentIndex(index);
}

void DeviceDialog::modeChanged()
{
    const bool pdu = pdu_->isChecked();
    // Concatenation is cleared when Text is really chosen, not merely when PDU is unchecked, since
    // before the first fill neither button is. Going back to PDU enables the box again but does
    // not restore its tick.
    if (!pdu && text_->isChecked())
        concatenate_->setChecked(false);
    encoding_->setEnabled(pdu);
    concatenate_->setEnabled(pdu);
    maxSegments_->setEnabled(pdu);
}

void DeviceDialog::directionChanged()
{
    const QString direction = stored(direction_);
    if (direction == QLatin1String("2")) {
        // An outbound device has the flush option cleared and locked.
        flush_->setChecked(false);
        flush_->setEnabled(false);
        localNetwork_->setEnabled(true);
    } else {
        // A disabled flush box means the direction was Outbound until now, so leaving it ticks the
        // box again. Between Inbound and Eitherbound the box is already enabled, and the
        // operator's choice stays.
        if (!flush_->isEnabled())
            flush_->setChecked(true);
        flush_->setEnabled(true);
        // Inbound is the direction without the local network option: it is cleared and locked
        // here, while Eitherbound keeps its value.
        if (direction == QLatin1String("1"))
            localNetwork_->setChecked(false);
        localNetwork_->setEnabled(direction != QLatin1String("1"));
    }
}

// Reads disabled boxes as well, so a setting that the mode or direction has locked is still part
// of the result. Nothing is checked here.
DeviceForm DeviceDialog::form() const
{
    DeviceForm f;
    f.deviceName = name_->text();
    f.enabled = flag(enabled_);
    f.baudRate = stored(baud_);
    f.parity = stored(parity_);
    f.dataBits = stored(dataBits_);
    f.stopBits = stored(stopBits_);
    f.handshaking = stored(handshaking_);
    f.transmitPacing = flag(pacing_);
    // Has no box; it returns as setForm() received it.
    f.sendDelay = sendDelay_;
    // An untouched box gives back the remembered value, an edited one its upper-case lines joined
    // by CR LF. If "ate0" was stored and the driver takes it, the box shows "ATE0" and OK still
    // stores "ate0"; after an edit the text on screen is stored.
    f.userInit = userInit_->toPlainText() == shownUserInit_ ? storedUserInit_ : initLines(userInit_->toPlainText());
    f.scAddress = scAddress_->text();
    f.pin = pin_->text();
    f.direction = stored(direction_);
    f.localNetwork = flag(localNetwork_);
    f.mode = text_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    f.encoding = stored(encoding_);
    f.concatenate = flag(concatenate_);
    f.maxSegments = maxSegments_->text();
    f.mi = indication_[0]->text();
    f.mt = indication_[1]->text();
    f.bm = indication_[2]->text();
    f.ds = indication_[3]->text();
    f.bfr = indication_[4]->text();
    f.memory1 = memories_[0]->currentText();
    f.memory2 = memories_[1]->currentText();
    f.memory3 = memories_[2]->currentText();
    f.flushMemory = flag(flush_);
    return f;
}

void DeviceDialog::setForm(const DeviceForm& f)
{
    name_->setText(f.deviceName);
    // Flags are on for exactly "1"; other texts, the empty one included, mean off.
    enabled_->setChecked(f.enabled == QLatin1String("1"));
    choose(baud_, f.baudRate);
    choose(parity_, f.parity);
    choose(dataBits_, f.dataBits);
    choose(stopBits_, f.stopBits);
    choose(handshaking_, f.handshaking);
    pacing_->setChecked(f.transmitPacing == QLatin1String("1"));
    sendDelay_ = f.sendDelay;
    // The edit box separates lines by LF, so the CR of the stored form is taken out here and put
    // back by initLines().
    userInit_->setPlainText(QString(f.userInit).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The box shows the lines in upper case: a stored value the driver
    // takes is stored again as it was until the operator edits the box.
    shownUserInit_ = userInit_->toPlainText();
    // The fallback for a stored value that the driver does not take: its lines as shown, joined by
    // CR LF, are then saved even if the operator leaves the box alone.
    storedUserInit_ = initLines(shownUserInit_);
    if (driverTakes(f.userInit))
        storedUserInit_ = f.userInit;
    scAddress_->setText(f.scAddress);
    pin_->setText(f.pin);
    choose(direction_, f.direction);
    // Called directly because choose() emits no signal when the direction is already the current
    // one, and the dependent boxes must match either way.
    directionChanged();
    // A mode other than "0" or "1" leaves the buttons as they are.
    if (f.mode == QLatin1String("1"))
        text_->setChecked(true);
    else if (f.mode == QLatin1String("0"))
        pdu_->setChecked(true);
    modeChanged();
    choose(encoding_, f.encoding);
    // The same order as the indexes in form(). Each text passes the clamp connected in the
    // constructor.
    const QString digits[] = {f.mi, f.mt, f.bm, f.ds, f.bfr};
    for (int i = 0; i < 5; ++i)
        indication_[i]->setText(digits[i]);
    memories_[0]->setCurrentText(f.memory1);
    memories_[1]->setCurrentText(f.memory2);
    memories_[2]->setCurrentText(f.memory3);
    // Set after direction and mode, which switch them.
    localNetwork_->setChecked(f.localNetwork == QLatin1String("1"));
    flush_->setChecked(f.flushMemory == QLatin1String("1"));
    concatenate_->setChecked(f.concatenate == QLatin1String("1"));
    maxSegments_->setText(f.maxSegments);
    // modeChanged() looked at the mode alone; here the segment count also needs concatenation to
    // be ticked.
    maxSegments_->setEnabled(concatenate_->isChecked() && concatenate_->isEnabled());
}

// The steps run from checks to questions to the save, so a refusal at an earlier step leaves the
// stored device untouched. A false result keeps the dialog open with its entries.
bool DeviceDialog::confirm()
{
    if (port().isEmpty()) {
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Incomplete entry"),
                    QStringLiteral("Please choose the COM Port the device is on."));
        port_->setFocus();
        return false;
    }
    // Taken once, so the values checked are the values saved.
    DeviceForm f = form();
    QStringList otherNames;
    // The device's own entry is skipped, or keeping its name would count as a duplicate. A new
    // device has an empty editPort_, which matches no listed port.
    for (auto it = listedNames_.cbegin(); it != listedNames_.cend(); ++it)
        if (it.key() != editPort_)
            otherNames.append(it.value());
    if (const auto problem = checkDeviceForm(f, otherNames)) {
        boxes_.show(this, problem->critical ? ui::BoxIcon::Critical : ui::BoxIcon::Exclamation, problem->title,
                    problem->text);
        // An unknown field name finds no widget, and the focus then stays where it is.
        if (QWidget* field = findChild<QWidget*>(problem->field))
            field->setFocus();
        return false;
    }
    // The driver cannot open such a port until it is mapped: stored only when the operator says so.
    if (modemix::DevicePathForPort(portNumber(port())).isEmpty()
        && boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Port not on this machine"),
                       QStringLiteral("%1 is not a serial port of this machine: the modem driver cannot open it "
                                      "until it is mapped to a device file (Ports).\r\n\r\nStore the device on %1 "
                                      "all the same?")
                           .arg(port()),
                       ui::BoxButtons::YesNoDefaultNo)
               != ui::BoxAnswer::Yes) {
        port_->setFocus();
        return false;
    }
    // An empty PIN, or the one shown on opening, needs no repeat.
    if (!f.pin.isEmpty() && f.pin != shownPin_) {
        const auto again = pinPrompt_(this);
        if (!again || *again != f.pin) {
            boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("PIN numbers do not match"),
                        QStringLiteral("Please re-enter the PIN number"));
            pin_->setFocus();
            return false;
        }
    }
    // Gets both the chosen port and the one the device was on, which differ when the device is
    // moved and of which the second is empty for a new device.
    if (const auto failed = saveDevice(f, port(), editPort_, writer_)) {
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot save data"), *failed);
        return false;
    }
    accept();
    return true;
}

} // namespace tessel::modemconfig
