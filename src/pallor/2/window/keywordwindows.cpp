/*
 * Two dialogs maintain the keyword exception list: one shows the stored entries, the other adds or
 * edits a single entry. The list window fills its tree from KeywordSettings and reads everything
 * again after each editor run and each completed removal, so the rows come from storage and are
 * not patched by hand. A row's hidden link to storage is its ConfID text, which passes to the
 * editor or to Remove. Storing goes through a DataHandler opened for that one operation. A
 * ComError while storing is shown and then closes the dialog concerned, whereas a failed Load
 * leaves the list window open.
 */
#include "pallor/2/window/keywordwindows.h"

#include "common/data/datahandler.h"
#include "pallor/2/keywordsettings.h"
#include "pallor/window/dialogparts.h"
#include "platform/com/comerror.h"
#include "ui/messageboxes.h"
#include "ui/windowplacement.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::pallor2 {

using pallor::makeButton;

// An empty editedConfID means a new entry. The fields start blank in both cases: a caller that
// edits fills them through content() and sendReport() before running the dialog.
KeywordEditorDialog::KeywordEditorDialog(ui::MessageBoxes& boxes, const QString& editedConfID, QWidget* parent)
    : QDialog(parent), boxes_(boxes), editedConfID_(editedConfID)
{
    setObjectName(QStringLiteral("frmContent"));
    setWindowTitle((editedConfID.isEmpty() ? QStringLiteral("Add ") : QStringLiteral("Edit ")) +
                   QStringLiteral("Content Exception"));
    auto* frame = new QGroupBox(QStringLiteral("Content"), this);
    txtContent_ = new QLineEdit(frame);
    txtContent_->setObjectName(QStringLiteral("txtContent"));
    txtContent_->setToolTip(QStringLiteral("Exception keyword or phrase"));
    chkSendNDR_ = new QCheckBox(QStringLiteral("&Send Non-Delivery Report"), frame);
    chkSendNDR_->setObjectName(QStringLiteral("chkSendNDR"));
    chkSendNDR_->setToolTip(QStringLiteral("Send a Non-Delivery Report (via e-mail) to the originator"));
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(new QLabel(QStringLiteral("Keyword or Phrase:"), frame));
    frameLayout->addWidget(txtContent_);
    frameLayout->addWidget(chkSendNDR_);

    // OK runs ClickOK, which calls accept() itself once the entry has been taken, so a refusal can
    // keep the dialog open.
    QDialogButtonBox* buttons = pallor::makeOkCancel(this, [this] { ClickOK(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addWidget(buttons);
}

void KeywordEditorDialog::ClickOK()
{
    try {
        DataHandler handler;
        KeywordEditor editor(handler, editedConfID_);
        editor.keyword = txtContent_->text();
        editor.sendReport = chkSendNDR_->isChecked();
        // A refusal is an answer about the input, not a failure: returning before accept() keeps
        // the typed text for correction.
        if (const std::optional<pallor::Refusal> refusal = editor.Accept()) {
            pallor::showRefusal(boxes_, txtContent_, refusal->title, refusal->text);
            return;
        }
        accept();
    } catch (const ComError& failure) {
        pallor::showNonFatalError(boxes_, this, failure);
        // After a failure the dialog closes and the typed text is lost. The list window ignores
        // the result and reloads either way.
        reject();
    }
}

// The widgets must exist before the LoadKeywordList call at the end, which uses both the tree and
// the Remove button.
KeywordListWindow::KeywordListWindow(ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes), runEditor_([](KeywordEditorDialog& editor) { return editor.exec(); })
{
    setObjectName(QStringLiteral("frmConfOut"));
    setWindowTitle(QStringLiteral("E-mail Exception Control List Configuration"));

    auto* frame = new QGroupBox(QStringLiteral("Exception List"), this);
    // The column order is a contract: LoadKeywordList writes keyword, report text and ConfID as
    // columns 0, 1 and 2, and EditSelected and RemoveSelected read them back by those numbers.
    lstContent_ = pallor::makeReportList(
        "lstContent", QStringLiteral("Content exception list"),
        {QStringLiteral("Keyword or Phrase"), QStringLiteral("Send NDR"), QStringLiteral("ConfID")}, 2, frame);
    lstContent_->setColumnWidth(0, ui::toPixels(4150));
    lstContent_->setColumnWidth(1, ui::toPixels(1000));
    pallor::editOnEnterKey(lstContent_, [this] { EditSelected(); });
    connect(lstContent_, &QTreeWidget::itemDoubleClicked, this, [this] { EditSelected(); });
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(lstContent_);

    QPushButton* add = makeButton(QStringLiteral("&Add..."), "cmdAddKeyword", this);
    cmdRemove_ = makeButton(QStringLiteral("&Remove"), "cmdRemoveKeyword", this);
    QPushButton* ok = makeButton(QStringLiteral("&OK"), "cmdOK", this);
    QPushButton* cancel = makeButton(QStringLiteral("&Cancel"), "cmdCancel", this);
    connect(add, &QPushButton::clicked, this, &KeywordListWindow::AddKeyword);
    connect(cmdRemove_, &QPushButton::clicked, this, &KeywordListWindow::RemoveSelected);
    pallor::removeOnDeleteKey(lstContent_, cmdRemove_, [this] { RemoveSelected(); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* side = new QVBoxLayout;
    side->addWidget(add);
    side->addWidget(cmdRemove_);
    side->addStretch();
    side->addWidget(ok);
    side->addWidget(cancel);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(side);
    resize(ui::toPixels(7800), ui::toPixels(4200));

    LoadKeywordList();
}

void KeywordListWindow::LoadKeywordList()
{
    DataHandler handler;
    KeywordSettings settings(handler);
    try {
        settings.Load();
    } catch (const ComError& failure) {
        // What was read so far stays; so does the Remove button's state.
        pallor::showLoadError(boxes_, this, failure);
        return;
    }
    // Clearing waits until Load has succeeded. It deletes the items, so a QTreeWidgetItem pointer
    // taken before a reload must not be used after it.
    lstContent_->clear();
    for (const KeywordLine& line : settings.lines())
        new QTreeWidgetItem(lstContent_, {line.keyword, line.sendReport, line.confID});
    // The earlier selection is not restored: after editing the fifth row, the first one is current
    // again.
    if (lstContent_->topLevelItemCount() > 0)
        lstContent_->setCurrentItem(lstContent_->topLevelItem(0));
    cmdRemove_->setEnabled(settings.canRemove());
}

void KeywordListWindow::AddKeyword()
{
    KeywordEditorDialog editor(boxes_, QString(), this);
    runEditor_(editor);
    LoadKeywordList();
}

// The editor is filled from the row's texts, not from a fresh read, so it starts with what the
// last load showed. Without a current row nothing happens.
void KeywordListWindow::EditSelected()
{
    QTreeWidgetItem* item = lstContent_->currentItem();
    if (!item)
        return;
    KeywordEditorDialog editor(boxes_, item->text(2), this);
    editor.content()->setText(item->text(0));
    // The comparison is exact: "Yes" ticks the box, "No" clears it, and other text such as "yes"
    // leaves it in its initial unticked state.
    if (item->text(1) == QLatin1String("Yes"))
        editor.sendReport()->setChecked(true);
    else if (item->text(1) == QLatin1String("No"))
        editor.sendReport()->setChecked(false);
    runEditor_(editor);
    LoadKeywordList();
}

// Unlike EditSelected, a call without a current row is reported as error 91 and closes the window.
void KeywordListWindow::RemoveSelected()
{
    QTreeWidgetItem* item = lstContent_->currentItem();
    if (!item) {
        pallor::showNonFatalError(boxes_, this, ComError(91, QStringLiteral("Email ECL"), QStringLiteral("No keyword is selected")));
        reject();
        return;
    }
    const KeywordLine line{item->text(0), item->text(1), item->text(2)};
    // An answer other than Yes returns before a DataHandler is opened, so neither the table nor
    // the list changes.
    if (boxes_.show(this, ui::BoxIcon::Question, KeywordSettings::RemovalTitle(line),
                    QStringLiteral("Are you sure you want to remove this entry?"), ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return;
    try {
        DataHandler handler;
        // Only the ConfID is passed on, so the keyword text plays no part in choosing the entry to
        // remove.
        KeywordSettings(handler).Remove(line.confID);
    } catch (const ComError& failure) {
        pallor::showNonFatalError(boxes_, this, failure);
        reject();
        return;
    }
    LoadKeywordList();
}

} // namespace tessel::pallor2
