#pragma once
// The protocol trace: what is written to the instrument and what is read back. Quiet unless
// debug mode or QT_LOGGING_RULES ("qx.wire.debug=true") asks for it.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWire)
