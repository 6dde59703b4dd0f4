#include "fetchel/pop3message.h"

#include "common/text/utils.h"
#include "dropbay/mailparse/bodydecoder.h"
#include "dropbay/mailparse/messageparser.h"
#include "modemix/codec/fieldreader.h"

namespace tessel::fetchel {

namespace {

QString Field(const QString& text, const char* name)
{
    return modemix::GetFieldValue(text, QLatin1String(name), 1);
}

} // namespace

void SplitAddress(const QString& Value, QString& Name, QString& Address)
{
    Name.clear();
    if (Value.startsWith(QLatin1Char('"'))) {
        const qsizetype close = Value.left(Value.size() - 1).indexOf(QLatin1Char('"'), 1);
        if (close > 0)
            Name = Value.mid(1, close - 1);
    }
    const qsizetype open = Value.left(Value.size() - 1).indexOf(QLatin1Char('<'));
    if (open < 0) {
        Address = Value;
        return;
    }
    Address = Value.mid(open + 1);
    if (Address.endsWith(QLatin1Char('>')))
        Address.chop(1);
}

FetchedMessage ParseMessage(const QString& RawData)
{
    const QString text = mailparse::UnstuffDots(RawData);
    FetchedMessage m;
    m.MsgDate = Field(text, "Date:");
    if (m.MsgDate.isEmpty())
        m.MsgDate = modUtils::FormatRFC822Date(QString());

    m.MsgID = Field(text, "MESSAGE-ID:");
    if (m.MsgID.startsWith(QLatin1Char('<')))
        m.MsgID.remove(0, 1);
    if (m.MsgID.endsWith(QLatin1Char('>')))
        m.MsgID.chop(1);

    m.ContentType = Field(text, "Content-Type:");
    m.Subject = Field(text, "SUBJECT:");
    QString toName;
    SplitAddress(Field(text, "TO:"), toName, m.ToAddress);
    SplitAddress(Field(text, "FROM:"), m.FromName, m.FromAddress);

    QString transferEncoding;
    m.Body = mailparse::DecodeBody(text, m.ContentType, transferEncoding);
    return m;
}

} // namespace tessel::fetchel
