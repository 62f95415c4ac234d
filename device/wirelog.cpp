#include "wirelog.h"

// Debug lines off by default; warnings still pass.
Q_LOGGING_CATEGORY(lcWire, "qx.wire", QtInfoMsg)
