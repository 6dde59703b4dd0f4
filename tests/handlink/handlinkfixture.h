#pragma once

#include "handlink/frmtimers.h"
#include "platform/phoneadaptor/simulated/simulatedphone.h"

#include <QList>
#include <QObject>
#include <QString>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace tessel::test {

struct LogLine {
    qint32 type = 0;
    QString source;
    QString text;
};

// Collects the EventLog lines of one object that has the shared signal.
class LogRecorder {
public:
    template <typename Emitter>
    explicit LogRecorder(Emitter* emitter)
    {
        QObject::connect(emitter, &Emitter::EventLog, emitter,
                         [this](const QString&, qint32 type, const QString& source, const QString& text) {
                             lines.append({type, source, text});
                         });
    }

    qsizetype count(const QString& text) const;
    bool has(qint32 type, const QString& source, const QString& text) const;
    // Waits, running the event loop, until the text has been logged `times` times.
    bool waitFor(const QString& text, qsizetype times = 1, int timeoutMs = 5000) const;
    void clear() { lines.clear(); }
    std::string dump() const;

    QList<LogLine> lines;
};

// A phone simulator as the process's adaptor back-end and short timers, for
// each test; both restored afterwards.
class HandlinkTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<phoneadaptor::SimulatedPhone> phone;
};

// Runs the event loop until the condition holds or the time is up.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// The sources as the host sees them.
QString wrapped(const QString& name);

} // namespace tessel::test
