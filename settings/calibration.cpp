#include "calibration.h"

#include "commands.h"
#include "inifiles.h"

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
    const std::unique_ptr<QSettings> s = openIniFile(*slot.fileName);
    // Read without defaults: a missing key, or a file that is none, gives zero, so an
    // unfinished record that the callers do not accept.
    const auto value = [&s](const char *key) { return s ? s->value(key) : QVariant(); };
    slot.record->calOpen = static_cast<float>(value("cal/open").toDouble());
    slot.record->calCalibrator = static_cast<float>(value("cal/calibrator").toDouble());
    slot.record->calFixture = static_cast<float>(value("cal/fixture").toDouble());
    slot.record->checkcode = static_cast<quint16>(value("checkcode").toInt());
}

void saveCalibration(int index)
{
    CalSlot slot;
    if (!slotFor(index, slot))
        return;
    slot.record->checkcode = calDoneCheckcode;
    const std::unique_ptr<QSettings> s = openIniFile(*slot.fileName);
    if (!s)
        return;
    s->setValue("cal/open", slot.record->calOpen);
    s->setValue("cal/calibrator", slot.record->calCalibrator);
    s->setValue("cal/fixture", slot.record->calFixture);
    s->setValue("checkcode", int(slot.record->checkcode));
    if (s->isWritable())
        s->sync();
}
