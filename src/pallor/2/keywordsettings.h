#pragma once

#include "pallor/1/confrows.h"

#include <QList>
#include <QString>
#include <optional>

namespace tessel {
class DataHandler;
}

namespace tessel::pallor2 {

inline const QString kOutboundCategory = QStringLiteral("Pallor2_Outbound");
inline const QString kKeywordName = QStringLiteral("EMAIL_ECL_CONTENT");

// One line of the keyword list as the settings window shows it.
struct KeywordLine {
    QString keyword;
    QString sendReport; // "Yes", "No" or empty
    QString confID;
};

// The keyword list of the e-mail keyword rule. Every change is stored at once.
class KeywordSettings {
public:
    explicit KeywordSettings(DataHandler& handler);

    // The rows sorted by text; a row without "|" ends the list there. Lets
    // the handler's ComError through, as the window reports it.
    void Load();
    const QList<KeywordLine>& lines() const { return lines_; }
    bool canRemove() const { return !lines_.isEmpty(); }

    void Remove(const QString& confID);
    static QString RemovalTitle(const KeywordLine& line);

private:
    DataHandler& handler_;
    QList<KeywordLine> lines_;
};

// The keyword editor: one keyword to add, or one to change by its ConfID.
class KeywordEditor {
public:
    KeywordEditor(DataHandler& handler, QString editedConfID = QString());

    bool isEdit() const { return !editedConfID_.isEmpty(); }
    // "Add Content Exception" or "Edit Content Exception".
    QString Caption() const;

    QString keyword;
    bool sendReport = false;

    // Refuses an empty keyword, one with "|", and one already listed without
    // regard to case (the edited row aside); otherwise stores it.
    std::optional<pallor::Refusal> Accept();

private:
    DataHandler& handler_;
    QString editedConfID_;
};

} // namespace tessel::pallor2
