#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace tessel::test {

// Runs reference.py beside this file on one request and returns its answer.
// A failing run fails the calling test and gives an empty list.
QJsonArray runReference(const QJsonObject& request);

} // namespace tessel::test
