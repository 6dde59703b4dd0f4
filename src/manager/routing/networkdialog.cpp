/*
 * Connects the network form to its model. Adding or updating runs validate, save, clear and then a
 * fresh read of the list and the countries; removing runs its refusals and a question before the
 * delete. Exceptions from the model's writes pass through to the base class, which shows them,
 * while a failed read of the countries is ignored because a country can still be typed.
 */
#include "manager/routing/networkdialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QTreeWidget>

namespace tessel::routing {

NetworkDialog::NetworkDialog(ui::MessageBoxes& boxes, QWidget* parent)
    : ListEditorDialog(boxes,
                       {QStringLiteral("frmEditNetworks"), QStringLiteral("Edit Networks"),
                        QStringLiteral("fraNetworks"), QStringLiteral("Network"), QStringLiteral("lstNetworks"),
                        QStringLiteral("txtNetworkID")},
                       parent)
{
    name_ = new QLineEdit;
    name_->setObjectName(QStringLiteral("txtNetworkName"));
    name_->setToolTip(QStringLiteral("Name of the GSM Network"));
    country_ = new QComboBox;
    country_->setObjectName(QStringLiteral("dtcCountries"));
    country_->setToolTip(QStringLiteral("Country in which the network resides"));
    // The text can be one the list lacks; NoInsert keeps Enter from adding it to the list.
    country_->setEditable(true);
    country_->setInsertPolicy(QComboBox::NoInsert);
    form()->addRow(QStringLiteral("Name:"), name_);
    form()->addRow(QStringLiteral("Country:"), country_);
    connect(country_, &QComboBox::editTextChanged, this, &NetworkDialog::upperCaseCountry);

    // Half the list each for name and country, less a margin; the
    // identifier is hidden.
    const int half = list()->minimumWidth() / 2 - 9;
    quietly([&] { setColumns({QStringLiteral("Network Name"), QStringLiteral("Country"), QStringLiteral("NetworkID")},
                             {half, half, 0}); });
    refreshList();
    quietly([this] { refreshCountries(); });
}

QWidget* NetworkDialog::firstField() const
{
    return name_;
}

void NetworkDialog::upperCaseCountry(const QString& text)
{
    quietly([&] {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        // This emits editTextChanged again; the second call finds the text already in capitals and
        // stops there.
        country_->setEditText(upper);
        country_->lineEdit()->setCursorPosition(int(upper.size()));
    });
}

void NetworkDialog::refreshList()
{
    refreshRows([this] { return model_.networks(); });
}

void NetworkDialog::refreshCountries()
{
    const QStringList countries = model_.countries();
    if (countries.isEmpty())
        return;
    // The list changes; what is in the box stays.
    const QString typed = country_->currentText();
    // Blocked signals keep upperCaseCountry from running on the texts in between. Adding items to
    // an empty box selects the first one, so the index is reset, and the typed text has to come
    // last.
    const QSignalBlocker quiet(country_);
    country_->clear();
    country_->addItems(countries);
    country_->setCurrentIndex(-1);
    country_->setEditText(typed);
}

void NetworkDialog::clearFields()
{
    name_->clear();
    country_->setCurrentIndex(-1);
    // If the index is already -1, resetting it changes nothing, and typed text would stay without
    // this line.
    country_->setEditText(QString());
}

// The columns are read in the order that networks() delivers them.
void NetworkDialog::loadRow(const QTreeWidgetItem& row)
{
    name_->setText(row.text(0));
    country_->setEditText(row.text(1));
    idBox()->setText(row.text(2));
}

void NetworkDialog::addOrUpdate()
{
    NetworkFields fields{idBox()->text(), name_->text(), country_->currentText()};
    if (const Check refusal = NetworkEditorModel::validate(fields)) {
        refuse(*refusal);
        return;
    }
    const bool saved = model_.save(fields);
    // save turns an empty identifier into "0", and the box takes over what the fields now hold.
    // After a refused save the entry stays in place for another try.
    idBox()->setText(fields.networkId);
    if (!saved) {
        refuse(Refusal{QStringLiteral("Database error"), QStringLiteral("Unable to save record"), {}});
        return;
    }
    clear();
    refreshList();
    quietly([this] { refreshCountries(); });
}

void NetworkDialog::removeRow(const QTreeWidgetItem& row)
{
    const QString id = row.text(2);
    if (const Check reserved = NetworkEditorModel::reservedRefusal(id)) {
        refuse(*reserved);
        return;
    }
    if (!confirm(QStringLiteral("Are you sure you want to remove this network?")))
        return;
    if (const Check listed = model_.accessListRefusal(id)) {
        refuse(*listed);
        return;
    }
    // The form is cleared before the delete, so that no loaded identifier of a removed network is
    // left for a later Update. If the delete is refused, the form is empty but the list still
    // holds the row.
    clear();
    if (const Check inUse = model_.remove(id)) {
        refuse(*inUse);
        return;
    }
    refreshList();
    quietly([this] { refreshCountries(); });
}

} // namespace tessel::routing
