#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <type_traits>

namespace tessel::modemix {

// Runs work on the thread of target and waits until it has run. While it
// waits, the calling thread keeps serving its own events, calls from other
// threads included, so that two threads calling each other never lock up.
// On target's own thread the work runs at once. A failure thrown by the work
// is thrown again here; when target or its thread ends before the work could
// run, ComError 462 is thrown.
void RunOn(QObject* target, const std::function<void()>& work);

template <class Fn>
auto CallOn(QObject* target, Fn&& fn) -> std::invoke_result_t<Fn>
{
    using Result = std::invoke_result_t<Fn>;
    if constexpr (std::is_void_v<Result>) {
        RunOn(target, [&] { fn(); });
    } else {
        std::optional<Result> result;
        RunOn(target, [&] { result.emplace(fn()); });
        return std::move(*result);
    }
}

} // namespace tessel::modemix
