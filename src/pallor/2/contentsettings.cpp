/*
 * Holds the state behind the settings of the SMS content exceptions and behind the editor of one
 * criterion, and moves both between the screen and the configuration store.
 * ContentExceptionSettings keeps the hand-off choice, the forwarding and the list of criteria;
 * LoadCriteria has to fill that list before Accept is called with choice 2, which is refused while
 * the list is empty. CriterionEditor takes a line of that list through Fill, or starts blank, and
 * writes one row. In both classes Accept returns the first refusal and stores nothing, or saves
 * and returns no value.
 */
#include "pallor/2/contentsettings.h"

#include "common/data/datahandler.h"
#include "common/text/utils.h"
#include "pallor/2/contentrules.h"

namespace tessel::pallor2 {

namespace {

const QString kHandOff = QStringLiteral("SMS_ECL_HandOff");
const QString kForwardToEmail = QStringLiteral("SMS_ECL_ForwardToEmail");
const QString kForwardingAddress = QStringLiteral("SMS_ECL_ForwardingAddress");
const QString kCannotSave = QStringLiteral("Cannot save data");

// Any other flag gives an empty text, so the list shows a blank instead of claiming a "No".
QString YesNo(const QString& flag)
{
    if (flag == QLatin1String("1"))
        return QStringLiteral("Yes");
    if (flag == QLatin1String("0"))
        return QStringLiteral("No");
    return QString();
}

bool IsNumber(const QString& text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

pallor::Refusal Refuse(const QString& title, const QString& text, const QString& field, bool critical = false)
{
    return {title, text, field, critical};
}

// The check works on a copy, so the text the user entered stays as typed whatever the check does
// to its argument.
std::optional<pallor::Refusal> RefuseInvalidForwarding(const QString& address)
{
    QString copy = address;
    if (modUtils::ValidateEmailAddress(copy))
        return std::nullopt;
    return Refuse(QStringLiteral("Invalid E-mail Address"),
                  QStringLiteral("Please enter a valid e-mail address for forwarding"), QStringLiteral("txtForwardTo"),
                  true);
}

} // namespace

ContentExceptionSettings::ContentExceptionSettings(DataHandler& handler) : handler_(handler) {}

void ContentExceptionSettings::LoadSettings()
{
    const QString mode = handler_.ReadConfItem(kInboundCategory, kHandOff, QStringLiteral("0"));
    // A stored text other than these three leaves the present choice as it is. The test also
    // ensures that toInt() sees nothing but a digit.
    if (mode == QLatin1String("0") || mode == QLatin1String("1") || mode == QLatin1String("2"))
        ChooseHandOff(mode.toInt());
    forwardToEmail =
        handler_.ReadConfItem(kInboundCategory, kForwardToEmail, QStringLiteral("0")).trimmed() == QLatin1String("1");
    forwardAddress = handler_.ReadConfItem(kInboundCategory, kForwardingAddress, QString());
    // ChooseHandOff has applied this rule already, but the flag was read from the store after that
    // call, so it has to be applied again.
    if (handOffIndex != 1)
        forwardToEmail = false;
}

// Returns a text when the list could not be built, no value on success. The list is cleared first,
// so a failed read leaves it empty and not outdated.
std::optional<QString> ContentExceptionSettings::LoadCriteria()
{
    criteria_.clear();
    const RecordSetPtr records = handler_.GetConfItems(kInboundCategory, kCriteriaName);
    if (!records)
        return QStringLiteral("The criteria could not be read");
    for (const pallor::ConfRow& row : pallor::ReadConfRows(*records, QStringLiteral("ConfValue ASC"))) {
        const QStringList fields = row.value.split(QLatin1Char('|'));
        if (fields.size() < 5)
            continue;
        if (fields.size() == 6)
            return QStringLiteral("Subscript out of range");
        // A row of five fields ends with the Enabled switch, so both forwarding columns stay
        // blank. The confID goes along because it names the stored row, which the ID in the first
        // field does not.
        CriterionLine line{fields[0], fields[1], ConditionLabel(fields[2]), fields[3], YesNo(fields[4]),
                           QString(), QString(), row.confID};
        if (fields.size() > 6) {
            line.forward = YesNo(fields[5]);
            line.forwardAddress = fields[6];
        }
        criteria_ << line;
    }
    return std::nullopt;
}

// The index equals the stored code: 0 none, 1 all, 2 by criteria. Forwarding goes with choice 1
// only, so each other choice switches it off; the address is kept and is there again if the user
// returns to 1.
void ContentExceptionSettings::ChooseHandOff(int index)
{
    handOffIndex = index;
    if (index != 1)
        forwardToEmail = false;
}

HandOffControls ContentExceptionSettings::Controls() const
{
    HandOffControls controls;
    controls.criteriaEnabled = handOffIndex == 2;
    // Removal also needs a line to remove: with choice 2 and an empty list the criteria can be
    // edited, but not removed.
    controls.removeEnabled = handOffIndex == 2 && !criteria_.isEmpty();
    controls.forwardBoxEnabled = handOffIndex == 1;
    controls.addressEnabled = forwardToEmail;
    return controls;
}

// The address is checked only while forwarding is on, so an unfinished one does not block saving
// otherwise. For choice 2 a single criterion is enough, and a disabled one counts too.
std::optional<pallor::Refusal> ContentExceptionSettings::Accept()
{
    if (forwardToEmail) {
        if (auto refusal = RefuseInvalidForwarding(forwardAddress))
            return refusal;
    }
    if (handOffIndex == 2 && criteria_.isEmpty())
        return Refuse(QStringLiteral("No Criteria Defined"), QStringLiteral("Please enter at least one criteria item"),
                      QString(), true);
    Save();
    return std::nullopt;
}

void ContentExceptionSettings::Save()
{
    handler_.WriteConfItem(kInboundCategory, kHandOff, QString::number(handOffIndex), false);
    handler_.WriteConfItem(kInboundCategory, kForwardToEmail, forwardToEmail ? QStringLiteral("1") : QStringLiteral("0"),
                           false);
    handler_.WriteConfItem(kInboundCategory, kForwardingAddress, forwardAddress, false);
}

// The list is read again from the store, so that it and the state of the remove button follow the
// deletion.
void ContentExceptionSettings::RemoveCriterion(const QString& confID)
{
    handler_.RemoveConfItem(confID);
    LoadCriteria();
}

QString ContentExceptionSettings::RemovalTitle(const CriterionLine& line)
{
    return QStringLiteral("Please confirm - Criteria Name: ") + line.name;
}

CriterionEditor::CriterionEditor(DataHandler& handler, QString editedConfID)
    : handler_(handler), editedConfID_(std::move(editedConfID))
{
}

QString CriterionEditor::Caption() const
{
    return (isEdit() ? QStringLiteral("Edit ") : QStringLiteral("Add ")) + QStringLiteral("Exception Criterion");
}

// Built from the codes, so that ConditionCode finds a code for each label the user can choose.
QStringList CriterionEditor::Conditions()
{
    return {ConditionLabel(QStringLiteral("0")), ConditionLabel(QStringLiteral("1")),
            ConditionLabel(QStringLiteral("2")), ConditionLabel(QStringLiteral("3"))};
}

QStringList CriterionEditor::Ports()
{
    QStringList ports;
    for (int n = 1; n <= 16; ++n)
        ports << QStringLiteral("COM%1").arg(n);
    return ports;
}

void CriterionEditor::Fill(const CriterionLine& line)
{
    id = line.id;
    name = line.name;
    // Has to come before the value is set, because SetCondition overwrites the value with the port
    // or with nothing.
    SetCondition(line.condition);
    value = line.value;
    if (line.value.left(3) == QLatin1String("COM"))
        port = line.value;
    enabled = line.enabled == QLatin1String("Yes");
    forward = line.forward == QLatin1String("Yes");
    forwardAddress = line.forwardAddress;
}

// Changing the condition drops the entered value, as a text to search for makes no sense as a port
// or a number. If ports are shown, the port chosen last becomes the value.
void CriterionEditor::SetCondition(const QString& label)
{
    condition = label;
    value = showsPorts() ? port : QString();
}

// The port is remembered even while ports are not shown, and SetCondition brings it back later;
// the value follows only while they are shown.
void CriterionEditor::SetPort(const QString& comPort)
{
    port = comPort;
    if (showsPorts())
        value = comPort;
}

QString CriterionEditor::Row() const
{
    return CriterionRow({id, name, ConditionCode(condition), value, enabled, forward, forwardAddress});
}

std::optional<pallor::Refusal> CriterionEditor::Accept()
{
    const QString idField = QStringLiteral("txtCriteriaID");
    const QString nameField = QStringLiteral("txtCriteriaName");
    const QString valueField = QStringLiteral("txtValue");
    // "0" is the ID under which the rule logs messages when all SMS are handed off, so no
    // criterion may take it.
    if (id.isEmpty() || id == QLatin1String("0"))
        return Refuse(kCannotSave, QStringLiteral("Please enter a valid ID number"), idField);
    // As a number cannot contain "|", this also keeps the separator out of the ID, which has no
    // check of its own for it below.
    if (!IsNumber(id))
        return Refuse(kCannotSave, QStringLiteral("Please enter a valid number in the ID field"), idField);
    if (name.isEmpty())
        return Refuse(kCannotSave, QStringLiteral("Please enter a valid Criterion Name"), nameField);
    // A row without a condition code would be stored and never match.
    if (ConditionCode(condition).isEmpty())
        return Refuse(kCannotSave, QStringLiteral("Please select a valid Condition"), QStringLiteral("dtcCondition"));
    if (value.isEmpty())
        return Refuse(kCannotSave, QStringLiteral("Please enter a valid Value"), valueField);
    if (offersNumberPicker() && !IsNumber(value))
        return Refuse(kCannotSave, QStringLiteral("Please enter a valid number in the Value field"), valueField);
    // The separator would shift the fields after it. Name "A|B" with condition 1 and value "FIRE"
    // would be stored as "7|A|B|1|FIRE|1|0|", and "FIRE" would be read as the Enabled switch.
    if (name.contains(QLatin1Char('|')))
        return Refuse(kCannotSave,
                      QStringLiteral("The Criterion Name cannot contain the Pipe character.\r\n\r\n"
                                     "Please edit this field and remove this character"),
                      nameField);
    if (value.contains(QLatin1Char('|')))
        return Refuse(kCannotSave,
                      QStringLiteral("The value field cannot contain the Pipe character.\r\n\r\n"
                                     "Please edit the field and remove this character"),
                      valueField);
    // Asked after the checks on the entries themselves, so the store is read only for input that
    // is otherwise acceptable.
    if (auto refusal = duplicate())
        return refusal;
    if (forward) {
        if (auto refusal = RefuseInvalidForwarding(forwardAddress))
            return refusal;
    }
    // An edit replaces the row it came from, found by its confID, so changing the ID or the name
    // does not leave the old row behind.
    if (isEdit())
        handler_.UpdateConfItem(editedConfID_, Row());
    else
        handler_.WriteConfItem(kInboundCategory, kCriteriaName, Row(), true);
    return std::nullopt;
}

// Compares with the rows in the store, not with a loaded list. The edited row is left out, or
// saving it with an unchanged ID or name would be refused. Rows with fewer than four fields are
// passed over.
std::optional<pallor::Refusal> CriterionEditor::duplicate() const
{
    const RecordSetPtr records = handler_.GetConfItems(kInboundCategory, kCriteriaName);
    for (const pallor::ConfRow& row : pallor::ReadConfRows(pallor::RequireRecords(records, QStringLiteral("SMS ECL")),
                                                           QString())) {
        const QStringList parts = row.value.split(QLatin1Char('|'));
        if (parts.size() < 4 || (isEdit() && row.confID == editedConfID_))
            continue;
        // IDs are compared as text, so "7" and "07" count as different.
        if (parts[0] == id)
            return Refuse(QStringLiteral("Criterion ID already exists"), QStringLiteral("Please enter another ID value"),
                          QStringLiteral("txtCriteriaID"));
        // "Alarm" and "ALARM" count as the same name. The name is part of the hand-off address, so
        // two criteria with one name would hand their messages to the same address.
        if (parts[1].toUpper() == name.toUpper())
            return Refuse(QStringLiteral("Criterion name already exists"),
                          QStringLiteral("Please enter a different Criterion name"), QStringLiteral("txtCriteriaName"));
    }
    return std::nullopt;
}

} // namespace tessel::pallor2
