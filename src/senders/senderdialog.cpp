/*
 * Shows the window for a diagnostics message and keeps it in step with a SenderModel. Edits and
 * clicks go into the model first, then showModel writes the model's state back into the widgets,
 * with showing_ keeping those writes from counting as edits. Send asks the model for a verdict,
 * and either points the operator to the field at fault or passes the model to
 * sendDiagnosticMessage. The user list borrows a picker from the host, and a temporary
 * application-wide event filter adapts its window to this purpose.
 */
#include "senders/senderdialog.h"

#include "ui/dialogkeys.h"
#include "ui/messageboxes.h"

#include <QApplication>
#include <QEvent>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tessel::senders {

namespace {

QRadioButton* option(const QString& name, const QString& caption, const QString& tip)
{
    auto* button = new QRadioButton(caption);
    button->setObjectName(name);
    button->setToolTip(tip);
    return button;
}

QPushButton* pushButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

} // namespace

SenderDialog::SenderDialog(bool unicodeCapable, SendContext context, SenderPickers pickers, ui::MessageBoxes& boxes,
                           QWidget* parent)
    : QDialog(parent)
    , model_(unicodeCapable)
    , context_(std::move(context))
    , pickers_(std::move(pickers))
    , boxes_(boxes)
{
    setObjectName(unicodeCapable ? QStringLiteral("frmSendMessageU") : QStringLiteral("frmSendMessage"));
    setWindowTitle(QStringLiteral("Send Diagnostics Message"));
    setModal(true);

    methodTo_ = new QLabel(QStringLiteral("SMS Address:"));
    methodTo_->setObjectName(QStringLiteral("lblMethodTo"));
    to_ = new QLineEdit;
    to_->setObjectName(QStringLiteral("txtTo"));
    userList_ = pushButton("cmdUserList", QStringLiteral("..."));
    userList_->setFixedWidth(32);
    auto* toRow = new QHBoxLayout;
    toRow->addWidget(to_);
    toRow->addWidget(userList_);

    auto* messageLabel = new QLabel(QStringLiteral("Message:"));
    messageLabel->setObjectName(QStringLiteral("lblMessage"));
    message_ = new QPlainTextEdit;
    message_->setObjectName(QStringLiteral("txtMessage"));
    message_->setToolTip(QStringLiteral("Body of message"));
    message_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next field instead of putting a tab character into the message.
    message_->setTabChangesFocus(true);
    // The filter sees key presses before the box does, which lets eventFilter drop a character
    // before it is inserted.
    message_->installEventFilter(this);

    auto* leftLabel = new QLabel(QStringLiteral("Characters left:"));
    leftLabel->setObjectName(QStringLiteral("lblCharactersLeft"));
    count_ = new QLabel;
    count_->setObjectName(QStringLiteral("lblCharacterCount"));
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(leftLabel);
    countRow->addWidget(count_);
    countRow->addStretch();

    // The index of a button is the number of its Method value: clicks cast it one way and
    // showModel the other. The order here must follow the enumeration; the content buttons below
    // work alike with Content.
    method_[0] = option(QStringLiteral("optSendMethod_0"), QStringLiteral("&Downstream (SMS)"),
                        QStringLiteral("Choose to send message to SMS recipient"));
    method_[1] = option(QStringLiteral("optSendMethod_1"), QStringLiteral("&Upstream (E-mail)"),
                        QStringLiteral("Choose to send message to e-mail recipient"));
    // Separate groups keep the two choices independent, so that picking a content does not clear
    // the method.
    auto* methods = new QButtonGroup(this);
    auto* optionRow = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        methods->addButton(method_[i], i);
        optionRow->addWidget(method_[i]);
        // clicked comes from the operator only; setChecked in showModel does not emit it, so
        // refreshing the buttons cannot run back into the model.
        connect(method_[i], &QRadioButton::clicked, this, [this, i] { clickMethod(Method(i)); });
    }
    if (unicodeCapable) {
        auto* frame = new QGroupBox;
        frame->setObjectName(QStringLiteral("fraContent"));
        auto* frameRow = new QHBoxLayout(frame);
        content_[0] = option(QStringLiteral("optContent_0"), QStringLiteral("&Plain Text"),
                             QStringLiteral("Send as plain text (Default)"));
        content_[1] = option(QStringLiteral("optContent_1"), QStringLiteral("U&nicode"), QStringLiteral("Send as Unicode"));
        auto* contents = new QButtonGroup(this);
        for (int i = 0; i < 2; ++i) {
            contents->addButton(content_[i], i);
            frameRow->addWidget(content_[i]);
            connect(content_[i], &QRadioButton::clicked, this, [this, i] { clickContent(Content(i)); });
        }
        optionRow->addWidget(frame);
    }
    optionRow->addStretch();

    auto* send = pushButton("cmdSend", QStringLiteral("&Send"));
    send->setDefault(true);
    auto* cancel = pushButton("cmdCancel", QStringLiteral("&Cancel"));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    buttonRow->addWidget(send);
    buttonRow->addWidget(cancel);

    // The widgets above were made without a parent. They become children of the dialog, and are
    // deleted with it, once their rows are added to this layout.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(methodTo_);
    layout->addLayout(toRow);
    layout->addWidget(messageLabel);
    layout->addWidget(message_);
    layout->addLayout(countRow);
    layout->addLayout(optionRow);
    layout->addLayout(buttonRow);
    resize(420, 300);

    connect(to_, &QLineEdit::textChanged, this, &SenderDialog::addressEdited);
    connect(message_, &QPlainTextEdit::textChanged, this, &SenderDialog::messageEdited);
    connect(userList_, &QPushButton::clicked, this, &SenderDialog::clickUserList);
    connect(send, &QPushButton::clicked, this, &SenderDialog::clickSend);
    connect(cancel, &QPushButton::clicked, this, &SenderDialog::clickCancel);
    // The footer a send appends, read once: the count leaves room for it.
    model_.setSmsFooter(readSmsFooter());
    // Opens on SMS with plain text.
    showModel();
    ui::settleDialogKeys(this);
    // Reached by Tab, "..." is pressed with Enter as with Space: Send would
    // only ask for the address the operator went to choose.
    ui::pressOnEnter(userList_);
}

void SenderDialog::hideUserListButton() { userList_->hide(); }

void SenderDialog::setOptionalColorScheme()
{
    const QString scheme = QStringLiteral("background-color: rgb(0, 0, 0); color: rgb(0, 192, 0);");
    to_->setStyleSheet(QStringLiteral("QLineEdit { %1 }").arg(scheme));
    message_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(scheme));
}

// Brings the widgets to the model's state. The edit and click handlers end here, so whatever the
// model made of the input, such as a value it changed or a choice it kept, is what the operator
// sees.
void SenderDialog::showModel()
{
    // Setting the boxes' texts edits nothing: the model holds them already.
    showing_ = true;
    methodTo_->setText(model_.addressCaption());
    to_->setToolTip(model_.addressTip());
    // Written only when different: setText moves the cursor to the end and clears the undo
    // history, which would disturb typing in the middle of the address at each key.
    if (to_->text() != model_.address())
        to_->setText(model_.address());
    if (message_->toPlainText() != model_.message()) {
        message_->setPlainText(model_.message());
        // setPlainText leaves the cursor at the start; moving it to the end lets typing go on
        // after the text was replaced.
        message_->moveCursor(QTextCursor::End);
    }
    method_[int(model_.method())]->setChecked(true);
    // Without the Unicode choice there are no content buttons to set.
    if (content_[0])
        content_[int(model_.content())]->setChecked(true);
    count_->setText(QString::number(model_.charactersLeft()));
    const ui::UserPicker& picker = model_.method() == Method::Sms ? pickers_.sms : pickers_.email;
    // The host may supply a picker for one method and not the other, so the button follows the
    // current method.
    userList_->setEnabled(bool(picker));
    showing_ = false;
}

void SenderDialog::addressEdited()
{
    // textChanged also fires for texts that showModel or done puts into the box; those must not
    // return to the model as input.
    if (showing_)
        return;
    model_.setAddress(to_->text());
    showModel();
}

void SenderDialog::messageEdited()
{
    if (showing_)
        return;
    model_.setMessage(message_->toPlainText());
    showModel();
}

void SenderDialog::clickMethod(Method method)
{
    model_.setMethod(method);
    showModel();
}

void SenderDialog::clickContent(Content content)
{
    // The question is handed over as a callback, so the model decides whether it needs asking. By
    // now the click has already checked the new button; if the model keeps its old content,
    // showModel sets the old button again.
    model_.setContent(content, [this] {
        return boxes_.show(this, ui::BoxIcon::Question, QStringLiteral("Please Confirm"),
                           QStringLiteral("This message contains Unicode data.\r\nSome content may be lost when "
                                          "converted to plain text."),
                           ui::BoxButtons::OkCancel)
            == ui::BoxAnswer::Ok;
    });
    showModel();
}

namespace {

// The shared pick lists are captioned for adding a number or an address to
// a list; here they choose the one recipient, and say so while this sender
// has one open. The row of the recipient already typed, or else the first,
// is the current one, so that the keys start from a row.
class RecipientCaption : public QObject {
public:
    // The list window is created inside the picker, out of this dialog's reach, so the filter sits
    // on the application and recognises the window by its object name when it is shown.
    explicit RecipientCaption(QString typed) : typed_(std::move(typed)) { qApp->installEventFilter(this); }
    ~RecipientCaption() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            if (window->objectName() == QLatin1String("frmSMSUsers"))
                window->setWindowTitle(QStringLiteral("Choose the Recipient's Mobile Number"));
            else if (window->objectName() == QLatin1String("frmEmailUsers"))
                window->setWindowTitle(QStringLiteral("Choose the Recipient's E-mail Address"));
            else
                return false;
            // The typed recipient is compared with the second column. If several rows match, the
            // last one wins; with nothing typed, or no match, the first row stays chosen. An empty
            // list is left alone.
            if (auto* list = window->findChild<QTreeWidget*>(); list && list->topLevelItemCount() > 0) {
                QTreeWidgetItem* row = list->topLevelItem(0);
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    if (!typed_.isEmpty() && list->topLevelItem(i)->text(1) == typed_)
                        row = list->topLevelItem(i);
                list->setCurrentItem(row);
                list->setFocus();
            }
        }
        // The event is only observed: returning false lets the window handle its own showing as
        // usual.
        return false;
    }

private:
    QString typed_;
};

} // namespace

void SenderDialog::clickUserList()
{
    const ui::UserPicker& picker = model_.method() == Method::Sms ? pickers_.sms : pickers_.email;
    if (!picker)
        return;
    // Has to be a named object: its filter must stay installed while the picker runs, and its
    // destructor removes it when this function ends. A temporary would be gone before the list
    // opened.
    const RecipientCaption caption(to_->text().trimmed());
    if (const std::optional<QString> chosen = picker(this))
        model_.userValue = *chosen;
    if (!model_.userValue.isEmpty()) {
        // Setting the text triggers addressEdited, which carries the chosen recipient into the
        // model; nothing else here needs to do so.
        to_->setText(model_.userValue);
        message_->setFocus();
    } else {
        to_->setFocus();
    }
}

// Selecting the whole address after the message box lets the next key typed replace it.
void SenderDialog::refuse(const QString& title, const QString& text)
{
    boxes_.show(this, ui::BoxIcon::Critical, title, text);
    to_->setFocus();
    to_->selectAll();
}

void SenderDialog::clickSend()
{
    const SendCheck check = model_.checkSend();
    // Refreshed before the verdict is acted on, so that refuse selects the address as the model
    // holds it.
    showModel();
    switch (check) {
    case SendCheck::FocusAddress:
        refuse(QStringLiteral("Incomplete entry"),
               model_.method() == Method::Sms ? QStringLiteral("Please enter the recipient's mobile number.")
                                              : QStringLiteral("Please enter the recipient's e-mail address."));
        return;
    case SendCheck::FocusMessage:
        // A missing message gets no message box, only the focus.
        message_->setFocus();
        return;
    case SendCheck::NotNumeric:
        refuse(QStringLiteral("SMS address field entry error"), QStringLiteral("Please enter numeric values only."));
        return;
    case SendCheck::BadEmail:
        refuse(QStringLiteral("E-mail address field entry error"),
               QStringLiteral("Please enter a valid e-mail address."));
        return;
    case SendCheck::Send:
        break;
    }
    // The dialog closes only when the message is stored. A refused item and a database exception
    // both come back as false, and the window then stays open with its text for another try.
    if (sendDiagnosticMessage(model_, context_))
        accept();
    else
        boxes_.show(this, ui::BoxIcon::Critical, QStringLiteral("Unable to commit data"),
                    QStringLiteral("Cannot send message due to a database error"));
}

void SenderDialog::clickCancel() { reject(); }

// accept and reject both end in this function, as does closing the window, which makes it the one
// place for clearing. With showing_ set, the emptied boxes do not overwrite the address and
// message in the model.
void SenderDialog::done(int result)
{
    // Closing in any way leaves both boxes empty.
    showing_ = true;
    to_->clear();
    message_->clear();
    showing_ = false;
    QDialog::done(result);
}

bool SenderDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == message_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // A character typed at the limit is dropped; editing keys still work.
        const bool character = !typed.isEmpty() && (typed.at(0).isPrint() || typed.at(0) == QLatin1Char('\r'));
        // At the limit "a" and Enter are swallowed, while Backspace, whose text is not printable,
        // the arrow keys, which have none, and Ctrl combinations pass. Pasted text is not stopped
        // here; it reaches the model through messageEdited.
        if (character && !(key->modifiers() & Qt::ControlModifier) && !model_.acceptsTypedCharacter())
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tessel::senders
