#pragma once
// The battery monitor's arithmetic, kept apart from the window so that it can be checked
// value by value.

#include <QString>

// Charge level in percent for a battery voltage: 6.65 V is empty, 8.2 V full, clamped to
// 0..100. Worked out in single precision throughout, as the firmware's tables are, so that
// the two ends come out as exactly 0 and 100.
float batteryLevelPercent(float volts);

// "***" in a "#?BAT*" reply: the instrument has no reading to give.
bool batteryReplyUnreadable(const QString &reply);

// The voltage of a "#?BAT*" reply ("BAT= 7.42\r"); 0 when what is left is not a number.
float batteryVoltsFromReply(const QString &reply);

// The chunk colour for a level: "red;" up to 20 %, "yellow;" up to 40 %, else "green;".
QString batteryChunkColour(float level);

// The progress bar's style sheet for a level.
QString batteryChunkStyle(float level);

// The debug line written after each reading.
QString batteryLevelDebugLine(float level);
