#include "processexit.h"

#include <cstdio>
#include <cstdlib>

void endProcess(int exitCode)
{
    // _Exit rather than exit: the windows, the transport and QApplication are still alive
    // here, and running Qt's global destructors underneath them can crash on the way out,
    // which would turn the intended exit code into a signal.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(exitCode);
}
