/*
 * Asks the phone library about the phone of the stored settings and shows the answer in a small
 * window. installedPhone() turns settings and answer into a PhoneReport, which the constructor
 * only displays: it asks nothing itself, so the window shows the state at the time of the report.
 * phoneComplaint() takes the same path through storedSettings() and askPhone() but returns just a
 * complaint. Both hold up their caller while the phone is asked, with the library's call time-out
 * set to 15 seconds.
 */
#include "transportui/adaptorinfodialog.h"

#include "common/data/datahandler.h"
#include "linkwell/settings/phonesettings.h"
#include "platform/phoneadaptor/gammubackend.h"
#include "ui/windowplacement.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::transportui {

namespace {

// How long the window waits for the phone's answer.
constexpr int kAskPhoneMs = 15000;

} // namespace

namespace {

linkwell::settings::PhoneAdaptorSettings storedSettings()
{
    linkwell::settings::PhoneAdaptorSettings settings;
    try {
        DataHandler data;
        settings.Load(data);
    } catch (const std::exception&) {
        // Settings that cannot be read are none: their check says which is missing.
    }
    return settings;
}

// The library's answer about the phone of SETTINGS. The back-end goes at
// once; one whose call is still inside the library ends by itself later.
phoneadaptor::GammuBackend::Description askPhone(const linkwell::settings::PhoneAdaptorSettings& settings)
{
    phoneadaptor::PhoneLibrarySettings library = settings.LibrarySettings();
    // Changes the local copy only; the caller's settings keep what was stored.
    library.callTimeoutMs = kAskPhoneMs;
    return phoneadaptor::GammuBackend::create(library)->describe();
}

} // namespace

PhoneReport AdaptorInfoDialog::installedPhone()
{
    const linkwell::settings::PhoneAdaptorSettings settings = storedSettings();
    const QString problem = settings.Problem();
    // Incomplete settings end here, before the library is called. The report then has a heading
    // but no phone, and the list stays empty.
    if (!problem.isEmpty())
        return {QStringLiteral("No phone is set up for the phone adaptor. ") + problem, {}};
    // With Connection empty and Device "COM3" this reads "at on COM3".
    const QString connection =
        (settings.Connection.isEmpty() ? QStringLiteral("at") : settings.Connection) + QStringLiteral(" on ") +
        settings.Device;
    const phoneadaptor::GammuBackend::Description found = askPhone(settings);
    if (found.error.isEmpty()) {
        // Trimming drops the joining blank when one part is missing: no maker and model "X1" gives
        // "X1", not " X1".
        QString model = (found.maker + QLatin1Char(' ') + found.model).trimmed();
        if (!found.imei.isEmpty())
            model += QStringLiteral(" (IMEI %1)").arg(found.imei);
        return {QStringLiteral("The phone library (libGammu) reports this phone:"), {{model, connection}}};
    }
    // The library named no phone, so the row shows the configured model, or says that the library
    // is to find it.
    const QString configured =
        settings.Model.isEmpty() ? QStringLiteral("Found by the library when it connects") : settings.Model;
    const QString refusal = settings.RefusalText(found.refused);
    // The refusal text belongs to the second branch alone, since "+" binds tighter than "?:". A
    // busy phone gets the first heading without any addition.
    const QString heading =
        found.busy ? QStringLiteral("The SMS transport service is using the phone; its settings:")
                   : QStringLiteral("The phone library (libGammu) has no answer from the phone (%1); its settings:")
                             .arg(found.error) +
                         (refusal.isEmpty() ? QString() : QLatin1Char(' ') + refusal);
    return {heading, {{configured, connection}}};
}

QString AdaptorInfoDialog::phoneComplaint()
{
    const linkwell::settings::PhoneAdaptorSettings settings = storedSettings();
    if (!settings.Problem().isEmpty())
        return QString();
    const phoneadaptor::GammuBackend::Description found = askPhone(settings);
    // A busy phone also comes with an error text, so it has to be let off here or it would be
    // reported as a fault.
    if (found.error.isEmpty() || found.busy)
        return QString();
    const QString refusal = settings.RefusalText(found.refused);
    return QStringLiteral("The phone library (libGammu) has no answer from the phone (%1).").arg(found.error) +
           (refusal.isEmpty() ? QString() : QLatin1Char(' ') + refusal);
}

AdaptorInfoDialog::AdaptorInfoDialog(const PhoneReport& report, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmConfig_NCM"));
    setWindowTitle(QStringLiteral("Handlink Library Connector"));
    auto* layout = new QVBoxLayout(this);
    support_ = new QLabel(report.heading, this);
    support_->setObjectName(QStringLiteral("lblSupport"));
    support_->setWordWrap(true);
    layout->addWidget(support_);
    devices_ = new QTreeWidget(this);
    devices_->setObjectName(QStringLiteral("lstDevices"));
    devices_->setToolTip(QStringLiteral("The phone that the phone library drives"));
    devices_->setRootIsDecorated(false);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    devices_->setHeaderLabels({QStringLiteral("Phone Model"), QStringLiteral("Connection Method")});
    for (const auto& [model, connection] : report.phones)
        new QTreeWidgetItem(devices_, {model, connection});
    // Lets eventFilter() see the list's key presses before the list does.
    devices_->installEventFilter(this);
    layout->addWidget(devices_, 1);
    auto* useConMan = new QLabel(
        QStringLiteral("Set the phone up in the transport service's settings (configuration row Linkwell: "
                       "Hlnk_Backend, Hlnk_Device, Hlnk_Connection, Hlnk_Model); the README shows an example."),
        this);
    useConMan->setObjectName(QStringLiteral("lblUseConMan"));
    useConMan->setWordWrap(true);
    layout->addWidget(useConMan);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);
    resize(420, 320);
}

bool AdaptorInfoDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Escape closes the dialog from the list only.
    if (watched == devices_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The key ends here. Handed on, it could travel up from the list to keyPressEvent(), which
        // swallows Escape, and the dialog would stay open.
        reject();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void AdaptorInfoDialog::keyPressEvent(QKeyEvent* event)
{
    // There is no Cancel: Escape elsewhere does nothing.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Escape, so the key must not be passed
        // on to it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void AdaptorInfoDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // At least 1400 twips, and as wide as the model the library names.
    int widest = 0;
    for (int i = 0; i < devices_->topLevelItemCount(); ++i)
        widest = qMax(widest, devices_->fontMetrics().horizontalAdvance(devices_->topLevelItem(i)->text(0)));
    // A widest model name of 200 pixels asks for 216, which counts when the 1400 twips come to
    // less.
    const int first = qMax(ui::toPixels(1400), widest + 16);
    devices_->setColumnWidth(0, first);
    // The second column takes what the first leaves. qAbs keeps the width from going negative when
    // the first is wider than the view: 200 less 216 gives 16.
    devices_->setColumnWidth(1, qAbs(devices_->viewport()->width() - first));
}

} // namespace tessel::transportui
