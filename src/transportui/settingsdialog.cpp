/*
 * Builds the frame the settings dialogs share and checks what was typed before anything is saved.
 * A correction registered through onLeave is held twice: by an event filter for the moment the
 * focus leaves the field, and in a list that pressOK works through before it calls save(). The
 * refuse functions report a problem and give true, so a save() can stop there and return false to
 * keep the dialog open.
 */
#include "transportui/settingsdialog.h"

#include "common/crypto/cryptofunctions.h"
#include "ui/dialogkeys.h"
#include "ui/messageboxes.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace tessel::transportui {

namespace {

// An http or https address with a host.
bool isWebAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
           && !url.host().isEmpty();
}

// Only text the operator changed is corrected.
void correctTyped(QLineEdit* field, const std::function<void()>& correct)
{
    // Typing sets the modified flag and setText() clears it. A correction that writes its result
    // with setText() when the focus leaves is therefore not run again at OK, unless the operator
    // edits the field once more.
    if (field->isModified())
        correct();
}

// Calls a correction when a field loses the focus, the moment the check runs.
class LeaveWatcher : public QObject {
public:
    // The field is the parent, so the watcher goes with it at the latest; the dialog's destructor
    // deletes it earlier.
    LeaveWatcher(QLineEdit* field, std::function<void()> correct)
        : QObject(field), field_(field), correct_(std::move(correct))
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the event before the field does, so the text is already corrected when
        // the field handles the loss of focus and emits editingFinished.
        if (event->type() == QEvent::FocusOut)
            correctTyped(field_, correct_);
        return QObject::eventFilter(watched, event);
    }

private:
    QLineEdit* field_;
    std::function<void()> correct_;
};

QGridLayout* gridOf(QGroupBox* group)
{
    // The unchecked cast relies on addGroup, which gives its groups a QGridLayout; a group with
    // another kind of layout must not be passed here.
    return static_cast<QGridLayout*>(group->layout());
}

} // namespace

// The groups a subclass adds later still appear above the note and the buttons, because they go
// into body_, which takes its place in the outer layout first. The message boxes are kept by
// reference and must outlive the dialog.
SettingsDialog::SettingsDialog(const QString& id, const QString& caption, ui::MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), boxes_(boxes)
{
    setObjectName(id);
    setWindowTitle(caption);
    auto* outer = new QVBoxLayout(this);
    body_ = new QVBoxLayout;
    outer->addLayout(body_);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("lblNote"));
    note_->setWordWrap(true);
    outer->addWidget(note_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &SettingsDialog::pressOK);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The buttons are made before the subclass's fields, which come first all the same.
    ui::settleDialogKeys(this);
}

void SettingsDialog::pressOK()
{
    // Enter presses OK without taking the focus from the field, so no FocusOut has run its
    // correction yet. This must come before save(), which would otherwise read the uncorrected
    // text.
    for (const Correction& correction : corrections_)
        correctTyped(correction.field, correction.correct);
    if (save())
        accept();
}

QGroupBox* SettingsDialog::addGroup(const QString& caption)
{
    auto* group = new QGroupBox(caption, this);
    // Constructing the layout with the group as parent installs it there, where gridOf finds it
    // again.
    new QGridLayout(group);
    body_->addWidget(group);
    return group;
}

QLineEdit* SettingsDialog::addField(QGroupBox* group, const char* name, const QString& label, const QString& tip,
                                    const QString& unit)
{
    QGridLayout* grid = gridOf(group);
    // An empty QGridLayout already counts one row, so the first field lands in row 1, the next in
    // row 2, and row 0 stays empty.
    const int row = grid->rowCount();
    auto* field = new QLineEdit(group);
    field->setObjectName(QLatin1String(name));
    field->setToolTip(tip);
    auto* caption = new QLabel(label, group);
    caption->setBuddy(field);
    grid->addWidget(caption, row, 0);
    // Without a unit the field spans columns 1 and 2; with one, the unit label takes column 2.
    // Column 3 stays free for addBrowseButton.
    grid->addWidget(field, row, 1, 1, unit.isEmpty() ? 2 : 1);
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit, group), row, 2);
    field->setMinimumWidth(220);
    return field;
}

QLineEdit* SettingsDialog::addPassword(QGroupBox* group, const char* name, const QString& label, const QString& tip)
{
    QLineEdit* field = addField(group, name, label, tip);
    field->setEchoMode(QLineEdit::Password);
    // 42 is the character code of "*".
    field->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    return field;
}

QCheckBox* SettingsDialog::addCheck(QGroupBox* group, const char* name, const QString& caption, const QString& tip)
{
    QGridLayout* grid = gridOf(group);
    auto* box = new QCheckBox(caption, group);
    box->setObjectName(QLatin1String(name));
    box->setToolTip(tip);
    grid->addWidget(box, grid->rowCount(), 0, 1, 3);
    return box;
}

void SettingsDialog::onLeave(QLineEdit* field, std::function<void()> correct)
{
    // The watcher gets a copy; the original is moved into the list afterwards, so these steps
    // cannot change places.
    auto* watcher = new LeaveWatcher(field, correct);
    field->installEventFilter(watcher);
    leaveWatchers_.append(watcher);
    corrections_.append({field, std::move(correct)});
}

SettingsDialog::~SettingsDialog()
{
    // The subclass's members are already destroyed here, while the fields live until the QWidget
    // destructor deletes the children. Deleting a watcher also removes its filter; one that went
    // with its field has left a null pointer, which delete ignores.
    for (const QPointer<QObject>& watcher : leaveWatchers_)
        delete watcher.data();
}

void SettingsDialog::setNote(const QString& text) { note_->setText(text); }

void SettingsDialog::showWholePath(QLineEdit* field)
{
    constexpr int kWidest = 560;
    // The 24 pixels are room beside the text. A path 300 pixels wide gives a minimum of 324, one
    // of 700 is held at 560, and one of 100 gets 220, the minimum addField sets.
    const int wanted = field->fontMetrics().horizontalAdvance(field->text()) + 24;
    field->setMinimumWidth(std::clamp(wanted, 220, kWidest));
    // With the cursor at the end, a path too long for the box would be scrolled to its last part.
    field->setCursorPosition(0);
}

QPushButton* SettingsDialog::addBrowseButton(QLineEdit* field, const char* name)
{
    auto* grid = static_cast<QGridLayout*>(field->parentWidget()->layout());
    auto* button = new QPushButton(QStringLiteral("&Browse..."), field->parentWidget());
    button->setObjectName(QLatin1String(name));
    int row = 0, column = 0, rows = 0, columns = 0;
    // The layout is asked for the field's row, so the button lines up with it even when more rows
    // were added since.
    grid->getItemPosition(grid->indexOf(field), &row, &column, &rows, &columns);
    grid->addWidget(button, row, 3);
    return button;
}

bool SettingsDialog::refuseBlank(QLineEdit* field, const QString& text)
{
    if (!field->text().trimmed().isEmpty())
        return false;
    refuse(field, QStringLiteral("Incomplete entry"), text);
    return true;
}

bool SettingsDialog::refuseNumber(QLineEdit* field, qint64 low, qint64 high, const QString& what)
{
    // A stored value left alone is stored as it was.
    if (!field->isModified())
        return false;
    bool ok = false;
    // Blank text, "1,000", "12a" and numbers too large for 64 bits all leave ok false and are
    // refused like a number out of range. The explicit base 10 reads "0995" as 995.
    const qint64 number = field->text().trimmed().toLongLong(&ok, 10);
    if (ok && number >= low && number <= high) {
        // Text that is already plain is left alone, since setText() would also clear the modified
        // flag and the undo history.
        if (field->text() != QString::number(number))
            field->setText(QString::number(number));
        return false;
    }
    refuse(field, QStringLiteral("Invalid entry"),
           QStringLiteral("%1 must be a whole number from %2 to %3.").arg(what).arg(low).arg(high));
    return true;
}

// Blank text passes, so a dialog that requires the address must call refuseBlank as well.
bool SettingsDialog::refuseServerUrl(QLineEdit* field)
{
    // The transport posts its messages over HTTP: another scheme never reaches the gateway.
    if (field->text().trimmed().isEmpty() || isWebAddress(field->text()))
        return false;
    refuse(field, QStringLiteral("Invalid entry"),
           QStringLiteral("The Server URL must be an http:// or https:// address of the carrier's XML gateway, "
                          "such as https://sms.example.com/post."));
    return true;
}

bool SettingsDialog::refusePassword(QLineEdit* field)
{
    // The text is passed untrimmed, since blanks can be part of a password. An empty answer means
    // it can be stored; otherwise the answer is the message to show.
    const QString unstorable = modCryptoFunctions::UnstorablePassword(field->text());
    if (unstorable.isEmpty())
        return false;
    refuse(field, QStringLiteral("Invalid entry"), unstorable);
    return true;
}

void SettingsDialog::refuse(QLineEdit* field, const QString& title, const QString& text)
{
    boxes_.show(this, ui::BoxIcon::Critical, title, text);
    field->setFocus();
    field->selectAll();
}

bool SettingsDialog::reportFailedWrites(const QStringList& names)
{
    // True means success here, the reverse of the refuse functions, so a save() can return this
    // result directly.
    if (names.isEmpty())
        return true;
    boxes_.show(this, ui::BoxIcon::Exclamation, windowTitle(),
                QStringLiteral("These settings could not be saved: %1.\n\nCheck the database and the "
                               "settings store, then press OK again.")
                    .arg(names.join(QStringLiteral(", "))));
    return false;
}

} // namespace tessel::transportui
