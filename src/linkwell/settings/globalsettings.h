#pragma once

#include <QString>
#include <QStringList>

namespace tessel {
class DataHandler;
class RegLib;
}

namespace tessel::linkwell::settings {

// The service's global settings: the outbound poll interval (configuration
// item G_PollingOut), and under the service's registry key the file queue
// folder and check interval, reply sequence numbers, the segment cache switch
// and the line-break conversion of outbound text.
class GlobalSettings {
public:
    enum CrLfMode { ConvertCrLf = 0, SpaceSaver = 1 };
    enum CrLfChar { LineFeed = 0, CarriageReturn = 1 };

    // The fields, holding the defaults until Load.
    QString PollingOut = QStringLiteral("20");
    QString QueuePath;
    bool IncludeSeqNums = true;
    bool DisableSegCache = false;
    QString FileQChkInterval = QStringLiteral("5");
    int ConvertCRLFs = ConvertCrLf;
    int CnvtCRLFTo = LineFeed;

    GlobalSettings();

    // Fills the fields from the stores; a value that cannot be read keeps the
    // field's default.
    void Load(DataHandler& data, const RegLib& registry);

    // For the service: the stored values that are out of their range or not
    // numbers are replaced by the defaults; one sentence per replacement.
    QStringList ApplyStoredRangeChecks();

    // The checks a field gets when it loses the focus.
    void CorrectPollingOut() { PollingOut = CorrectedPollingOut(PollingOut, loadedPollingOut_); }
    void CorrectFileQChkInterval() { FileQChkInterval = CorrectedFileQChkInterval(FileQChkInterval); }
    static QString CorrectedPollingOut(const QString& text, const QString& loaded);
    static QString CorrectedFileQChkInterval(const QString& text);

    // The line-break choice can be made only while CR LF pairs are converted.
    bool LineBreakChoiceEnabled() const { return ConvertCRLFs == ConvertCrLf; }

    // Empty when the fields can be saved, else the message to show
    // ("Please enter a valid file queue path").
    QString Validate() const;

    // Writes every setting; false when the check fails or any write failed,
    // whose names are then in failures().
    bool Save(DataHandler& data, const RegLib& registry);
    const QStringList& failures() const { return failures_; }

    // The text that the load step read for G_PollingOut.
    const QString& LoadedPollingOut() const { return loadedPollingOut_; }

    static QString DefaultQueuePath();

private:
    QString loadedPollingOut_ = QStringLiteral("20");
    QStringList failures_;
};

} // namespace tessel::linkwell::settings
