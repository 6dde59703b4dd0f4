#include "ui/aboutbox.h"

#include "ui/launcher.h"
#include "ui/messageboxes.h"
#include "ui/product.h"
#include "ui/readonlykeys.h"
#include "ui/settingsread.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tessel::ui {

namespace {

QString copyrightText() { return QStringLiteral("Copyright (C) Quillon. All rights reserved."); }

QString disclaimerText()
{
    return QStringLiteral(
        "International License Agreement and Disclaimer\n\n"
        "This program is licensed, not sold, for use on the computers of the licensee's organisation. "
        "It may be copied only for backup and installation within that organisation.\n\n"
        "The program is provided as is, without warranty of any kind, express or implied, including "
        "the warranties of merchantability and fitness for a particular purpose. In no event shall the "
        "authors be liable for any damages arising from its use, including lost messages or data.");
}

} // namespace

QString AboutBox::versionText(const QString& version) { return QStringLiteral("Version: ") + version + QLatin1Char('.'); }

// The launcher and the message boxes are kept by reference and must outlive the box.
AboutBox::AboutBox(Kind kind, Launcher& launcher, MessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), launcher_(launcher), boxes_(boxes)
{
    setObjectName(kind == Kind::Full ? QStringLiteral("frmAbout") : QStringLiteral("frmAboutMe"));
    setWindowTitle(QStringLiteral("About ") + QApplication::applicationDisplayName());

    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));
    auto* title = new QLabel(QStringLiteral("<b>%1</b>").arg(productName()), this);
    version_ = new QLabel(versionText(programVersion()), this);
    auto* copyright = new QLabel(copyrightText(), this);
    // The "#" is a mere placeholder that makes the text a link; the address is fetched again when
    // the link is opened. It is escaped because the label reads its text as HTML, where "&" or "<"
    // would be taken as markup.
    url_ = new QLabel(QStringLiteral("<a href=\"#\">%1</a>").arg(webAddress().toHtmlEscaped()), this);
    // Links react to the mouse alone, so the label takes no keyboard focus.
    url_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(url_, &QLabel::linkActivated, this, [this] { openWebAddress(); });

    auto* ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(version_);
    texts->addWidget(copyright);
    texts->addWidget(url_);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (kind == Kind::Full) {
        // The short box has neither this text nor the System Info button, so disclaimer() and
        // sysInfoButton() give null there and callers must check.
        disclaimer_ = new QPlainTextEdit(disclaimerText(), this);
        disclaimer_->setObjectName(QStringLiteral("txtDisclaimer"));
        makeKeysReadOnly(disclaimer_, true);
        layout->addWidget(disclaimer_, 1);
        sysInfo_ = new QPushButton(QStringLiteral("&System Info..."), this);
        connect(sysInfo_, &QPushButton::clicked, this, &AboutBox::startSysInfo);
        // Only an installation that names a system-information program has one.
        if (readRootText(QStringLiteral("SysInfoPath"), QString()).isEmpty()) {
            // The button stays visible but disabled, so that its tooltip can name the setting to
            // fill in.
            sysInfo_->setEnabled(false);
            sysInfo_->setToolTip(QStringLiteral("No system-information program is set for this installation "
                                                "(setting SysInfoPath)."));
        }
        buttons->addWidget(sysInfo_);
    }
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    resize(kind == Kind::Full ? 480 : 380, kind == Kind::Full ? 360 : 170);

    // The address label is left out on purpose: the filter would close the box at the press,
    // before the link could be activated.
    for (QWidget* closer : {static_cast<QWidget*>(picture), static_cast<QWidget*>(version_),
                            static_cast<QWidget*>(copyright)})
        closer->installEventFilter(this);
}

void AboutBox::openWebAddress() { OpenURL(launcher_, boxes_, this); }

void AboutBox::startSysInfo()
{
    // The system-information program is a setting of the installation.
    const QString program = readRootText(QStringLiteral("SysInfoPath"), QString());
    // The setting is read anew at each call, because this method is public and can run without the
    // button. An empty path is caught first, so the launcher is not asked to start a nameless
    // program; both failures give the same message.
    if (program.isEmpty() || launcher_.startProgram(program) != LaunchResult::Started)
        boxes_.show(this, BoxIcon::Information, productName(),
                    QStringLiteral("System Information is unavailable at this time"));
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        accept();
        // Consuming the press keeps it from travelling on to the dialog, whose event() would
        // accept a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool AboutBox::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        accept();
        return true;
    case QEvent::WindowActivate:
        // Set at the first activation and not cleared again. A deactivation that arrives while the
        // window is still being brought up, before it was ever active, thus does not close it.
        wasActive_ = true;
        break;
    case QEvent::WindowDeactivate:
        // Losing the focus closes the box, unless it opened a box of its own.
        if (wasActive_ && !QApplication::activeModalWidget())
            accept();
        // Leaving the switch instead of returning lets QDialog handle the activation change as
        // well; a mouse press, by contrast, ends above.
        break;
    default:
        break;
    }
    return QDialog::event(event);
}

void OpenURL(Launcher& launcher, MessageBoxes& boxes, QWidget* owner, const QString& address)
{
    // The about box passes no address and so gets the product's own; another caller can open any
    // page this way with the same message on failure.
    const QString target = address.isEmpty() ? webAddress() : address;
    if (!launcher.openUrl(target))
        boxes.show(owner, BoxIcon::Critical, QStringLiteral("Unfortunate"), QStringLiteral("Cannot find a web browser"));
}

} // namespace tessel::ui
