/*
 * Translates the windows' own icon, button and answer values to and from Qt's message box, and
 * builds the texts for a command that was not taken. The box is modal, so show() returns only with
 * an answer.
 */
#include "ui/messageboxes.h"

#include "ui/product.h"

#include <QMessageBox>

namespace tessel::ui {

BoxAnswer QtMessageBoxes::show(QWidget* parent, BoxIcon icon, const QString& title, const QString& text,
                               BoxButtons buttons)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case BoxIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case BoxIcon::Question: box.setIcon(QMessageBox::Question); break;
    case BoxIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case BoxIcon::Information: box.setIcon(QMessageBox::Information); break;
    }
    switch (buttons) {
    case BoxButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case BoxButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case BoxButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    // Plain YesNo leaves the default button to Qt; here it is set to No, so Enter does not
    // confirm.
    case BoxButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    // Cancel has no case of its own and comes out through the default branch, which looks at the
    // buttons asked for: OkCancel gives Cancel, and the Yes/No sets give No.
    switch (box.exec()) {
    case QMessageBox::Ok: return BoxAnswer::Ok;
    case QMessageBox::Yes: return BoxAnswer::Yes;
    case QMessageBox::No: return BoxAnswer::No;
    default: return buttons == BoxButtons::OkCancel ? BoxAnswer::Cancel : BoxAnswer::No;
    }
}

QString notRunningText(bool capitalService)
{
    return QStringLiteral("The ") + productName()
        + (capitalService ? QStringLiteral(" Service does not appear to be running.")
                          : QStringLiteral(" service does not appear to be running."));
}

QString unableToIssueTitle(const QString& program)
{
    // "Console" gives "Tessel:Server Console: Unable to issue command".
    return productName() + QLatin1Char(' ') + program + QStringLiteral(": Unable to issue command");
}

} // namespace tessel::ui
