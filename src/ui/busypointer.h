#pragma once

// The busy pointer over every window of the program while a long operation
// runs on the interface thread (a query, a connection test): set when made,
// the normal pointer back when it goes, also when the operation throws.
namespace tessel::ui {

class BusyPointer {
public:
    BusyPointer();
    ~BusyPointer();
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;

    // True while any BusyPointer lives.
    static bool active();
};

} // namespace tessel::ui
