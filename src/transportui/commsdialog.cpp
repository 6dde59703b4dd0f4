#include "transportui/commsdialog.h"

#include "common/settings/listeningports.h"

#include <QGroupBox>
#include <QLineEdit>

#include <optional>
#include <tuple>
#include <utility>

namespace tessel::transportui {

namespace {

// The port a box holds: a whole number from 1 to 65535 (blanks and leading
// zeros aside), none for anything else.
std::optional<int> portIn(const QLineEdit* box)
{
    bool ok = false;
    const int port = box->text().trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= 65535 ? std::optional<int>(port) : std::nullopt;
}

} // namespace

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
    ports_.Load();
    console_->setText(ports_.ConsolePort);
    manager_->setText(ports_.ManagerPort);
    // The ports are opened when the Router process starts; its menu command
    // restarts the services inside it only.
    setNote(QStringLiteral("Note: The Router listens on the new ports when the Router program starts again. "
                           "Tools > Restart Router restarts its services only and keeps the ports it has."));
}

bool CommsDialog::save()
{
    // A port that cannot be used is refused, never replaced by another the
    // operator did not choose.
    const std::optional<int> console = portIn(console_);
    const std::optional<int> manager = portIn(manager_);
    for (const auto& [port, box, name] : {std::tuple{console, console_, QStringLiteral("Console Port")},
                                          std::tuple{manager, manager_, QStringLiteral("Manager Port")}}) {
        if (!port) {
            refuse(box, QStringLiteral("Invalid entry"),
                   QStringLiteral("The %1 must be a whole number from 1 to 65535.").arg(name));
            return false;
        }
    }
    if (*console == *manager) {
        // The box the operator changed is the one to look at again.
        QLineEdit* changed = console_->text().trimmed() != ports_.ConsolePort.trimmed() ? console_ : manager_;
        refuse(changed, QStringLiteral("Invalid entry"),
               QStringLiteral("The Console Port and the Manager Port must differ: the Router listens for the "
                              "Console and for the Manager on a port each."));
        return false;
    }
    // Nor may the mail gateway listen on either of them.
    QList<listeningports::Port> listening = listeningports::stored();
    listeningports::set(listening, QStringLiteral("ConsolePort"), *console);
    listeningports::set(listening, QStringLiteral("ManagerPort"), *manager);
    for (const auto& [name, box] : {std::pair{QStringLiteral("ConsolePort"), console_},
                                    std::pair{QStringLiteral("ManagerPort"), manager_}}) {
        if (const QString clash = listeningports::clashFor(listening, name); !clash.isEmpty()) {
            refuse(box, QStringLiteral("Invalid entry"), clash);
            return false;
        }
    }
    ports_.ConsolePort = QString::number(*console);
    ports_.ManagerPort = QString::number(*manager);
    if (ports_.Save())
        return true;
    return reportFailedWrites({QStringLiteral("ConsolePort or ManagerPort")});
}

} // namespace tessel::transportui
