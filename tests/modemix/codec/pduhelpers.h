#pragma once

#include <QString>
#include <QStringList>
#include <cstdlib>
#include <random>

// Helpers shared by the codec's property and randomised tests.
namespace tessel::modemix::test {

// The SMS-DELIVER that a recipient gets for an SMS-SUBMIT of our encoder
// (service centre +447802000332, sender of the submit's destination), or the
// empty text when the submit does not parse.
QString SubmitToDeliver(const QString& submit);

// Seed of a randomised test: TESSEL_TEST_SEED when set, else a fixed one.
unsigned TestSeed();

// Every character of the default alphabet (the escape excluded) and of its
// extension table.
QString GsmCharacters();

// Every character of Windows-1252, one per byte value.
QString Windows1252Characters();

} // namespace tessel::modemix::test
