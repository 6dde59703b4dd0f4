/*
 * Shows the COM port mappings in a list and lets the user add one from a box of free ports and an
 * editable box of devices. The Add button and the Enter key both end in addMapping(), which leaves
 * the checks and the storing to addPortMapping() and shows its reason when it refuses. After a
 * success refresh() rebuilds the list and both boxes from the stored mappings and the device
 * folder, so the widgets keep no table of their own.
 */
#include "modemconfig/portmapdialog.h"

#include "modemconfig/portlist.h"
#include "modemix/settings/modxkeys.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::modemconfig {

// The message boxes are held by reference and must outlive the dialog. The widgets belong to the
// dialog through Qt's parent ownership.
PortMapDialog::PortMapDialog(ui::MessageBoxes& boxes, QString devRoot, QWidget* parent)
    : QDialog(parent), boxes_(boxes), devRoot_(std::move(devRoot))
{
    setObjectName(QStringLiteral("frmPortMap"));
    setWindowTitle(QStringLiteral("Serial Ports"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("COM ports of this machine:"), this));
    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("lstPorts"));
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Serial Device")});
    list_->setColumnWidth(0, 70);
    layout->addWidget(list_);

    auto* addRow = new QHBoxLayout;
    port_ = new QComboBox(this);
    port_->setObjectName(QStringLiteral("cmbPort"));
    device_ = new QComboBox(this);
    device_->setObjectName(QStringLiteral("cmbDevice"));
    // Editable also gives the box its line edit, which the event filter below and eventFilter()
    // both rely on.
    device_->setEditable(true);
    device_->setToolTip(QStringLiteral("A serial device present on this machine"));
    device_->setMinimumWidth(260);
    auto* add = new QPushButton(QStringLiteral("&Add"), this);
    add->setObjectName(QStringLiteral("cmdAddMapping"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Add could then take
    // over Enter whenever it has the focus.
    add->setAutoDefault(false);
    addRow->addWidget(port_);
    addRow->addWidget(new QLabel(QStringLiteral("stands for"), this));
    addRow->addWidget(device_, 1);
    addRow->addWidget(add);
    layout->addLayout(addRow);
    layout->addWidget(new QLabel(QStringLiteral("Note: Restart the Linkwell service for changes to take effect."), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    layout->addWidget(buttons);

    connect(add, &QPushButton::clicked, this, [this] { addMapping(port_->currentText(), device_->currentText()); });
    // The Close button has the reject role, so a click on it arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Enter while a mapping is being chosen adds it: Close, the default
    // button, would throw it away. A keystroke reaches the focused combo box
    // (its line edit has the box as focus proxy); one sent to the line edit
    // itself is caught too.
    port_->installEventFilter(this);
    device_->installEventFilter(this);
    device_->lineEdit()->installEventFilter(this);
    resize(460, 320);
    // Needs all three widgets to exist, so it comes last.
    refresh();
}

void PortMapDialog::refresh()
{
    const QList<PortMapping> mapped = mappedPorts();
    list_->clear();
    QStringList taken;
    for (const PortMapping& m : mapped) {
        list_->addTopLevelItem(new QTreeWidgetItem(QStringList{m.port, m.device}));
        taken.append(m.port);
    }
    // Offers the ports still free: with COM1 and COM3 mapped the box starts COM2, COM4. Once all
    // are mapped it is empty, and addPortMapping() refuses the empty name.
    port_->clear();
    for (int p = 1; p <= modemix::MaxPorts; ++p) {
        const QString name = QStringLiteral("COM") + QString::number(p);
        if (!taken.contains(name))
            port_->addItem(name);
    }
    // clear() also wipes the edit text, and filling an empty box selects its first item. Saving
    // and restoring the text keeps what the user typed, or keeps the box blank.
    const QString typed = device_->currentText();
    device_->clear();
    device_->addItems(presentSerialDevices(devRoot_));
    device_->setCurrentText(typed);
}

bool PortMapDialog::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == port_ || watched == device_ || watched == device_->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addMapping(port_->currentText(), device_->currentText());
            // Returning true stops the key here; passed on, it would reach the dialog and press
            // its default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool PortMapDialog::addMapping(const QString& port, const QString& device)
{
    if (device.trimmed().isEmpty()) {
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot add the port"),
                    QStringLiteral("Please choose the serial device %1 stands for.").arg(port));
        device_->setFocus();
        return false;
    }
    // The devices are listed again for this call, so one unplugged since the last refresh() is
    // refused.
    if (const auto refused = addPortMapping(port, device, presentSerialDevices(devRoot_))) {
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot add the port"), *refused);
        return false;
    }
    // Must come before refresh(), which would otherwise carry the stored device's text over into
    // the new list.
    device_->setCurrentText(QString());
    refresh();
    return true;
}

} // namespace tessel::modemconfig
