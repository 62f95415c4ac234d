#include "uilog.h"

// Debug lines off by default; warnings still pass.
Q_LOGGING_CATEGORY(lcUi, "qx.ui", QtInfoMsg)
