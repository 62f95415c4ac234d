#include "sharedstate.h"

#include "inifiles.h"
#include "iqx7710devices.h"

#include <QSettings>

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
    // QSettings would crash on a value it cannot decode; such a file holds nothing usable.
    if (iniFileState(settingsFileName) == IniFileState::Refused) {
        resetParameters();
        return;
    }
    QSettings s(settingsFileName, QSettings::IniFormat);
    // No defaults on purpose: a missing key reads as zero. Out-of-range integers keep
    // their low bits, as the casts do.
    paramTgFrequency = s.value("para/tg_frequency").toDouble();
    paramTgAttenuation = s.value("para/tg_attenuation").toDouble();
    paramAttenuator = static_cast<quint8>(s.value("para/attenuator").toInt());
    paramPreselector = static_cast<quint8>(s.value("para/preselector").toInt());
    paramPreamplifier = s.value("para/preamplifier").toBool();
    paramCapMeter = s.value("para/cap_meter").toBool();
    paramRfOutput = s.value("para/rf_output").toBool();
    paramTgEnabled = s.value("para/tg_enabled").toBool();
    useUserCal = s.value("para/isTypiCal").toBool();
    dispExtended = s.value("para/isDispExtended").toBool();
    paramCalOpen = static_cast<float>(s.value("cal/open").toDouble());
    paramCalCalibrator = static_cast<float>(s.value("cal/calibrator").toDouble());
    paramCalFixture = static_cast<float>(s.value("cal/fixture").toDouble());
    paramCheckcode = static_cast<quint16>(s.value("checkcode").toInt());
}

void saveParameters()
{
    removeRefusedIniFile(settingsFileName);
    QSettings s(settingsFileName, QSettings::IniFormat);
    s.setValue("para/tg_frequency", paramTgFrequency);
    s.setValue("para/tg_attenuation", paramTgAttenuation);
    s.setValue("para/attenuator", int(paramAttenuator));
    s.setValue("para/preselector", int(paramPreselector));
    s.setValue("para/preamplifier", paramPreamplifier);
    s.setValue("para/cap_meter", paramCapMeter);
    s.setValue("para/rf_output", paramRfOutput);
    s.setValue("para/tg_enabled", paramTgEnabled);
    s.setValue("para/isTypiCal", useUserCal);
    s.setValue("para/isDispExtended", dispExtended);
    s.setValue("cal/open", paramCalOpen);
    s.setValue("cal/calibrator", paramCalCalibrator);
    s.setValue("cal/fixture", paramCalFixture);
    s.setValue("checkcode", int(paramCheckcode));
    if (s.isWritable())
        s.sync();
}

void loadOrCreateParameters()
{
    // A directory, an empty file or one that cannot be decoded holds no parameters: like a
    // missing file it gives the defaults, written at once, rather than fourteen zeros.
    if (iniFileState(settingsFileName) == IniFileState::Usable) {
        loadParameters();
    } else {
        resetParameters();
        saveParameters();
    }
}
