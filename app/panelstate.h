#pragma once
// The main panel's picture of the instrument's front end, and the other state the main
// window's handlers share. Program-wide on purpose: a main window built for a later
// connection attempt works on the same instrument, and the tool-window wiring reads it.

#include "frontend.h"

#include <QIcon>

// Icons of actionSwitch_off: while the instrument is on, and after a switch-off.
extern QIcon deviceOnIcon;
extern QIcon deviceOffIcon;
// Gives the two icons their pictures, once.
void loadPowerIcons();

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

// Everything that restricts the main panel's controls at a moment.
struct PanelRestrictions {
    bool hizMode = false;
    // What an open generator window has asked for while it drives the output.
    bool generatorLimitsAttenuation = false;
    bool generatorLimitsHpf = false;
    bool generatorLimitsOutput = false;
    bool generatorOpen = false;
    bool capMeterOpen = false;
    bool calibrationOpen = false;
    bool calibrationRunning = false;
};

// Which controls those restrictions leave enabled: each from every restriction that bears
// on it, so that no restriction lifts another's.
struct PanelControls {
    bool highAttenuation = true; // rbAtt_2, rbAtt_3
    bool hpfButton = true;       // pbHPF
    bool hpfGroup = true;        // gbHPF
    bool outputGroup = true;     // gbOutput
    bool meterGroups = true;     // gbAtt, gbPreselect, gbPA
    bool panel = true;           // the whole central widget
    bool generatorAction = true;
    bool capMeterAction = true;
    bool calibrationAction = true;
};
PanelControls panelControls(const PanelRestrictions &r);
