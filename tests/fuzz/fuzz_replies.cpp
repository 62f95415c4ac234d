// The instrument's short replies as the main window, the battery monitor, the information
// boxes and the generator window take them apart, and the version file "QX7710Utility.dat".

#include "batterylevel.h"
#include "buttonstyle.h"
#include "fuzzinput.h"
#include "inforeplies.h"
#include "tgdialog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray bytes = fuzzBytes(data, size);
    // The transports hand replies on as 8-bit text.
    for (const QString &reply : {QString::fromLatin1(bytes), QString::fromLocal8Bit(bytes)}) {
        trimReply(reply);
        readGeneratorNumber(trimReply(reply));
        temperatureReading(reply);
        diagnosticText(reply);
        fpgaVersion(reply);
        const QString stripped = identityWithoutPrefix(reply);
        firmwareInfo(stripped);
        versionBoxText(reply.left(8), reply.mid(8, 8), stripped, reply);

        batteryReplyUnreadable(reply);
        const float level = batteryLevelPercent(batteryVoltsFromReply(reply));
        batteryChunkStyle(level);
        batteryLevelDebugLine(level);
    }

    writeFuzzFile("QX7710Utility.dat", bytes);
    QString utilityVersion;
    QString setupVersion;
    readVersionsFromFile("QX7710Utility.dat", utilityVersion, setupVersion);
    return 0;
}
