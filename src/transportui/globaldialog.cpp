/*
 * Edits the transport service's global settings: the constructor builds the fields and fills them
 * from settings_, and save() checks them, copies them back and stores them. The field checks come
 * first and settings_.Validate() second, and nothing is written until both have passed. The
 * polling interval takes a path of its own on loading, from the raw stored text through
 * pollingInEffect(). Loading and saving each open their own DataHandler and RegLib, so neither is
 * held while the dialog waits for the operator.
 */
#include "transportui/globaldialog.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "linkwell/settings/settingsfields.h"
#include "ui/messageboxes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tessel::transportui {

using linkwell::settings::GlobalSettings;

namespace {

// The parent owns the button and also matters for its behaviour: in Qt, radio buttons under the
// same parent exclude each other by default.
QRadioButton* option(QWidget* parent, const char* name, const QString& caption, const QString& tip)
{
    auto* button = new QRadioButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    return button;
}

} // namespace

// Both limits are included: "15" and "60" are kept, while "10", "90" and text that is no number
// give "45".
QString pollingInEffect(const QString& stored)
{
    const std::optional<qint64> seconds = linkwell::settings::WholeNumber(stored);
    return seconds && *seconds >= 15 && *seconds <= 60 ? QString::number(*seconds) : QStringLiteral("45");
}

GlobalSettingsDialog::GlobalSettingsDialog(ui::MessageBoxes& boxes, QWidget* parent, FolderPicker pickFolder)
    : SettingsDialog(QStringLiteral("frmConfLinkwellGlob"), QStringLiteral("Linkwell Global Settings"), boxes, parent),
      pickFolder_(std::move(pickFolder))
{
    QGroupBox* group = addGroup(QStringLiteral("Settings"));
    pollingOut_ = addField(group, "txtPollingOut", QStringLiteral("Polling Interval:"),
                           QStringLiteral("Frequency in which the service checks its outbound queue"),
                           QStringLiteral("Seconds"));
    queuePath_ = addField(group, "txtQueuePath", QStringLiteral("File Queue Path:"),
                          QStringLiteral("Directory in which incoming messages will be stored if a database failure "
                                         "occurs. Note: Do not use relative paths."));
    connect(addBrowseButton(queuePath_, "cmdBrowseQueue"), &QPushButton::clicked, this,
            &GlobalSettingsDialog::browseQueue);
    fileCheck_ = addField(group, "txtFileQChkInterval", QStringLiteral("File Check Interval:"),
                          QStringLiteral("Frequency in which the service checks for incoming file based transactions"),
                          QStringLiteral("Minutes"));
    seqNums_ = addCheck(group, "chkIncludeSeqNums", QStringLiteral("&Include sequence numbers for reply path routing"),
                        QStringLiteral("Include 3 digit number in SMS message to enable SMS replies"));
    segCache_ = addCheck(group, "chkDisableSegCache",
                         QStringLiteral("&Disable segment caching for inbound concatenated messages"),
                         QStringLiteral("Disables segment caching. Only applicable to the Modx Driver and PDU mode"));

    // Two separate option pairs, each in a frame of its own so one of each is selected.
    auto* conversion = new QWidget(group);
    auto* conversionLayout = new QGridLayout(conversion);
    conversionLayout->setContentsMargins(0, 0, 0, 0);
    convert_ = option(conversion, "optConvertCRLFs0", QStringLiteral("Con&vert CRLFs to:"),
                      QStringLiteral("Convert CRLFs to Carriage Return or Line Feed characters"));
    spaceSaver_ = option(conversion, "optConvertCRLFs1", QStringLiteral("Use SP&ACESAVER compression"),
                         QStringLiteral("Use SPACESAVER compression across the entire SMS message"));
    auto* target = new QWidget(conversion);
    auto* targetLayout = new QVBoxLayout(target);
    targetLayout->setContentsMargins(0, 0, 0, 0);
    lineFeed_ = option(target, "optCnvtCRLFTo0", QStringLiteral("&Line Feed"), QStringLiteral("Convert CRLFs to Line Feeds"));
    carriageReturn_ = option(target, "optCnvtCRLFTo1", QStringLiteral("Carriage &Return"),
                             QStringLiteral("Convert CRLFs to Carriage Returns"));
    targetLayout->addWidget(lineFeed_);
    targetLayout->addWidget(carriageReturn_);
    conversionLayout->addWidget(convert_, 0, 0);
    // Spans rows 0 and 1 beside the conversion option, which is why the SPACESAVER option goes to
    // row 2.
    conversionLayout->addWidget(target, 0, 1, 2, 1);
    conversionLayout->addWidget(spaceSaver_, 2, 0);
    // The groups are owned by the dialog and name the pairs outright, so checking one button
    // unchecks its partner and leaves the other pair alone.
    auto* modes = new QButtonGroup(this);
    modes->addButton(convert_);
    modes->addButton(spaceSaver_);
    auto* targets = new QButtonGroup(this);
    targets->addButton(lineFeed_);
    targets->addButton(carriageReturn_);
    // The cast is not checked at run time: it holds only while addGroup() gives its groups a
    // QGridLayout.
    auto* grid = static_cast<QGridLayout*>(group->layout());
    // rowCount() is the first row below the fields and checks added so far, so this has to come
    // after them.
    grid->addWidget(conversion, grid->rowCount(), 0, 1, 3);
    // Watching convert_ is enough: the two modes exclude each other, so choosing SPACESAVER
    // unchecks it and sends the signal too.
    connect(convert_, &QRadioButton::toggled, this, &GlobalSettingsDialog::applyOptionRule);

    QString storedPolling;
    {
        DataHandler data;
        RegLib registry;
        settings_.Load(data, registry);
        // Read apart from Load(), with an empty default, so that pollingInEffect() judges the
        // stored text itself.
        storedPolling = data.ReadConfItem(linkwell::settings::kCategory, QStringLiteral("G_PollingOut"), QString());
    }
    // The service polls at 45 seconds when nothing usable is stored: shown
    // so, rather than a default it does not use.
    pollingOut_->setText(pollingInEffect(storedPolling));
    // Kept apart from settings_, which save() overwrites, so that refuseQueuePath() can still tell
    // an untouched path from an edited one after a refused attempt.
    loadedQueuePath_ = settings_.QueuePath;
    queuePath_->setText(settings_.QueuePath);
    showWholePath(queuePath_);
    seqNums_->setChecked(settings_.IncludeSeqNums);
    segCache_->setChecked(settings_.DisableSegCache);
    fileCheck_->setText(settings_.FileQChkInterval);
    (settings_.ConvertCRLFs == GlobalSettings::SpaceSaver ? spaceSaver_ : convert_)->setChecked(true);
    (settings_.CnvtCRLFTo == GlobalSettings::CarriageReturn ? carriageReturn_ : lineFeed_)->setChecked(true);
    // toggled() is sent only when the state changes. With SPACESAVER stored, convert_ was never
    // checked and sends nothing, so the rule has to be applied once by hand.
    applyOptionRule();
    setNote(linkwell::settings::RestartNote());
}

void GlobalSettingsDialog::browseQueue()
{
    // An empty answer means no folder was chosen, and the field keeps its text. A chosen one is
    // checked in save() like a typed one.
    const QString chosen = pickFolder_(this, QStringLiteral("Select the file queue folder..."), queuePath_->text());
    if (chosen.isEmpty())
        return;
    queuePath_->setText(ui::withSeparator(chosen));
    showWholePath(queuePath_);
}

void GlobalSettingsDialog::applyOptionRule()
{
    // No line-break character to choose while the whole text is compressed.
    const bool enabled = convert_->isChecked();
    // Disabling does not uncheck: the earlier choice is still stored by save() and is there again
    // when conversion is switched back on.
    lineFeed_->setEnabled(enabled);
    carriageReturn_->setEnabled(enabled);
}

// True means refused, with the message already shown; this is the reverse of save(), where false
// stops the closing.
bool GlobalSettingsDialog::refuseQueuePath()
{
    // The service writes its file queue there when the database fails: a
    // folder typed wrong would lose those messages. A stored path left
    // alone is kept; a blank one is Validate's.
    const QString path = queuePath_->text().trimmed();
    // The comparison takes the text untrimmed, so even a blank added to the stored path counts as
    // an edit and has the folder checked.
    if (path.isEmpty() || queuePath_->text() == loadedQueuePath_)
        return false;
    // Comes before isDir(), which would look up a relative path from this program's working
    // directory and could find a folder there that means nothing to the service.
    if (!QDir::isAbsolutePath(path)) {
        refuse(queuePath_, QStringLiteral("Invalid entry"),
               QStringLiteral("The File Queue Path must be a whole path from the root (/), not %1.").arg(path));
        return true;
    }
    // A symbolic link to a folder passes as well, since isDir() follows it.
    if (QFileInfo(path).isDir())
        return false;
    refuse(queuePath_, QStringLiteral("Invalid entry"),
           QStringLiteral("The File Queue Path %1 is not a folder of this machine. Please enter an existing folder, "
                          "or choose one with Browse.")
               .arg(path));
    return true;
}

// The chain stops at the first refusal, so the operator gets one message at a time, the two
// numbers before the folder.
bool GlobalSettingsDialog::save()
{
    // Refused outside what the service takes, never replaced by another
    // number; a stored value left alone is kept.
    if (refuseNumber(pollingOut_, 15, 60, QStringLiteral("The Polling Interval (seconds)"))
        || refuseNumber(fileCheck_, 1, 60, QStringLiteral("The File Check Interval (minutes)")) || refuseQueuePath())
        return false;
    // From here on settings_ holds the entered values even if Validate() refuses them; the next
    // attempt overwrites them.
    settings_.PollingOut = pollingOut_->text();
    settings_.QueuePath = queuePath_->text();
    settings_.IncludeSeqNums = seqNums_->isChecked();
    settings_.DisableSegCache = segCache_->isChecked();
    settings_.FileQChkInterval = fileCheck_->text();
    settings_.ConvertCRLFs = spaceSaver_->isChecked() ? GlobalSettings::SpaceSaver : GlobalSettings::ConvertCrLf;
    settings_.CnvtCRLFTo = carriageReturn_->isChecked() ? GlobalSettings::CarriageReturn : GlobalSettings::LineFeed;
    if (const QString problem = settings_.Validate(); !problem.isEmpty()) {
        boxes().show(this, ui::BoxIcon::Critical, QStringLiteral("Incomplete entry"), problem);
        return false;
    }
    DataHandler data;
    RegLib registry;
    settings_.Save(data, registry);
    // Save() runs through without a result being looked at; failures() names what could not be
    // written, and the report on it decides whether save() succeeds.
    return reportFailedWrites(settings_.failures());
}

} // namespace tessel::transportui
