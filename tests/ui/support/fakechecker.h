#pragma once

#include <QObject>
#include <QString>

namespace tessel::test {

// An update checker that reports what a test tells it to.
class FakeChecker : public QObject {
    Q_OBJECT

public:
    int starts = 0;
    void start() { ++starts; }

signals:
    void UILog(QString Message);
    void EventLog(QString DateTime, int MessageType, QString Source, QString Message);
};

} // namespace tessel::test
