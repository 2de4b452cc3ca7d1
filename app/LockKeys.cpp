/*
 * Asks the X server for four keyboard indicators by name, and leaves a key's value empty where no
 * answer comes, so that off and unknown stay apart.
 */
#include "app/LockKeys.h"

#include <QGuiApplication>

#ifdef ZEPRIN_HAVE_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#endif

namespace zeprin::internal {

#ifdef ZEPRIN_HAVE_X11
namespace {

std::optional<bool> indicator(Display* display, const char* name) {
    // True looks up an existing atom without creating one, so None means the server does not know
    // the name and there is no indicator to query.
    const Atom atom = XInternAtom(display, name, True);
    if (atom == None) return std::nullopt;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return std::nullopt;
    return on == True;
}

}  // namespace
#endif

LockKeys readLockKeys() {
    LockKeys keys;
#ifdef ZEPRIN_HAVE_X11
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) return keys;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return keys;
    keys.kana = indicator(display, "Kana");
    keys.caps = indicator(display, "Caps Lock");
    keys.num = indicator(display, "Num Lock");
    keys.scroll = indicator(display, "Scroll Lock");
#endif
    return keys;
}

}  // namespace zeprin::internal
