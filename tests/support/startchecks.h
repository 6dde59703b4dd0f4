#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace tessel::test {

// A way the current installation home can be unusable, which every program
// must notice at start.
struct HomeFault {
    const char* what;
    std::function<void()> breakHome;
};

// An unparseable settings file, and a settings folder that others may write.
const std::vector<HomeFault>& UnusableHomeFaults();

// Starts PROGRAM (a file of the build's program folder) in the current home
// and expects it to refuse: it ends within 15 s with exit code 1, says
// CONCLUSION on standard error and in the log, and never opens its server
// socket. LABEL names the case in failures.
void ExpectRefusedStart(const QString& program, const QStringList& arguments, const QString& conclusion,
                        const std::string& label);

} // namespace tessel::test
