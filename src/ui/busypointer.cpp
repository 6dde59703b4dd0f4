/*
 * Counts the living BusyPointers and gives each its own Qt override cursor, so nested ones unwind
 * one by one.
 */
#include "ui/busypointer.h"

#include <QApplication>
#include <QCursor>

namespace tessel::ui {

namespace {
int depth = 0;
}

BusyPointer::BusyPointer()
{
    ++depth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyPointer::~BusyPointer()
{
    QApplication::restoreOverrideCursor();
    --depth;
}

bool BusyPointer::active() { return depth > 0; }

} // namespace tessel::ui
