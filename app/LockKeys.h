// The keyboard's lock keys as the window system reports them, for the status bar's panes.
#pragma once

#include <optional>

namespace zeprin::internal {

struct LockKeys {
    std::optional<bool> kana, caps, num, scroll;  // nothing where the system does not tell
};

// On X11, the keyboard extension's indicators; elsewhere (offscreen, Wayland) nothing is known.
LockKeys readLockKeys();

}  // namespace zeprin::internal
