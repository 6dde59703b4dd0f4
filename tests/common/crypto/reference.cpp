/*
 * Sends one JSON request to a Python script on its standard input and parses the JSON array it
 * prints. Whatever goes wrong on the way adds a failure to the running test and gives back an
 * empty array.
 */
#include "reference.h"

#include "support/testenv.h"

#include <QJsonDocument>
#include <QProcess>

#include <gtest/gtest.h>

namespace tessel::test {

QJsonArray runReference(const QJsonObject& request)
{
    QProcess python;
    python.start(pythonProgram(),
                 {sourceDir() + QStringLiteral("/tests/common/crypto/reference.py")});
    if (!python.waitForStarted()) {
        ADD_FAILURE() << "python3 did not start: " << python.errorString().toStdString();
        return {};
    }
    python.write(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // Closing the channel marks the end of the request; a reader that waits for end of input would
    // otherwise block until the time-out.
    python.closeWriteChannel();
    // Only a guard against a hung interpreter.
    if (!python.waitForFinished(120000) || python.exitStatus() != QProcess::NormalExit
        || python.exitCode() != 0) {
        ADD_FAILURE() << "reference.py failed: " << python.readAllStandardError().toStdString();
        python.kill();
        return {};
    }
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(python.readAllStandardOutput(), &parseError);
    // An answer that is valid JSON but an object also ends here.
    if (!answer.isArray()) {
        ADD_FAILURE() << "reference.py gave no list: " << parseError.errorString().toStdString();
        return {};
    }
    return answer.array();
}

} // namespace tessel::test
