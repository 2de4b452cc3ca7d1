// The view's drawing helpers, shared with the command line's overlay.
#pragma once

#include "platform/ResultDrawing.h"
