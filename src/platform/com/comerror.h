#pragma once

#include <QString>
#include <QtGlobal>
#include <exception>
#include <string>

namespace tessel {

// A failure that crosses a component boundary: a number, a source and a
// description, as callers of the components expect to receive them.
class ComError : public std::exception {
public:
    ComError(qint32 number, QString source, QString description)
        : number_(number), source_(std::move(source)), description_(std::move(description)),
          what_(QStringLiteral("%1: %2. %3").arg(source_).arg(number_).arg(description_).toStdString())
    {
    }

    qint32 number() const noexcept { return number_; }
    const QString& source() const noexcept { return source_; }
    const QString& description() const noexcept { return description_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    qint32 number_;
    QString source_;
    QString description_;
    std::string what_;
};

namespace error {
// The provider's generic failure: a busy, locked or lost database.
inline constexpr qint32 GenericFailure = qint32(0x80004005u);
// An integrity violation; the description names the table concerned.
inline constexpr qint32 IntegrityViolation = qint32(0x80040E2Fu);
// The server process of an object is gone.
inline constexpr qint32 RemoteServerGone = 462;
// A class cannot be created.
inline constexpr qint32 CannotCreateObject = 429;
// Operation on a closed or unopened object.
inline constexpr qint32 ObjectClosed = 3704;
} // namespace error

} // namespace tessel
