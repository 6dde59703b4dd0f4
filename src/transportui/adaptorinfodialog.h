#pragma once

#include <QDialog>

class QTreeWidget;

namespace tessel::transportui {

// "Handlink Library Connector" (frmConfig_NCM): the phones the adaptor's SMS
// library supports and the cable each needs. Reads and writes nothing.
class AdaptorInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdaptorInfoDialog(QWidget* parent = nullptr);
    QTreeWidget* devices() const { return devices_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTreeWidget* devices_;
};

} // namespace tessel::transportui
