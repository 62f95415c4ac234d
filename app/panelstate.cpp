#include "panelstate.h"

#include <QCoreApplication>

int attenuationDb = 0;
int preselectorBand = 0;
bool preampOn = false;
bool hpfOn = false;
bool rfOutputOn = false;
bool hizMode = false;

QIcon deviceOnIcon;
QIcon deviceOffIcon;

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
