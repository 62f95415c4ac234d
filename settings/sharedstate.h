#pragma once
// Program-wide state. Every window works on one instrument, so these are plain variables
// defined once and reached directly; only the GUI thread touches them, so nothing is locked.

#include <QString>
#include <QtGlobal>

class IQx7710Devices;

// What the instrument said about itself.
extern QString deviceIdentity;
extern QString deviceSerialNumber;
// Whether the instrument is believed switched on (changed through FrontEnd::setDeviceOn, which
// every window follows), and whether the link is open.
extern bool deviceOn;
extern bool deviceConnected;
// "Error number" as the start window translated it; the head of every exchange error text.
extern QString errorPrefix;
// "<errorPrefix> <code> - <text>": the text windows show after a failed exchange.
QString exchangeErrorText(IQx7710Devices *device);
// Command-line switches, set once by main() before any window exists.
extern bool debugMode;
extern bool serviceMode;
extern bool capmeasMode;

// The parameters file "QX7710Init" (INI, in the working directory).
extern const QString settingsFileName;
extern double paramTgFrequency;
extern double paramTgAttenuation;
extern quint8 paramAttenuator;
extern quint8 paramPreselector;
extern bool paramPreamplifier;
extern bool paramCapMeter;
extern bool paramRfOutput;
extern bool paramTgEnabled;
extern bool useUserCal;   // key "para/isTypiCal": true selects UserCal.dat
extern bool dispExtended; // the capacitance meter's extended display
extern float paramCalOpen;
extern float paramCalCalibrator;
extern float paramCalFixture;
extern quint16 paramCheckcode;
constexpr quint16 defaultParamCheckcode = 0x7710;

void resetParameters();
void loadParameters();
void saveParameters();
// The rule of each main window's construction: load the file, or create it with defaults.
void loadOrCreateParameters();
