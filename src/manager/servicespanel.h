#pragma once

#include "manager/servicesmodel.h"
#include "manager/shellview.h"

#include <QTimer>

class QAction;
class QToolBar;
class QTreeWidget;

namespace tessel::manager {

// The services panel (frmServices): the three services with their status
// and start mode. Every 500 ms it asks the Router for one service's status.
class ServicesPanel : public ShellView {
    Q_OBJECT

public:
    explicit ServicesPanel(ManagerShell& shell, QWidget* parent = nullptr);
    // The width the panel's toolbar needs to show every button whole.
    static int toolbarWidth();

    void selectServiceRow(int row) override;
    void showContextMenu(bool byKey, bool byNavTree) override;
    void takeFocus() override;
    // Writes a status reply into its row.
    void setStatus(int row, bool running);

    QString status(int row) const;
    QString startMode(int row) const;
    int selectedRow() const;
    QAction* button(int index) const;
    QTreeWidget* list() const { return list_; }
    void setRequeryInterval(int milliseconds) { requery_.setInterval(milliseconds); }
    void buttonClicked(int index);
    void mnuItem_Click(int index) { buttonClicked(index); }
    void tick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshStartModes();
    void updateButtons();
    void showProperties();
    void toggleStartMode(int row);
    void sendCommand(const QString& line);
    void rowClicked();

    QToolBar* toolbar_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QList<QAction*> buttons_;
    QTimer requery_;
    QueryRotation rotation_;
};

} // namespace tessel::manager
