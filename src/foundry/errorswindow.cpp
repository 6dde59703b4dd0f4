/*
 * Builds a fixed-size dialog with a bold heading, a read-only box holding the error text, and a
 * close button. The widgets are children of the dialog, which deletes them with itself.
 */
#include "foundry/errorswindow.h"

#include <QFont>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessel::foundry {

ErrorsWindow::ErrorsWindow(const QString& errorText, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmErrors"));
    setWindowTitle(QStringLiteral("Error Results"));
    setFixedSize(439, 234);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("There were errors generated during execution:"), this);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
    // A plain text widget shows angle brackets in a server message as they are instead of reading
    // them as markup.
    auto* text = new QPlainTextEdit(errorText, this);
    text->setObjectName(QStringLiteral("txtErrors"));
    text->setReadOnly(true);
    // The window cannot be enlarged, so longer texts are reached by scrolling.
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(text);
    auto* close = new QPushButton(QStringLiteral("&Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects too
    layout->addWidget(close, 0, Qt::AlignRight);
}

} // namespace tessel::foundry
