// A calibration file as the capacitance meter and the rod check load it, then saved as a
// finished calibration and loaded again.

#include "calibration.h"
#include "commands.h"
#include "fuzzinput.h"
#include "inifiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    writeFuzzFile(fileTypiCal, fuzzBytes(data, size));
    loadCalibration(0);
    if (iniFileState(fileTypiCal) != IniFileState::Usable && typiCal.checkcode != 0)
        fuzzFailure("a file that was not read gave a check code");
    saveCalibration(0);
    typiCal.checkcode = 0;
    loadCalibration(0);
    if (typiCal.checkcode != calDoneCheckcode)
        fuzzFailure("a saved calibration does not read back as finished");
    return 0;
}
