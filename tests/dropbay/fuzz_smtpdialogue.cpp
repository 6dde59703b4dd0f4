// libFuzzer entry point for the SMTP dialogue: any client input must give
// replies, never a crash, and never a message without a DATA command.
// Built only with -DTESSEL_FUZZ=ON and clang (see fuzz_mailparse.cpp).
#include "dropbay/server/smtpdialogue.h"

#include <cstddef>
#include <cstdint>

namespace {

class Sink : public tessel::SmtpDialogue::Connection {
public:
    bool sawData = false;
    void Reply(const QString& Text) override
    {
        if (Text.startsWith(QLatin1String("354")))
            sawData = true;
    }
    void WriteLog(qint32, const QString&) override {}
    Outcome HandOver(const QString&, const QString&, const QString&) override
    {
        if (!sawData)
            __builtin_trap();
        return Outcome::Stored;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Sink sink;
    tessel::SmtpDialogue::Settings settings;
    settings.LocalHostName = QStringLiteral("mx");
    settings.MyDomain = QStringLiteral("dom.test");
    settings.AuthDomain = size % 2 == 1;
    settings.ClientAddress = QStringLiteral("127.0.0.1");
    settings.MaxMessage = 2048;
    tessel::SmtpDialogue dialogue(sink, settings);
    dialogue.Greet();
    tessel::LineReader reader;
    reader.Append(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    tessel::LineReader::Line line;
    while (dialogue.CurrentState() != tessel::SmtpDialogue::Closing && reader.Next(line, dialogue.LineLimit()))
        dialogue.HandleLine(line);
    return 0;
}
