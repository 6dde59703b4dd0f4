#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace tessel {

// The queue item that the rules host hands to a rule: named fields, found
// without regard to case, each a value or Null (an invalid QVariant). A rule
// reads fields by name and may write some back; the host sees which fields
// were written.
class RuleMessage {
public:
    RuleMessage() = default;

    // Adds the field, or replaces its value without marking it written.
    void Add(const QString& name, const QVariant& value);
    // Room for COUNT fields, for a caller that adds them one by one.
    void Reserve(qsizetype count) { fields_.reserve(count); }

    bool Has(const QString& name) const;
    QStringList Names() const;

    // The value; Null for a missing field.
    QVariant Value(const QString& name) const;
    // The value as text. A Null value throws the run-time error 94 ("Invalid
    // use of Null"), a missing field 3265, as the rules expect of a field
    // used as text.
    QString Text(const QString& name) const;
    // The value as text, Null giving the empty text.
    QString TextOrEmpty(const QString& name) const;

    // Writes the field (adding it when missing) and marks it written.
    void SetValue(const QString& name, const QVariant& value);
    bool IsWritten(const QString& name) const;

private:
    struct Field {
        QString name;
        QVariant value;
        bool written = false;
    };
    const Field* Find(const QString& name) const;
    Field* Find(const QString& name);

    QList<Field> fields_;
};

} // namespace tessel
