#pragma once

#include <QString>
#include <stdexcept>

namespace tessel::bench {

// Ends the run: the message says which step failed and why. Thrown rather
// than exiting so that the throwaway cluster and database are removed.
class BenchFailure : public std::runtime_error {
public:
    explicit BenchFailure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

} // namespace tessel::bench
