// A calibration file as the capacitance meter and the rod check load it, then saved as a
// finished calibration and loaded again.

#include "calibration.h"
#include "commands.h"
#include "fuzzinput.h"
#include "inifiles.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray content = fuzzBytes(data, size);
    writeFuzzFile(fileTypiCal, content);
    loadCalibration(0);
    if (typiCal.checkcode != quint16(readIniContent(content).value("checkcode").toInt()))
        fuzzFailure("the check code is not the one the file holds");
    const CalValues loaded = typiCal;
    saveCalibration(0);
    typiCal = CalValues();
    loadCalibration(0);
    if (typiCal.checkcode != calDoneCheckcode)
        fuzzFailure("a saved calibration does not read back as finished");
    // NaN levels compare unequal to themselves: compare the bits.
    if (std::memcmp(&typiCal.calOpen, &loaded.calOpen, sizeof(float)) != 0 ||
        std::memcmp(&typiCal.calFixture, &loaded.calFixture, sizeof(float)) != 0)
        fuzzFailure("the saved levels read back differently");
    return 0;
}
