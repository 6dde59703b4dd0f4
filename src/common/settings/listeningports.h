#pragma once

#include <QList>
#include <QString>
#include <optional>

// The TCP ports the installation's programs listen on, as the programs read
// them: the Router's ConsolePort and ManagerPort (under the product root)
// and the mail gateway's SMTPSvrPort and POP3SvrPort (under
// Services\Portway). Two of them alike keep a program from listening: the
// mail gateway does not start, or the Router runs without one of its ports.
namespace tessel::listeningports {

struct Port {
    QString key;   // under the product root; empty for the root itself
    QString name;  // the setting
    QString label; // as a window names it, e.g. "the Console Port"
    QString program; // the program that listens on it, e.g. "the Router"
    QString window;  // the window that sets it
    int number = 0;
};

// The four ports, each as its program takes the stored text: a whole number
// from 1 to 65535, its default when absent or unreadable.
QList<Port> stored();

// The number NAME's program listens on while NAME is not set.
std::optional<int> defaultNumber(const QString& name);

// The setting NAME (case ignored) among PORTS set to NUMBER.
void set(QList<Port>& ports, const QString& name, int number);

// The first port of PORTS other than NAME that has NAME's number.
std::optional<Port> sharing(const QList<Port>& ports, const QString& name);

// A window's refusal of CHANGED, whose number OTHER has: which port, where
// it is set, and why it cannot be shared.
QString clashText(const Port& changed, const Port& other);
// The refusal of NAME's number among PORTS; empty when no other port has it.
QString clashFor(const QList<Port>& ports, const QString& name);

// The port text as the windows and the tool take it: a whole number from 1
// to 65535, blanks around it allowed.
std::optional<int> portNumber(const QString& text);

} // namespace tessel::listeningports
