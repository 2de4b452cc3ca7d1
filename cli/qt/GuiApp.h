// Qt Gui for the command line's pictures (the overlay, the charts): text needs Qt's font
// database, which needs an application object; there is no display, so it is offscreen.
#pragma once

namespace zeprin::internal {

void ensureGuiApplication();

}  // namespace zeprin::internal
