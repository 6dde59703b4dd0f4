#pragma once

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

// One copy of a program per installation home and user: a lock file in the
// home's run folder, and a local socket beside it through which a second
// copy asks the first to raise its window.
namespace tessel::ui {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this copy is the first; it then listens for raise requests.
    bool claim();
    // Asks the running copy to raise its window, trying for up to
    // `waitMilliseconds`. False when no copy answered.
    bool activateRunning(int waitMilliseconds = 2000) const;

signals:
    void raiseRequested();

private:
    QString lockPath() const;
    QString socketPath() const;

    QString name_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace tessel::ui
