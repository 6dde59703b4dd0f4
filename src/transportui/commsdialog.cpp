#include "transportui/commsdialog.h"

#include <QGroupBox>
#include <QLineEdit>

namespace tessel::transportui {

using router::PortSettings;

CommsDialog::CommsDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : SettingsDialog(QStringLiteral("frmConfComms"), QStringLiteral("Client/Server Communications"), boxes, parent)
{
    QGroupBox* group = addGroup(QStringLiteral("TCP/IP Port Settings"));
    console_ = addField(group, "txtConsolePort", QStringLiteral("Console Port:"),
                        QStringLiteral("TCP port to use for communications between the Console and Router. "
                                       "(Default = 55535)"));
    manager_ = addField(group, "txtManagerPort", QStringLiteral("Manager Port:"),
                        QStringLiteral("TCP port to use for communications between the Manager and Router. "
                                       "(Default = 55536)"));
    onLeave(console_, [this] {
        console_->setText(PortSettings::Correct(console_->text(), manager_->text(), PortSettings::DefaultConsolePort));
    });
    onLeave(manager_, [this] {
        manager_->setText(PortSettings::Correct(manager_->text(), console_->text(), PortSettings::DefaultManagerPort));
    });
    ports_.Load();
    console_->setText(ports_.ConsolePort);
    manager_->setText(ports_.ManagerPort);
    setNote(QStringLiteral("Note: Restart the Router for changes to take effect."));
}

void CommsDialog::correctFields()
{
    console_->setText(PortSettings::Correct(console_->text(), manager_->text(), PortSettings::DefaultConsolePort));
    manager_->setText(PortSettings::Correct(manager_->text(), console_->text(), PortSettings::DefaultManagerPort));
}

bool CommsDialog::save()
{
    ports_.ConsolePort = console_->text();
    ports_.ManagerPort = manager_->text();
    if (ports_.Save())
        return true;
    return reportFailedWrites({QStringLiteral("ConsolePort or ManagerPort")});
}

} // namespace tessel::transportui
