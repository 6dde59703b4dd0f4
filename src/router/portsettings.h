#pragma once

#include <QString>

namespace tessel::router {

// The two TCP ports of the loopback control link, as the communication ports
// dialog edits them: ConsolePort and ManagerPort under the product's root key,
// stored as text.
class PortSettings {
public:
    static constexpr int DefaultConsolePort = 55535;
    static constexpr int DefaultManagerPort = 55536;

    // Reads both values; a missing one shows its default.
    void Load();
    // Writes both texts as they stand, Console first. False when a write failed.
    bool Save() const;

    QString ConsolePort;
    QString ManagerPort;

    // The correction applied when a box loses focus: above 65535 gives
    // "65535", below 1 gives "1", a fraction is rounded, leading zeros and
    // blanks go; a text equal to OTHER, or one that is no number, gives the
    // box's default.
    static QString Correct(const QString& text, const QString& other, int defaultPort);
    void CorrectConsole() { ConsolePort = Correct(ConsolePort, ManagerPort, DefaultConsolePort); }
    void CorrectManager() { ManagerPort = Correct(ManagerPort, ConsolePort, DefaultManagerPort); }

    // The port to listen on or connect to: the stored text as a port number,
    // the default when it is not one (never a port the system chooses).
    int ConsolePortNumber() const { return Number(ConsolePort, DefaultConsolePort); }
    int ManagerPortNumber() const { return Number(ManagerPort, DefaultManagerPort); }

private:
    static int Number(const QString& text, int defaultPort);
};

} // namespace tessel::router
