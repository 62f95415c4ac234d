#pragma once
// The windows' own debug lines (steps, measured values, closing). Quiet unless debug mode
// or QT_LOGGING_RULES ("qx.ui.debug=true") asks for them; the protocol trace is qx.wire.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
