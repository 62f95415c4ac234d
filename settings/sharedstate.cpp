#include "sharedstate.h"

#include "inifiles.h"
#include "iqx7710devices.h"

QString deviceIdentity;
QString deviceSerialNumber;
bool deviceOn = false;
bool deviceConnected = false;
QString errorPrefix;
QString exchangeErrorText(IQx7710Devices *device)
{
    return errorPrefix +
           QString(" %1 - %2").arg(device->getLastError()).arg(device->getErrorString());
}

bool debugMode = false;
bool serviceMode = false;
bool capmeasMode = false;

const QString settingsFileName = QStringLiteral("QX7710Init");
double paramTgFrequency = 0.0;
double paramTgAttenuation = 0.0;
quint8 paramAttenuator = 0;
quint8 paramPreselector = 0;
bool paramPreamplifier = false;
bool paramCapMeter = false;
bool paramRfOutput = false;
bool paramTgEnabled = false;
bool useUserCal = false;
bool dispExtended = false;
float paramCalOpen = 0.0f;
float paramCalCalibrator = 0.0f;
float paramCalFixture = 0.0f;
quint16 paramCheckcode = 0;

void resetParameters()
{
    paramTgFrequency = 15.0;
    paramTgAttenuation = 10.0;
    paramAttenuator = 0;
    paramPreselector = 0;
    paramPreamplifier = false;
    paramCapMeter = false;
    paramRfOutput = false;
    paramTgEnabled = false;
    useUserCal = false;
    dispExtended = false;
    paramCalOpen = 84.0f;
    paramCalCalibrator = 88.0f;
    // paramCalFixture has no default: whatever it holds is kept.
    paramCheckcode = defaultParamCheckcode;
}

void loadParameters()
{
    const std::unique_ptr<QSettings> s = openIniFile(settingsFileName);
    // No defaults on purpose: a missing key, or a file that is none, reads as zero.
    // Out-of-range integers keep their low bits, as the casts do.
    const auto value = [&s](const char *key) { return s ? s->value(key) : QVariant(); };
    paramTgFrequency = value("para/tg_frequency").toDouble();
    paramTgAttenuation = value("para/tg_attenuation").toDouble();
    paramAttenuator = static_cast<quint8>(value("para/attenuator").toInt());
    paramPreselector = static_cast<quint8>(value("para/preselector").toInt());
    paramPreamplifier = value("para/preamplifier").toBool();
    paramCapMeter = value("para/cap_meter").toBool();
    paramRfOutput = value("para/rf_output").toBool();
    paramTgEnabled = value("para/tg_enabled").toBool();
    useUserCal = value("para/isTypiCal").toBool();
    dispExtended = value("para/isDispExtended").toBool();
    paramCalOpen = static_cast<float>(value("cal/open").toDouble());
    paramCalCalibrator = static_cast<float>(value("cal/calibrator").toDouble());
    paramCalFixture = static_cast<float>(value("cal/fixture").toDouble());
    paramCheckcode = static_cast<quint16>(value("checkcode").toInt());
}

void saveParameters()
{
    const std::unique_ptr<QSettings> s = openIniFile(settingsFileName);
    if (!s)
        return;
    s->setValue("para/tg_frequency", paramTgFrequency);
    s->setValue("para/tg_attenuation", paramTgAttenuation);
    s->setValue("para/attenuator", int(paramAttenuator));
    s->setValue("para/preselector", int(paramPreselector));
    s->setValue("para/preamplifier", paramPreamplifier);
    s->setValue("para/cap_meter", paramCapMeter);
    s->setValue("para/rf_output", paramRfOutput);
    s->setValue("para/tg_enabled", paramTgEnabled);
    s->setValue("para/isTypiCal", useUserCal);
    s->setValue("para/isDispExtended", dispExtended);
    s->setValue("cal/open", paramCalOpen);
    s->setValue("cal/calibrator", paramCalCalibrator);
    s->setValue("cal/fixture", paramCalFixture);
    s->setValue("checkcode", int(paramCheckcode));
    if (s->isWritable())
        s->sync();
}

void loadOrCreateParameters()
{
    // A directory, an empty file or one holding nothing the program can read holds no
    // parameters: like a missing file it gives the defaults, written at once (unless the name
    // is taken by something other than a file), rather than fourteen zeros.
    if (iniFileHoldsValues(settingsFileName)) {
        loadParameters();
    } else {
        resetParameters();
        saveParameters();
    }
}
