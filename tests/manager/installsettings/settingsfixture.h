#pragma once

#include "common/settings/reglib.h"
#include "ui/product.h"
#include "ui/support/doubles.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>

// Reading and writing the installation's settings apart from the code
// under test, and finding a dialog's controls by name.
namespace tessel::test {

inline QString keyPath(const QString& subKey)
{
    return subKey.isEmpty() ? ui::registryRoot() : ui::registryRoot() + QLatin1Char('\\') + subKey;
}

// The stored text, or "<absent>".
inline QString stored(const QString& subKey, const QString& name)
{
    QVariant value;
    RegLib().ReadRegValue(RegHive::LocalMachine, keyPath(subKey), name, RegValueType::String,
                          QStringLiteral("<absent>"), value);
    return value.toString();
}

inline void store(const QString& subKey, const QString& name, const QString& value)
{
    RegLib().WriteRegValue(RegHive::LocalMachine, keyPath(subKey), name, RegValueType::String, value);
}

template <typename T = QLineEdit>
T* control(QWidget* dialog, const char* name)
{
    T* found = dialog->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control " << name;
    return found;
}

// Types into a box and leaves it, as the operator would.
inline void typeAndLeave(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->setText(text);
    box->setModified(true); // as typing marks it
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(box, &out);
}

} // namespace tessel::test
