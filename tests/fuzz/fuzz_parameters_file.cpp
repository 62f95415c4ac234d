// The parameters file "QX7710Init" as each main window's construction reads it and the close
// handling writes it back. What the program writes, it must read again.

#include "fuzzinput.h"
#include "inifiles.h"
#include "sharedstate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    writeFuzzFile(settingsFileName, fuzzBytes(data, size));
    loadOrCreateParameters();
    saveParameters();
    if (!iniFileHoldsValues(settingsFileName))
        fuzzFailure("the saved parameters file is not read back");
    const quint8 attenuator = paramAttenuator;
    const quint16 checkcode = paramCheckcode;
    const bool userCal = useUserCal;
    loadParameters();
    if (paramAttenuator != attenuator || paramCheckcode != checkcode || useUserCal != userCal)
        fuzzFailure("the saved parameters read back differently");
    return 0;
}
