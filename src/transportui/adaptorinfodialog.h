#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <utility>

class QLabel;
class QTreeWidget;

namespace tessel::transportui {

// What the phone information shows: a line about the phone library's
// answer, and the phones (model, connection) it names.
struct PhoneReport {
    QString heading;
    QList<std::pair<QString, QString>> phones;
};

// "Handlink Library Connector" (frmConfig_NCM): the phone that the phone
// adaptor's library drives, as the library reports it, and where the phone
// is set up. Writes nothing.
class AdaptorInfoDialog : public QDialog {
    Q_OBJECT
public:
    explicit AdaptorInfoDialog(const PhoneReport& report, QWidget* parent = nullptr);
    QTreeWidget* devices() const { return devices_; }
    QLabel* heading() const { return support_; }

    // The phone of this installation's settings, asked through the library;
    // its settings alone when it does not answer or another program holds it.
    static PhoneReport installedPhone();
    // What the library says against the phone of the settings: empty when
    // it answers, when another program of the installation holds it, or
    // when no phone is set up (the settings' own check says so).
    static QString phoneComplaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* support_;
    QTreeWidget* devices_;
};

} // namespace tessel::transportui
