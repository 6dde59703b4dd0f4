/*
 * Loads, checks and stores the mail gateway's file queue settings and runs the dialog that edits
 * them. The dialog's constructor builds the controls and fills them from a FileQueueOptions it has
 * just loaded; checkAndSave() gathers the controls into a second one, validates it and saves it if
 * nothing is refused. Neither object outlives its function, so while the dialog is open the
 * controls hold the edits. Loading and saving must use the same key, the one MailGatewaySettings
 * names, and the same value names.
 */
#include "manager/installsettings/filequeueoptions.h"

#include "manager/installsettings/mailgatewaysettings.h"
#include "platform/home/installhome.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tessel::installsettings {

// Plain text joining: a queueDir() of /srv/q gives /srv/q/GWQ/.
QString FileQueueOptions::defaultPath() { return home::queueDir() + QStringLiteral("/GWQ/"); }

void FileQueueOptions::load()
{
    const SettingsKey key(MailGatewaySettings::keyName());
    // The fallback is worked out here and not in the struct, so queuePath is empty in an object
    // that has not been loaded.
    queuePath = key.read(QStringLiteral("QueuePath"), defaultPath());
    // The member's present value serves as the fallback, so a fresh object keeps its "1" when
    // nothing is stored.
    checkInterval = key.read(QStringLiteral("FileQChkInterval"), checkInterval);
    // The dialog uses the result as an index into its three buttons without a check of its own, so
    // it has to stay within 0 to 2. A stored "2" selects CR.
    lineTermination = choiceOf(key.read(QStringLiteral("LineTermination"), QStringLiteral("0")), 3, 0);
}

Check FileQueueOptions::validate() const
{
    // The focus stays where it is: the refusal names no field.
    if (queuePath.isEmpty())
        return Refusal{QStringLiteral("Incomplete entry"), QStringLiteral("Please enter a valid file queue path"), QString()};
    // An empty path is the one ground for refusal; whether the folder exists is not tested, nor is
    // the interval, whose correction hangs on its box in the dialog.
    return std::nullopt;
}

void FileQueueOptions::save() const
{
    const SettingsKey key(MailGatewaySettings::keyName());
    key.write(QStringLiteral("QueuePath"), queuePath);
    key.write(QStringLiteral("FileQChkInterval"), checkInterval);
    key.write(QStringLiteral("LineTermination"), QString::number(lineTermination));
}

// Static, with text in and text out, so that the dialog can hand it to correctOnLeaving() as a
// plain function without an options object.
QString FileQueueOptions::correctCheckInterval(const QString& text)
{
    return correctNumber(text, {1, 60, QStringLiteral("60"), QStringLiteral("1"), QStringLiteral("5")});
}

FileQueueDialog::FileQueueDialog(ui::MessageBoxes& boxes, QWidget* parent, ui::FolderPicker pickFolder)
    : SettingsDialog(QStringLiteral("frmConfGWFileQ"), QStringLiteral("File Queue Handler Connector Properties"), boxes,
                     parent),
      pickFolder_(std::move(pickFolder))
{
    // Said first: what is set here changes nothing in this installation.
    auto* unread = new QLabel(QStringLiteral("The Portway service of this installation keeps no file queue: no "
                                             "program reads these settings, whatever is set here."),
                              this);
    unread->setObjectName(QStringLiteral("lblNoFileQueue"));
    unread->setWordWrap(true);
    unread->setStyleSheet(QStringLiteral("color: #8a4b00"));
    body()->addWidget(unread);
    // Null until frame() points it at the new group's layout; the rows below can be added after
    // that call and not before.
    QGridLayout* grid = nullptr;
    QGroupBox* settings = frame(QStringLiteral("fraSMSGlobal"), QStringLiteral("Settings"), grid);
    path_ = textBox(grid, 0, QStringLiteral("txtQueuePath"), QStringLiteral("File Queue Path:"),
                    QStringLiteral("Directory used for file based transactions"), settings);
    auto* browseButton = new QPushButton(QStringLiteral("&Browse..."), settings);
    browseButton->setObjectName(QStringLiteral("cmdBrowse"));
    browseButton->setToolTip(QStringLiteral("Choose the file queue folder"));
    grid->addWidget(browseButton, 0, 2);
    connect(browseButton, &QPushButton::clicked, this, &FileQueueDialog::browse);
    interval_ = textBox(grid, 1, QStringLiteral("txtFileQChkInterval"), QStringLiteral("File Check Interval:"),
                        QStringLiteral("Frequency in which the service checks for inbound files"), settings);
    grid->addWidget(new QLabel(QStringLiteral("Minute(s)"), settings), 1, 2);
    auto* endings = new QGroupBox(QStringLiteral(" Line Termination "), settings);
    auto* endingsGrid = new QGridLayout(endings);
    // The order of the captions is the stored number: 0 CR/LF, 1 LF, 2 CR. Moving an entry would
    // change the meaning of values already saved.
    optionButtons(endingsGrid, QStringLiteral("optLineTerm"),
                  {{"Carriage &Return/Line Feed", "CR/LF Termination - (MS-DOS/Windows text file format)"},
                   {"&Line Feed", "LF Termination - (Unix text file format)"},
                   {"C&arriage Return", "CR Termination - (Other OS text file format)"}},
                  ending_, true);
    grid->addWidget(endings, 2, 0, 1, 3);
    body()->addWidget(settings);
    correctOnLeaving(interval_, &FileQueueOptions::correctCheckInterval);

    FileQueueOptions s;
    s.load();
    path_->setText(s.queuePath);
    interval_->setText(s.checkInterval);
    ending_[s.lineTermination]->setChecked(true);
    // No restart makes anything read them: no note that says one would.
    note()->hide();
}

void FileQueueDialog::browse()
{
    // The present path goes along as the picker's starting value; an empty answer leaves the box
    // as it was.
    const QString chosen = pickFolder_(this, QStringLiteral("Select the file queue folder..."), path_->text());
    if (!chosen.isEmpty())
        path_->setText(ui::withSeparator(chosen));
}

Check FileQueueDialog::checkAndSave()
{
    FileQueueOptions s;
    s.queuePath = path_->text();
    s.checkInterval = interval_->text();
    // With no button checked, lineTermination keeps its initial 0, CR/LF.
    for (int i = 0; i < 3; ++i)
        if (ending_[i]->isChecked())
            s.lineTermination = i;
    if (Check refusal = s.validate())
        return refusal;
    s.save();
    return std::nullopt;
}

} // namespace tessel::installsettings
