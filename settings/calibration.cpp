#include "calibration.h"

#include "commands.h"
#include "inifiles.h"

#include <QSettings>

CalValues typiCal;
CalValues userCal;
bool typiCalValid = false;
bool userCalValid = false;

namespace
{
struct CalSlot {
    CalValues *record;
    const QString *fileName;
};

bool slotFor(int index, CalSlot &slot)
{
    switch (index) {
    case 0:
        slot = {&typiCal, &fileTypiCal};
        return true;
    case 1:
        slot = {&userCal, &fileUserCal};
        return true;
    default:
        return false;
    }
}
} // namespace

void loadCalibration(int index)
{
    CalSlot slot;
    if (!slotFor(index, slot))
        return;
    // A file that QSettings cannot safely decode reads like a missing one: zeros, so an
    // unfinished record that the callers do not accept.
    if (iniFileState(*slot.fileName) != IniFileState::Usable) {
        *slot.record = CalValues();
        return;
    }
    QSettings s(*slot.fileName, QSettings::IniFormat);
    // Read without defaults: a missing key gives zero, so an unfinished record.
    slot.record->calOpen = static_cast<float>(s.value("cal/open").toDouble());
    slot.record->calCalibrator = static_cast<float>(s.value("cal/calibrator").toDouble());
    slot.record->calFixture = static_cast<float>(s.value("cal/fixture").toDouble());
    slot.record->checkcode = static_cast<quint16>(s.value("checkcode").toInt());
}

void saveCalibration(int index)
{
    CalSlot slot;
    if (!slotFor(index, slot))
        return;
    removeRefusedIniFile(*slot.fileName);
    QSettings s(*slot.fileName, QSettings::IniFormat);
    slot.record->checkcode = calDoneCheckcode;
    s.setValue("cal/open", slot.record->calOpen);
    s.setValue("cal/calibrator", slot.record->calCalibrator);
    s.setValue("cal/fixture", slot.record->calFixture);
    s.setValue("checkcode", int(slot.record->checkcode));
    if (s.isWritable())
        s.sync();
}
