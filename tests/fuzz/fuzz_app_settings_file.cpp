// The application settings file "QX7710Utility" as the start window and the main window read
// it, then written as the close handling writes it: the stored language and any geometry.

#include "appsettings.h"
#include "fuzzinput.h"
#include "inifiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray content = fuzzBytes(data, size);
    writeFuzzFile(appSettingsFileName, content);
    const QString language = storedLanguage();
    storeAppSettings(language, content.left(64));
    if (storedLanguage() != language)
        fuzzFailure("the written language is not read back");
    return 0;
}
