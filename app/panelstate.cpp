#include "panelstate.h"

#include <QCoreApplication>

QIcon deviceOnIcon;
QIcon deviceOffIcon;

void loadPowerIcons()
{
    if (deviceOnIcon.isNull())
        deviceOnIcon.addFile(":/image/Resources/b_exit.png", QSize(), QIcon::Normal, QIcon::Off);
    if (deviceOffIcon.isNull())
        deviceOffIcon.addFile(":/image/Resources/b_shutdown.png", QSize(), QIcon::Normal,
                              QIcon::Off);
}

bool capMeterOpen = false;
float batteryVoltage = 0.0f;
bool foLinkOn = false;

const QString hpfOnText = QStringLiteral("150 kHz");
const QString hpfOffText = QStringLiteral("9 kHz");
const QString switchOnText = QStringLiteral("ON");
const QString switchOffText = QStringLiteral("OFF");

QString preampOnText()
{
    return QCoreApplication::translate("MainWindow", "ON");
}

PanelControls panelControls(const PanelRestrictions &r)
{
    PanelControls c;
    // The high-impedance receiver works with at most 10 dB and without the filter; a
    // generator driving the output must not be attenuated further; the meter needs the
    // bare input left alone; a calibration run holds the instrument for its whole length.
    c.highAttenuation = !r.hizMode && !r.generatorLimitsAttenuation;
    c.hpfButton = !r.hizMode && !r.generatorLimitsHpf;
    c.hpfGroup = c.hpfButton && !r.capMeterOpen;
    c.outputGroup = !r.generatorLimitsOutput && !r.capMeterOpen;
    c.meterGroups = !r.capMeterOpen;
    c.panel = !r.calibrationRunning;
    // One tool at a time, but for the calibration, which may join the generator or the meter.
    const bool toolOpen = r.generatorOpen || r.capMeterOpen || r.calibrationOpen;
    c.generatorAction = !toolOpen && !r.calibrationRunning;
    c.capMeterAction = !toolOpen && !r.calibrationRunning;
    c.calibrationAction = !r.calibrationOpen && !r.calibrationRunning;
    return c;
}
