/*
 * Shows a modal window that runs the modem driver once and mirrors its reports. The first
 * showEvent() starts a timer, the timer calls startRun(), and the run's signals then feed
 * addLogItem(), addDevice() and the handlers that enable OK or show an error. The log and the
 * device list are each kept twice, as data for the caller or the log file and as rows on screen.
 * The run is made without a parent because it may outlive the window while its driver is still
 * ending, so the window only ever releases it.
 */
#include "modemconfig/discoverydialog.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::modemconfig {

namespace {

const QString kCaption = QStringLiteral("Query Devices");
const QString kSource = QStringLiteral("frmQueryDevices");
const QString kTransportService = QStringLiteral("Linkwell");

// Error numbers of the general error box: the driver could not be made, it
// failed during its run, the log file could not be written.
constexpr qint64 kCannotStartDriver = 429;
constexpr qint64 kDriverFailed = 440;
constexpr qint64 kFileAccess = 75;

} // namespace

DiscoveryDialog::DiscoveryDialog(ui::MessageBoxes& boxes, DiscoveryChoices choices, Hooks hooks, QWidget* parent)
    : QDialog(parent), boxes_(boxes), choices_(choices), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("frmQueryDevices"));
    setWindowTitle(kCaption);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    auto* logFrame = new QGroupBox(QStringLiteral("Device Log"), this);
    auto* logLayout = new QVBoxLayout(logFrame);
    logList_ = new QListWidget(logFrame);
    logList_->setObjectName(QStringLiteral("lstlog"));
    logList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view measure one row for all, which matters with a log of up to 32736 lines.
    logList_->setUniformItemSizes(true);
    logList_->setMinimumSize(560, 220);
    logLayout->addWidget(logList_);
    layout->addWidget(logFrame, 3);

    auto* deviceFrame = new QGroupBox(QStringLiteral("Devices Found"), this);
    auto* deviceLayout = new QVBoxLayout(deviceFrame);
    deviceList_ = new QTreeWidget(deviceFrame);
    deviceList_->setObjectName(QStringLiteral("lstDevices"));
    deviceList_->setRootIsDecorated(false);
    deviceList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceList_->setHeaderLabels({QStringLiteral("Port"), QStringLiteral("Manufacturer"), QStringLiteral("Model"),
                                  QStringLiteral("Revision"), QStringLiteral("Serial No")});
    deviceList_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    deviceList_->setMinimumHeight(90);
    deviceLayout->addWidget(deviceList_);
    layout->addWidget(deviceFrame, 1);

    auto* note = new QLabel(QStringLiteral("Note: The ") + kTransportService +
                                QStringLiteral(" service must be stopped for device queries to work correctly"),
                            this);
    note->setObjectName(QStringLiteral("lblNote"));
    note->setWordWrap(true);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(this);
    ok_ = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok_->setObjectName(QStringLiteral("cmdOK"));
    // Stays disabled until the run reports finished; after a failed run only Cancel closes the
    // window.
    ok_->setEnabled(false);
    cancel_ = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel_->setObjectName(QStringLiteral("cmdCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &DiscoveryDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DiscoveryDialog::reject);
    layout->addWidget(buttons);

    // Goes through addLogItem(), so this line is also part of the saved log and counts towards its
    // limit.
    addLogItem(QStringLiteral("Querying COM ports, please wait..."));

    // The run starts once the window has been shown and painted.
    startTimer_ = new QTimer(this);
    startTimer_->setObjectName(QStringLiteral("Timer1"));
    startTimer_->setSingleShot(true);
    startTimer_->setInterval(50);
    connect(startTimer_, &QTimer::timeout, this, &DiscoveryDialog::startRun);
}

void DiscoveryDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can receive more than one show event; the flag keeps a later one from starting a
    // second run.
    if (!started_) {
        started_ = true;
        startTimer_->start();
    }
}

DiscoveryDialog::~DiscoveryDialog()
{
    // Still set after OK, where the run has ended and release() deletes it soon; reject() has
    // already released its run and cleared the pointer.
    if (run_)
        run_->release();
}

void DiscoveryDialog::startRun()
{
    // The earlier driver may still hold the ports, so this call only arranges to be called again
    // when that run is gone. The connection is queued so that the earlier run completes its own
    // ending first, and the cleared hook lets the second call pass straight through.
    if (hooks_.previousRun && hooks_.previousRun->isRunning()) {
        connect(hooks_.previousRun, &DiscoveryRun::gone, this, &DiscoveryDialog::startRun, Qt::QueuedConnection);
        hooks_.previousRun = nullptr;
        return;
    }
    setWindowTitle(kCaption + (choices_.commsMode == 0 ? QStringLiteral(" - AutoConfig Mode") : QStringLiteral(" - Manual Mode")));
    run_ = new DiscoveryRun(hooks_.runOptions);
    lastRun_ = run_;
    // Connected before start(), which emits failed from within the call when the driver program is
    // not found.
    connect(run_, &DiscoveryRun::logLine, this, &DiscoveryDialog::addLogItem);
    connect(run_, &DiscoveryRun::deviceFound, this, &DiscoveryDialog::addDevice);
    // The initialised argument is dropped: a run that got to its end enables OK even when the
    // driver reported that it did not initialise.
    connect(run_, &DiscoveryRun::finished, this, [this] {
        finished_ = true;
        ok_->setEnabled(true);
    });
    connect(run_, &DiscoveryRun::failed, this, [this](bool driverStarted, const QString& description) {
        showGeneralError(driverStarted ? kDriverFailed : kCannotStartDriver, description);
    });
    run_->start(choices_);
}

void DiscoveryDialog::addLogItem(const QString& line)
{
    // When the limit is reached, add() has already replaced the log by the notice and this line,
    // so the view is rebuilt to the same two rows: lines().first() is the notice, and the line
    // follows below.
    if (log_.add(line)) {
        logList_->clear();
        logList_->addItem(log_.lines().first());
    }
    logList_->addItem(line);
    logList_->setCurrentRow(logList_->count() - 1);
    logList_->scrollToBottom();
}

void DiscoveryDialog::addDevice(const FoundDevice& device)
{
    devices_.append(device);
    // The row belongs to the tree it is constructed with, and the newest device becomes the
    // selected one.
    auto* row = new QTreeWidgetItem(deviceList_, {device.comPort, device.manufacturer, device.model, device.revision,
                                                  device.serialNo});
    deviceList_->setCurrentItem(row);
}

void DiscoveryDialog::showGeneralError(qint64 number, const QString& description)
{
    // No box is put up for a window that is not on screen.
    if (!isVisible())
        return;
    // Reads, for example, "440, frmQueryDevices. " followed by the description.
    boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("A general error has occurred"),
                QStringLiteral("%1, %2. %3").arg(number).arg(kSource, description));
}

void DiscoveryDialog::accept()
{
    // Guards against a call that does not come through the disabled OK button.
    if (!finished_)
        return;
    if (choices_.comPortLogging && !log_.lines().isEmpty()) {
        const QString path = hooks_.logPath.isEmpty() ? deviceLogPath() : hooks_.logPath;
        QString error;
        if (!SaveDeviceLog(log_.lines(), path, error)) {
            // The window stays open when the log cannot be saved, so OK can be tried again or
            // Cancel used.
            showGeneralError(kFileAccess, error);
            return;
        }
    }
    QDialog::accept();
}

void DiscoveryDialog::reject()
{
    // The driver is ended from outside; the window does not wait for it.
    startTimer_->stop();
    if (run_) {
        // Silences the run before the window closes, so ending its driver here does not show up as
        // a failure.
        run_->release();
        run_ = nullptr;
    }
    QDialog::reject();
}

} // namespace tessel::modemconfig
