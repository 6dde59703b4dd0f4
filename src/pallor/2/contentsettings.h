#pragma once

#include "pallor/1/confrows.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::pallor2 {

inline const QString kInboundCategory = QStringLiteral("Pallor2_Inbound");
inline const QString kCriteriaName = QStringLiteral("SMS_ECL_CONTENT");

// One line of the criteria list as the settings window shows it.
struct CriterionLine {
    QString id;
    QString name;
    QString condition; // the label
    QString value;
    QString enabled;   // "Yes", "No" or empty
    QString forward;   // "Yes", "No" or empty
    QString forwardAddress;
    QString confID;
};

// Which controls of the hand-off settings window are enabled.
struct HandOffControls {
    bool criteriaEnabled = false; // the list and its Add button
    bool removeEnabled = false;
    bool forwardBoxEnabled = false;
    bool addressEnabled = false; // the address box and its pick-list button
};

// The hand-off settings and the criteria list as the settings window shows
// them. Criteria are stored by the editor and removed here at once; the
// hand-off settings only by Save.
class ContentExceptionSettings {
public:
    explicit ContentExceptionSettings(DataHandler& handler);

    // 0 none, 1 all, 2 by criteria; a stored value outside these keeps 0.
    int handOffIndex = 0;
    bool forwardToEmail = false;
    QString forwardAddress;

    void LoadSettings();
    // The criteria sorted by row text; rows of fewer than five fields are left
    // out. A row with a sixth field but no seventh ends the loading: the lines
    // before it stay and the reason is returned, as the window shows it.
    std::optional<QString> LoadCriteria();
    const QList<CriterionLine>& criteria() const { return criteria_; }

    // Chooses a hand-off option: none and by criteria clear the forward box.
    void ChooseHandOff(int index);
    HandOffControls Controls() const;

    // The window's OK: refuses an invalid forwarding address while the box
    // is ticked, and "by criteria" without criteria; otherwise saves.
    std::optional<pallor::Refusal> Accept();
    void Save();

    void RemoveCriterion(const QString& confID);
    static QString RemovalTitle(const CriterionLine& line);

private:
    DataHandler& handler_;
    QList<CriterionLine> criteria_;
};

// The criterion editor: one criterion to add, or one to change by its ConfID.
class CriterionEditor {
public:
    CriterionEditor(DataHandler& handler, QString editedConfID = QString());

    bool isEdit() const { return !editedConfID_.isEmpty(); }
    // "Add Exception Criterion" or "Edit Exception Criterion".
    QString Caption() const;

    static QStringList Conditions(); // the four labels in code order
    static QStringList Ports();      // COM1 to COM16

    QString id;
    QString name;
    QString condition = QStringLiteral("Begins With");
    QString value;
    QString port = QStringLiteral("COM1");
    bool enabled = false;
    bool forward = false;
    QString forwardAddress;

    // Fills the fields from a line of the criteria list, as the list window
    // does before it shows the editor for a change.
    void Fill(const CriterionLine& line);

    // Changing the condition empties the value; "By Device" puts the chosen
    // port into it.
    void SetCondition(const QString& label);
    void SetPort(const QString& comPort);
    // Whether the pick list of mobile numbers is offered, and whether the
    // port list replaces the value box.
    bool offersNumberPicker() const { return condition == QLatin1String("From Number"); }
    bool showsPorts() const { return condition == QLatin1String("By Device"); }

    // The checks of OK in their order, then the store (added beside the
    // others, or the edited row replaced). Nothing is stored on a refusal.
    std::optional<pallor::Refusal> Accept();
    QString Row() const;

private:
    std::optional<pallor::Refusal> duplicate() const;

    DataHandler& handler_;
    QString editedConfID_;
};

} // namespace tessel::pallor2
