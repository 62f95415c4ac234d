#pragma once
// The main panel's picture of the instrument's front end, and the other state the main
// window's handlers share. Program-wide on purpose: a main window built for a later
// connection attempt works on the same instrument, and the tool-window wiring reads it.

#include <QIcon>

extern int attenuationDb;   // 0, 10, 20 or 30
extern int preselectorBand; // 0 (off) to 5
extern bool preampOn;
extern bool hpfOn;
extern bool rfOutputOn;
extern bool hizMode; // false: antenna mode

// Icons of actionSwitch_off: while the instrument is on, and after a switch-off.
extern QIcon deviceOnIcon;
extern QIcon deviceOffIcon;

// True while a capacitance meter opened by the main window is open.
extern bool capMeterOpen;

// The last battery voltage read (V), 0 until the first reading.
extern float batteryVoltage;
// True once this program has enabled the fibre-optic link to the 6285R.
extern bool foLinkOn;

// The preamplifier button's text while on, shared by the toggle and the initialisation.
QString preampOnText();
// The other texts of the on/off buttons (pbPA, pbHPF, pbOutput), shared the same way and by
// the language change, which must put back exactly what the toggles and the initialisation
// write.
extern const QString hpfOnText;      // "150 kHz"
extern const QString hpfOffText;     // "9 kHz"
extern const QString switchOnText;   // "ON", the analog output
extern const QString switchOffText;  // "OFF", the preamplifier and the analog output
