#pragma once
// The one way out of the program other than the main window's orderly close: the fatal
// paths and "&Exit" end the process at once, so nothing is saved on the way out.
[[noreturn]] void endProcess(int exitCode);

// The exit code when the main window gives up on the instrument (seen as 6 on Linux).
constexpr int exitDeviceLost = -250;
