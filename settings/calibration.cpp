#include "calibration.h"

#include "commands.h"
#include "inifiles.h"

#include <QByteArray>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

CalValues typiCal;
CalValues userCal;
bool typiCalValid = false;
bool userCalValid = false;

namespace
{
// About the size of a calibration file.
constexpr int probeBytes = 128;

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

// Why fileName can't be written: QSettings only tells that it failed. The probe writes as
// QSettings does, into a new file beside it that would replace it, and is thrown away.
QString whyNotWritable(const QString &fileName)
{
    const QFileInfo info(fileName);
    if (info.isDir())
        return qt_error_string(EISDIR);
    // Something other than a file holds the name: it is never written over.
    if (info.exists() && !info.isFile())
        return qt_error_string(EEXIST);
    QSaveFile probe(fileName);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    // A full disk shows only when the bytes go out.
    const QByteArray bytes(probeBytes, '\n');
    if (probe.write(bytes) != bytes.size() || !probe.flush())
        return probe.errorString();
    probe.cancelWriting();
    return qt_error_string(EIO);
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

bool saveCalibration(int index, QString *reason)
{
    CalSlot slot;
    if (!slotFor(index, slot))
        return false;
    slot.record->checkcode = calDoneCheckcode;
    const std::unique_ptr<QSettings> s = openIniFile(*slot.fileName);
    if (s) {
        s->setValue("cal/open", slot.record->calOpen);
        s->setValue("cal/calibrator", slot.record->calCalibrator);
        s->setValue("cal/fixture", slot.record->calFixture);
        s->setValue("checkcode", int(slot.record->checkcode));
        if (s->isWritable()) {
            s->sync();
            if (s->status() == QSettings::NoError)
                return true;
        }
    }
    if (reason)
        *reason = whyNotWritable(*slot.fileName);
    return false;
}
