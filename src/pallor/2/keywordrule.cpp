/*
 * Checks an e-mail's subject and body against the stored keyword rows and, on a hit, asks for
 * removal, halts the later rules and may queue a report to the sender. Load has to run before
 * Process, since it fills the keyword list that Process searches. An unset list means the rows
 * could not be read and keeps the message, while an empty list simply matches nothing.
 */
#include "pallor/2/keywordrule.h"

#include "common/data/datahandler.h"
#include "common/settings/reglib.h"
#include "common/text/utils.h"
#include "pallor/1/accesslist.h"
#include "pallor/1/confrows.h"

namespace tessel::pallor2 {

namespace {

QString KeywordSource()
{
    return QString::fromLatin1(KeywordRule::Name);
}

} // namespace

QString KeywordRule::LocalHostName()
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, QStringLiteral("Software\\Quillon\\TesselServer\\Services\\Portway"),
                          QStringLiteral("LocalHostName"), RegValueType::String, QString(), value);
    const QString name = value.toString();
    // A value left unset also converts to an empty string, so it gets the same fallback as one
    // stored empty.
    return name.isEmpty() ? QStringLiteral("smtp") : name;
}

void KeywordRule::Load(pallor::RuleContext& context)
{
    // Clearing first means a failed read leaves the list unset, so Process halts instead of
    // checking against the keywords of an earlier load.
    keywords_.reset();
    const auto rows = pallor::LoadConfRows(context.Data(), QStringLiteral("Pallor2_Outbound"),
                                           QStringLiteral("EMAIL_ECL_CONTENT"), QStringLiteral("ConfValue ASC"));
    if (!rows)
        return;
    QList<Keyword> keywords;
    for (const pallor::ConfRow& row : *rows) {
        if (row.isNull)
            continue;
        const ParsedKeyword parsed = ParseKeywordRow(row.value);
        // The fault and the keyword are tested separately, so a row that is reported can still add
        // its keyword.
        if (!parsed.fault.isEmpty())
            context.AddException(parsed.faultNumber, parsed.fault, 3, KeywordSource());
        if (parsed.keyword)
            keywords << *parsed.keyword;
    }
    keywords_ = keywords;
}

pallor::Verdict KeywordRule::Process(pallor::RuleContext& context, pallor::MessageFields& fields)
{
    pallor::Verdict verdict;
    if (!keywords_) {
        context.AddException(pallor::exnum::ListNotLoaded,
                             QStringLiteral("The keyword list could not be loaded, so the message cannot be "
                                            "checked; it is kept"),
                             3, KeywordSource());
        verdict.haltProc = true;
        verdict.errorNum = pallor::exnum::ListNotLoaded;
        return verdict;
    }
    const QString subject = fields.Text(QStringLiteral("Subject"));
    const std::optional<Keyword> found = FirstKeywordFound(*keywords_, subject, fields.Text(QStringLiteral("Body")));
    if (!found)
        return verdict;

    const QString sender = fields.Text(QStringLiteral("FromAddress"));
    verdict.remove = true;
    // Without a sender address there is nobody to report to, and the message is removed with no
    // report.
    if (found->sendReport && !sender.isEmpty()) {
        bool authDomain = false;
        QString messageID = modUtils::CreateGUIDString();
        QString content = modUtils::GetDefaultCharSet();
        QString reportSubject = QStringLiteral("Undeliverable:") + pallor1::OneLine(subject);
        QString body = NonDeliveryReport(fields.Text(QStringLiteral("ToAddress")), LocalHostName(),
                                         modUtils::GetDomainName(authDomain));
        // The result of the write replaces the true set above: if the report cannot be stored, the
        // message is kept, though later rules are still halted.
        verdict.remove = context.Data().WriteGWItem(modUtils::FormatRFC822Date(QString()),
                                                    QStringLiteral("TesselServer"), messageID, content,
                                                    QStringLiteral("postmaster"), QString(), sender, reportSubject,
                                                    body, QStringLiteral("O"), QString(), QStringLiteral("0"));
    }
    // Logged after the write because the text depends on whether the message is really removed.
    context.AddException(pallor::exnum::ExcludedContent,
                         verdict.remove ? RemovedContentDescription(sender) : KeptContentDescription(sender), 4,
                         QString());
    verdict.haltProc = true;
    return verdict;
}

} // namespace tessel::pallor2
