/*
 * Builds the window for the global modem settings and the manual device list, and turns clicks,
 * keys and menu picks into reads and writes of the stored values. Global values travel as one
 * GlobalForm: setForm() puts it in the widgets, form() reads it back, and confirm() checks and
 * saves it. Device changes do not wait for OK; their handlers write or open the device dialog and
 * then call refreshDevices(). That reloads rows_ and the tree together, and the two must keep the
 * same order, because selectedRow() is a tree position used as an index into rows_.
 */
#include "modemconfig/configwindow.h"

#include "platform/com/comerror.h"
#include "ui/dialogkeys.h"
#include "ui/windowplacement.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::modemconfig {

namespace {

// A twip is 1/1440 inch, so at 96 pixels to the inch one pixel is 15 twips. fitColumns() divides
// its design widths by this.
constexpr int kTwipsPerPixel = 15;
// Where the window's last size is kept (the user's settings).
const QString kPlacement = QStringLiteral("TesselServer\\ModemConfiguration");

QCheckBox* check(const char* name, const char* caption, const char* tip, QWidget* parent)
{
    auto* box = new QCheckBox(QLatin1String(caption), parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(QLatin1String(tip));
    return box;
}

QLineEdit* numberBox(const char* name, const char* tip, QWidget* parent)
{
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(QLatin1String(tip));
    // This limits the width on screen, not the text: digits, letters or nothing can be typed, and
    // confirm() does the range check.
    box->setMaximumWidth(60);
    return box;
}

QPushButton* button(const char* name, const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(QLatin1String(caption), parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in
    // another widget could then click one of them. With this off, Enter does what the return
    // handlers, pressOnEnter() and eventFilter() give it.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// A ComError brings its own number, source and description; other exceptions get the fixed number
// and source below, so what() returning "disk full" reads "51, Modx Connector. disk full". Source
// and description go in with one arg() call, so a "%3" inside the source is not taken for a
// placeholder.
QString generalErrorText(const std::exception& failure)
{
    if (const auto* e = dynamic_cast<const ComError*>(&failure))
        return QStringLiteral("%1, %2. %3").arg(e->number()).arg(e->source(), e->description());
    return QStringLiteral("51, Modx Connector. %1").arg(QString::fromLocal8Bit(failure.what()));
}

// The boxes and the writer are held by reference and the discovery launcher by plain pointer, so
// they must outlive the window. Widgets come first, then the connections, and the stored values
// last, because filling the form relies on the connected handlers.
ConfigWindow::ConfigWindow(Services services, QWidget* parent) : QDialog(parent), services_(std::move(services))
{
    setObjectName(QStringLiteral("frmConfModx"));
    setWindowTitle(caption());
    auto* layout = new QGridLayout(this);

    auto* modeFrame = new QGroupBox(QStringLiteral("Communications Mode"), this);
    auto* modeLayout = new QVBoxLayout(modeFrame);
    autoConfig_ = new QRadioButton(QStringLiteral("A&utoConfig"), modeFrame);
    autoConfig_->setObjectName(QStringLiteral("optCommsMode0"));
    autoConfig_->setToolTip(QStringLiteral("Automatically query and configure COM ports and any attached devices"));
    // The two radio buttons share a parent and so exclude each other: checking one clears the
    // other, which setForm() relies on when it checks just one.
    autoConfig_->setChecked(true);
    manual_ = new QRadioButton(QStringLiteral("&Manual"), modeFrame);
    manual_->setObjectName(QStringLiteral("optCommsMode1"));
    manual_->setToolTip(QStringLiteral("Use the manual device list to configure attached devices"));
    modeLayout->addWidget(autoConfig_);
    modeLayout->addWidget(manual_);
    layout->addWidget(modeFrame, 0, 0);

    auto* diagnostics = new QGroupBox(QStringLiteral("Diagnostics"), this);
    auto* diagnosticsLayout = new QGridLayout(diagnostics);
    diagnosticsLayout->addWidget(new QLabel(QStringLiteral("Query Connected Devices:"), diagnostics), 0, 0);
    query_ = button("cmdQueryDevices", "&Query", diagnostics);
    // Set once here; query() tests the same flag again because it can also be called directly.
    query_->setEnabled(services_.discoveryAllowed);
    diagnosticsLayout->addWidget(query_, 0, 1);
    if (!services_.discoveryAllowed) {
        // Said where the disabled button is, so that it does not look broken.
        auto* off = new QLabel(QStringLiteral("Off while the modem driver runs: it has the ports open."), diagnostics);
        off->setObjectName(QStringLiteral("lblQueryOff"));
        off->setWordWrap(true);
        diagnosticsLayout->addWidget(off, 1, 0, 1, 2);
    }
    layout->addWidget(diagnostics, 1, 0);

    auto* global = new QGroupBox(QStringLiteral("Global Settings"), this);
    auto* globalLayout = new QGridLayout(global);
    timeOut_ = numberBox("txtTimeOut", "Send message timeout", global);
    retries_ = numberBox("txtRetries", "Number of times the driver attempts to re-send a message if a failure occurs",
                         global);
    stateCheck_ = numberBox("txtStateChkInterval",
                            "Interval in which the driver checks the state of each connected device. I.e. Signal Level",
                            global);
    globalLayout->addWidget(new QLabel(QStringLiteral("Timeout:"), global), 0, 0);
    globalLayout->addWidget(timeOut_, 0, 1);
    globalLayout->addWidget(new QLabel(QStringLiteral("Seconds"), global), 0, 2);
    globalLayout->addWidget(new QLabel(QStringLiteral("Retransmission Attempts:"), global), 1, 0);
    globalLayout->addWidget(retries_, 1, 1);
    globalLayout->addWidget(new QLabel(QStringLiteral("State Check Interval:"), global), 2, 0);
    globalLayout->addWidget(stateCheck_, 2, 1);
    globalLayout->addWidget(new QLabel(QStringLiteral("Minutes"), global), 2, 2);
    battery_ = check("chkBatteryLevelCheck", "&Battery Level Check", "Include battery check when checking device state",
                     global);
    charger_ = check("chkChargerCheck", "Charger C&heck", "Include charger state check when checking battery state",
                     global);
    // Matches the battery box, which starts unticked. The toggled handler below runs on a change,
    // so loading a form with the battery check off would not disable this box by itself.
    charger_->setEnabled(false);
    logging_ = check("chkComPortLogging", "COM Port &Logging",
                     "Include serial port Transmit/Receive data in event log", global);
    globalLayout->addWidget(battery_, 3, 0, 1, 3);
    globalLayout->addWidget(charger_, 4, 0, 1, 3);
    globalLayout->addWidget(logging_, 5, 0, 1, 3);
    layout->addWidget(global, 0, 1, 2, 1);

    auto* manualFrame = new QGroupBox(QStringLiteral("Manual Settings"), this);
    auto* manualLayout = new QGridLayout(manualFrame);
    manualLayout->addWidget(new QLabel(QStringLiteral("GSM Devices:"), manualFrame), 0, 0);
    devices_ = new QTreeWidget(manualFrame);
    devices_->setObjectName(QStringLiteral("lstDevices"));
    devices_->setToolTip(QStringLiteral("Manually configured device list"));
    devices_->setRootIsDecorated(false);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Makes the list emit customContextMenuRequested, which the constructor connects to the popup.
    devices_->setContextMenuPolicy(Qt::CustomContextMenu);
    devices_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Port"), QStringLiteral("Settings"),
                               QStringLiteral("Direction"), QStringLiteral("Enabled")});
    // Lets eventFilter() see Enter on the list before the list does.
    devices_->installEventFilter(this);
    manualLayout->addWidget(devices_, 1, 0, 1, 3);
    auto* add = button("cmdAddDevice", "&Add", manualFrame);
    remove_ = button("cmdRemoveDevice", "&Remove", manualFrame);
    auto* ports = button("cmdPorts", "&Ports...", manualFrame);
    ports->setToolTip(QStringLiteral("Serial devices of this machine and the COM ports they stand for"));
    manualLayout->addWidget(add, 2, 0);
    manualLayout->addWidget(remove_, 2, 1);
    manualLayout->addWidget(ports, 2, 2);
    layout->addWidget(manualFrame, 2, 0, 1, 2);

    auto* note = new QLabel(QStringLiteral("Note: Restart the Linkwell service for changes to take effect."), this);
    note->setObjectName(QStringLiteral("lblNote"));
    layout->addWidget(note, 3, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto* defaultsButton = button("cmdDefaults", "&Defaults", this);
    auto* ok = button("cmdOK", "&OK", this);
    auto* cancel = button("cmdCancel", "&Cancel", this);
    buttons->addWidget(defaultsButton);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 4, 0, 1, 2);

    // Built once and reused. Which entries can be picked depends on the selected row, so
    // preparedDeviceMenu() must run before the menu is shown.
    deviceMenu_ = new QMenu(QStringLiteral("Configure Device List"), this);
    deviceMenu_->setObjectName(QStringLiteral("mnuConfigDvcList"));
    enable_ = deviceMenu_->addAction(QStringLiteral("Enable"), this, [this] { guarded([this] { switchSelected(true); }); });
    disable_ =
        deviceMenu_->addAction(QStringLiteral("Disable"), this, [this] { guarded([this] { switchSelected(false); }); });
    edit_ = deviceMenu_->addAction(QStringLiteral("Edit"), this, [this] { guarded([this] { editDevice(); }); });

    // Enter in a number box is OK, as in the other settings windows (no
    // button here is the default one).
    for (QLineEdit* box : {timeOut_, retries_, stateCheck_})
        connect(box, &QLineEdit::returnPressed, this, [this] { guarded([this] { confirm(); }); });
    // The charger check is part of the battery check and cannot stay on without it. Unticking the
    // battery box clears the charger box before disabling it, so form() then reports both as off.
    // The handler also runs when setForm() changes the battery box.
    connect(battery_, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            charger_->setChecked(false);
        charger_->setEnabled(on);
    });
    connect(add, &QPushButton::clicked, this, [this] { guarded([this] { addDevice(); }); });
    connect(remove_, &QPushButton::clicked, this, [this] { guarded([this] { removeDevice(); }); });
    connect(ports, &QPushButton::clicked, this, [this] {
        guarded([this] {
            // Calling an empty std::function throws, so without an opener the button does nothing.
            if (services_.openPorts)
                services_.openPorts(this);
        });
    });
    connect(query_, &QPushButton::clicked, this, [this] { guarded([this] { query(); }); });
    connect(defaultsButton, &QPushButton::clicked, this, [this] { guarded([this] { defaults(); }); });
    connect(ok, &QPushButton::clicked, this, [this] { guarded([this] { confirm(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // No button is the default here; on OK or Cancel, Enter means that button.
    ui::pressOnEnter(ok);
    ui::pressOnEnter(cancel);
    connect(devices_, &QTreeWidget::itemDoubleClicked, this, [this] { guarded([this] { editDevice(); }); });
    connect(devices_, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The position arrives in the coordinates of the list's viewport, hence the mapping
        // through viewport(). exec() returns when the menu has closed, and the list is reloaded
        // then, even if nothing was picked.
        preparedDeviceMenu()->exec(devices_->viewport()->mapToGlobal(at));
        refreshDevices();
    });

    // setForm() needs the connections above, and restoreSize() measures the columns that
    // refreshDevices() has just fitted. These calls are not guarded, so an exception from loading
    // goes to whoever creates the window.
    setForm(loadGlobalForm());
    refreshDevices();
    restoreSize();
}

// Keeps a std::exception from passing through Qt's event loop, which does not support that, and
// shows it in a box instead. The box needs a visible window as its parent; while the window is
// hidden the exception ends here without a message. Exceptions of other types pass through.
void ConfigWindow::guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        if (isVisible())
            services_.boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("A general error has occurred"),
                                 generalErrorText(e));
    }
}

GlobalForm ConfigWindow::form() const
{
    // Starting from carried_ returns the values that have no widget, such as dsrCheck, as they
    // were loaded. The number texts are copied as typed, without a check.
    GlobalForm f = carried_;
    f.commsMode = manual_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    f.timeOut = timeOut_->text();
    f.retries = retries_->text();
    f.stateChkInterval = stateCheck_->text();
    f.batteryLevelCheck = battery_->isChecked();
    f.chargerCheck = charger_->isChecked();
    f.comPortLogging = logging_->isChecked();
    return f;
}

void ConfigWindow::setForm(const GlobalForm& f)
{
    // Kept whole, though form() later overwrites the parts that have widgets.
    carried_ = f;
    (f.commsMode == QLatin1String("1") ? manual_ : autoConfig_)->setChecked(true);
    // setText() clears the line edit's modified flag, so after a load or a reset confirm()
    // range-checks just the numbers typed since.
    timeOut_->setText(f.timeOut);
    retries_->setText(f.retries);
    stateCheck_->setText(f.stateChkInterval);
    battery_->setChecked(f.batteryLevelCheck);
    // Comes after the battery box, whose handler clears this one when it goes off. In the other
    // order, a form with battery off and charger on could lose its charger value.
    charger_->setChecked(f.chargerCheck);
    logging_->setChecked(f.comPortLogging);
}

// Reads the widgets as they stand, so a query uses the mode and logging choice on screen even
// before OK has saved them. Manual is 1 and AutoConfig 0, the same codes that form() writes as
// text.
DiscoveryChoices ConfigWindow::discoveryChoices() const
{
    return {manual_->isChecked() ? 1 : 0, carried_.dsrCheck, logging_->isChecked()};
}

void ConfigWindow::refreshDevices()
{
    // Read before clear(), which drops the current item and with it the selection.
    const int previous = selectedRow();
    rows_ = deviceRows();
    devices_->clear();
    for (const DeviceRow& row : rows_)
        devices_->addTopLevelItem(
            new QTreeWidgetItem(QStringList{row.name, row.port, row.settings, row.direction, row.enabled}));
    // The selection is kept by position, not by device. After the last of three rows is removed,
    // previous is 2 and clamps to 1; with nothing selected before, -1 becomes 0. The empty list is
    // left out because std::clamp needs its lower bound not above its upper one.
    if (!rows_.isEmpty())
        selectRow(std::clamp(previous, 0, int(rows_.size()) - 1));
    remove_->setEnabled(!rows_.isEmpty());
    fitColumns();
}

void ConfigWindow::fitColumns()
{
    // The design widths at least; wider where a name or the settings need it.
    const int widths[] = {1600, 890, 1200, 1400, 780};
    // The division is in whole numbers: 1600 twips make 106 pixels and 780 make 52. A column whose
    // content needs 140 pixels keeps 140. The count of 5 must match both the widths and the header
    // labels.
    for (int c = 0; c < 5; ++c) {
        devices_->resizeColumnToContents(c);
        devices_->setColumnWidth(c, std::max(widths[c] / kTwipsPerPixel, devices_->columnWidth(c)));
    }
}

// QDialog sends accept() and reject() through here, so OK and Cancel both store the size before
// the base class closes the window.
void ConfigWindow::done(int result)
{
    // A minimized or maximized size is not the one to reopen with; the size stored earlier then
    // stays.
    if (!isMinimized() && !isMaximized()) {
        const ui::PlacementStore store(kPlacement);
        store.write(QStringLiteral("WindowWidth"), ui::toTwips(width()));
        store.write(QStringLiteral("WindowHeight"), ui::toTwips(height()));
    }
    QDialog::done(result);
}

void ConfigWindow::restoreSize()
{
    const ui::PlacementStore store(kPlacement);
    bool width = false;
    bool height = false;
    QSize size(ui::toPixels(store.read(QStringLiteral("WindowWidth"), 0, &width)),
               ui::toPixels(store.read(QStringLiteral("WindowHeight"), 0, &height)));
    // The flags tell whether a value was found. One missing value, or a width or height of zero or
    // less, discards the pair.
    if (!width || !height || size.isEmpty()) {
        // First opening: wide enough for every column of the device list.
        int columns = 0;
        for (int c = 0; c < devices_->columnCount(); ++c)
            columns += devices_->columnWidth(c);
        // expandedTo() takes the larger of each dimension, so the 0 leaves the hinted height alone
        // and just the width can grow.
        size = sizeHint().expandedTo(QSize(columns + 80, 0));
    }
    // Never smaller than its content, never larger than the screen.
    size = size.expandedTo(minimumSizeHint());
    // Applied after the minimum, so on a small screen the screen's limit wins.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize());
    resize(size);
}

void ConfigWindow::selectRow(int row)
{
    // A row outside the list gives no item, and the selection stays as it was.
    if (QTreeWidgetItem* item = devices_->topLevelItem(row))
        devices_->setCurrentItem(item);
}

// Gives -1 when no item is current. Callers must test for that before indexing rows_.
int ConfigWindow::selectedRow() const
{
    QTreeWidgetItem* item = devices_->currentItem();
    return item ? devices_->indexOfTopLevelItem(item) : -1;
}

void ConfigWindow::addDevice()
{
    // Keyed by port, so the dialog can leave out taken ports and compare names. It comes from the
    // rows last loaded.
    QMap<QString, QString> names;
    for (const DeviceRow& row : rows_)
        names.insert(row.port, row.name);
    // The empty port tells the dialog that the device is new.
    services_.openDevice(this, QString(), names);
    refreshDevices();
}

void ConfigWindow::editDevice()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    QMap<QString, QString> names;
    for (const DeviceRow& r : rows_)
        names.insert(r.port, r.name);
    services_.openDevice(this, rows_[row].port, names);
    refreshDevices();
}

void ConfigWindow::removeDevice()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A copy, so the device removed is the one the question named.
    const DeviceRow device = rows_[row];
    if (services_.boxes.show(this, ui::BoxIcon::Question, removeQuestionTitle(device),
                             QStringLiteral("Are you sure you want to remove this device?"), ui::BoxButtons::YesNoDefaultNo) !=
        ui::BoxAnswer::Yes)
        return;
    // The qualified name is needed: unqualified, it would find this member function, which takes
    // no arguments. A returned text means failure, and the list is reloaded in either case to show
    // what is stored.
    if (const auto failed = modemconfig::removeDevice(device.port, services_.writer))
        showFailure(*failed);
    refreshDevices();
}

void ConfigWindow::switchSelected(bool on)
{
    const int row = selectedRow();
    if (row < 0)
        return;
    if (const auto failed = setDeviceEnabled(rows_[row].port, on, services_.writer))
        showFailure(*failed);
    refreshDevices();
}

QMenu* ConfigWindow::preparedDeviceMenu()
{
    const int row = selectedRow();
    const bool any = row >= 0;
    // Just "N" counts as switched off. Such a row offers Enable; a row with another text offers
    // Disable; with no row selected the three entries are disabled.
    const bool off = any && rows_[row].enabled == QLatin1String("N");
    edit_->setEnabled(any);
    enable_->setEnabled(any && off);
    disable_->setEnabled(any && !off);
    return deviceMenu_;
}

void ConfigWindow::query()
{
    if (!services_.discoveryAllowed)
        return;
    if (!services_.discovery) {
        services_.boxes.show(this, ui::BoxIcon::Information, QStringLiteral("Query Devices"),
                             QStringLiteral("Device discovery is not available in this version."));
        return;
    }
    // Disabled during the run so that a click handled meanwhile cannot start a second one.
    query_->setEnabled(false);
    try {
        // If run() throws, the assignment does not happen and found_ keeps the result of the
        // previous run. The catch below enables the button again and passes the exception on to
        // guarded().
        found_ = services_.discovery->run(this, discoveryChoices());
    } catch (...) {
        query_->setEnabled(true);
        throw;
    }
    query_->setEnabled(true);
}

void ConfigWindow::defaults()
{
    // A fresh GlobalForm holds the defaults. The four automatic line settings are carried over,
    // while dsrCheck, which has no widget either, goes back to its default. Nothing is stored
    // until OK.
    GlobalForm reset;
    reset.autoBaudRate = carried_.autoBaudRate;
    reset.autoParity = carried_.autoParity;
    reset.autoDataBits = carried_.autoDataBits;
    reset.autoStopBits = carried_.autoStopBits;
    setForm(reset);
}

bool ConfigWindow::confirm()
{
    // A number typed outside the range is refused, not replaced by another
    // the operator did not choose; one left alone is written as it was.
    const std::pair<QLineEdit*, NumberRange> numbers[] = {
        {timeOut_, kTimeOutRange}, {retries_, kRetriesRange}, {stateCheck_, kStateCheckRange}};
    // Stops at the first refused number, in the order of the array, and selects its text for
    // retyping. Nothing has been written by then.
    for (const auto& [box, range] : numbers) {
        if (box->isModified() && !numberTaken(box->text(), range)) {
            services_.boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("Invalid entry"), numberRefusal(range));
            box->setFocus();
            box->selectAll();
            return false;
        }
    }
    // A returned text means the save failed; the window stays open with the entries still in it.
    if (const auto failed = saveGlobalForm(form(), services_.writer)) {
        services_.boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot save data"), *failed);
        return false;
    }
    accept();
    return true;
}

// For failures that the store functions return as text; those that are thrown go through
// guarded().
void ConfigWindow::showFailure(const QString& text)
{
    services_.boxes.show(this, ui::BoxIcon::Critical, QStringLiteral("Cannot save data"), text);
}

bool ConfigWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == devices_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Key_Enter is the key on the number pad. Returning true consumes the key, so neither the
        // list nor the dialog acts on it as well, even when no row is selected.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            guarded([this] { editDevice(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tessel::modemconfig
