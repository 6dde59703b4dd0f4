#pragma once

#include <QList>
#include <QString>
#include <QVariant>

namespace tessel {

// One element of a procedure's parameter list: name (no prefix), ADO type
// code, declared size and value. The value is normally text; the layer
// converts it to the declared type before binding.
struct SPParameter {
    QString name;
    qint32 type = 0;
    qint32 size = 0;
    QVariant value;

    friend bool operator==(const SPParameter&, const SPParameter&) = default;
};

// A procedure's parameters in the procedure's order. A procedure without
// parameters gets an empty list.
using SPParameters = QList<SPParameter>;

} // namespace tessel
