#include "manager/directory/editorparts.h"

#include "ui/messageboxes.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

namespace tessel::directory {

QLineEdit* lineEdit(const char* name, const QString& tip)
{
    auto* box = new QLineEdit;
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QPushButton* button(const char* name, const QString& caption, const QString& tip)
{
    auto* pushButton = new QPushButton(caption);
    pushButton->setObjectName(QString::fromLatin1(name));
    pushButton->setToolTip(tip);
    return pushButton;
}

QDialogButtonBox* okCancel(QDialog* dialog, std::function<void()> onOk)
{
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("cmdOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("&Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cmdCancel"));
    QObject::connect(ok, &QPushButton::clicked, dialog, std::move(onOk));
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    return buttons;
}

QTreeWidget* memberList(const char* name, const QString& tip, const QStringList& headers)
{
    auto* list = new QTreeWidget;
    list->setObjectName(QString::fromLatin1(name));
    list->setToolTip(tip);
    list->setRootIsDecorated(false);
    list->setHeaderLabels(headers);
    list->setColumnWidth(0, 120);
    list->setColumnHidden(1, true);
    return list;
}

bool fillList(QTreeWidget* list, const QList<QStringList>& rows)
{
    list->clear();
    for (const QStringList& row : rows)
        list->addTopLevelItem(new QTreeWidgetItem(row));
    if (rows.isEmpty())
        return false;
    list->setCurrentItem(list->topLevelItem(0));
    return true;
}

QString confirmedKey(QWidget* parent, ui::MessageBoxes& boxes, QTreeWidget* list, const QString& question)
{
    QTreeWidgetItem* selected = list->currentItem();
    if (!selected)
        return QString();
    if (boxes.show(parent, ui::BoxIcon::Question, QStringLiteral("Please confirm"), question, ui::BoxButtons::YesNo)
        != ui::BoxAnswer::Yes)
        return QString();
    return selected->text(1);
}

void refuseIn(QWidget* dialog, ui::MessageBoxes& boxes, const installsettings::Refusal& refusal)
{
    boxes.show(dialog, ui::BoxIcon::Critical, refusal.title, refusal.text);
    if (refusal.field.isEmpty())
        return;
    if (auto* box = dialog->findChild<QLineEdit*>(refusal.field))
        box->setFocus();
}

void reportNotWritten(QWidget* dialog, ui::MessageBoxes& boxes, const QString& what)
{
    boxes.show(dialog, ui::BoxIcon::Critical, QStringLiteral("Unable to save information"),
               QStringLiteral("The %1 could not be written to the database.").arg(what));
}

} // namespace tessel::directory
