// The library's failures as the public Error: the engine's kind, its English text for what()
// and its Japanese one from the same catalogue as the desktop's messages.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "engine/Failure.h"
#include "formats/Messages.h"
#include "zeprin/zeprin.h"

namespace zeprin::internal {

static_assert(static_cast<int>(ErrorKind::PitchBelowOne) == static_cast<int>(FailureKind::PitchBelowOne) + 1 &&
                  static_cast<int>(ErrorKind::WindowCannotHoldTemplate) ==
                      static_cast<int>(FailureKind::WindowCannotHoldTemplate) + 1,
              "ErrorKind lists FailureKind in its order, after Other");

inline ErrorKind errorKind(FailureKind kind) { return static_cast<ErrorKind>(static_cast<int>(kind) + 1); }

inline Error errorOf(const Failure& f) { return Error(errorKind(f.kind), msg::english(f), msg::japanese(f)); }

// The call's value, or its Error's texts and kind; memory that cannot be had is OutOfMemory.
template <typename T, typename Fn>
Outcome<T> attempt(Fn fn) noexcept {
    Outcome<T> o;
    try {
        o.value = fn();
    } catch (const Error& e) {
        o.error = e.what();
        o.kind = e.kind();
        o.japanese = e.japanese();
    } catch (const std::bad_alloc&) {
        const Failure f = Failure::of(FailureKind::OutOfMemory);
        o.error = msg::english(f);
        o.kind = ErrorKind::OutOfMemory;
        o.japanese = msg::japanese(f);
    } catch (const std::exception& e) {
        o.error = e.what();
        o.japanese = e.what();
    }
    return o;
}

}  // namespace zeprin::internal
