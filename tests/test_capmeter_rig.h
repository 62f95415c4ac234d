#pragma once
// Shared by the capacitance-meter window tests: a meter on the simulated instrument, the
// calibration files as the tests write them, and the texts the window shows.
//
// The window talks to a ScriptedDevice over the real serial transport, so a test scripts
// single replies (instantly) and sees every call; everything else reaches the simulator.

#include "calibration.h"
#include "capmeterdialog.h"
#include "capmodel.h"
#include "iqx7710devices.h"
#include "modalanswerer.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "sportqx7710.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <memory>

inline const QStringList openingCommands = {
    "#SICM ON*",  "#SIRO OFF*",   "#STGS ON*", "#SITG 1*", "#STGF 1e+07*",
    "#STGA 20*",  "#SMAF 1e+07*", "#STAT 0*",  "#SMAT 0*", "#SRBW 7*",
    "#SMPS OFF*", "#SMHT 10*",    "#?DET*"};
inline const QStringList switchOffCommands = {"#SSTP*", "#SITG 0*", "#STGS OFF*", "#SICM OFF*"};

inline const QString typicalQuestion =
    "The typical calibration file do not exist or it is corrupted,\nplease contact your dealer "
    "to have this file.\nWould you like to continue with the user calibration?\nIf 'No' the "
    "CapMeter mode will be cloased.";
inline const QString userWarning =
    "The user calibration file do not exist or it is corrupted.\nThe "
    "calibration is needed for the correct CapMeter usage.";
inline const QString calibrationNeeded = "The calibration is needed for the correct CapMeter usage.";
inline const QString calibrateQuestion = "Would you like to calibrate the CapMeter?";
inline const QString doneQuestion = "The old calibration parameter will be delete, are you sure?";
inline const QString closeQuestion =
    "Closing this window the CapMeter will be switched off,\nare you sure?";

// The warning of a calibration file that could not be written, for a folder in its place.
inline QString notSavedInFolder(const QString &name)
{
    return QStringLiteral("The calibration file %1 could not be written:\n%2")
        .arg(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()), qt_error_string(EISDIR));
}

inline const QString redStyle = "QLabel { color : red; }";
inline const QString blackStyle = "QLabel { color : black; }";

// A calibration file as the program finds it: 0 none, 1 present but unfinished, 2 finished.
enum FileState { NoFile = 0, Unfinished = 1, Finished = 2 };

inline void writeCalFile(const QString &name, FileState state, float open, float calibrator,
                         float fixture)
{
    QFile::remove(name);
    if (state == NoFile)
        return;
    QSettings s(name, QSettings::IniFormat);
    s.setValue("cal/open", open);
    s.setValue("cal/calibrator", calibrator);
    s.setValue("cal/fixture", fixture);
    s.setValue("checkcode", state == Finished ? int(calDoneCheckcode) : 0);
    s.sync();
}

struct FileLevels {
    float open = 0, calibrator = 0, fixture = 0;
    int checkcode = 0;
    bool exists = false;
};

inline FileLevels readCalFile(const QString &name)
{
    FileLevels l;
    l.exists = QFile::exists(name);
    QSettings s(name, QSettings::IniFormat);
    l.open = s.value("cal/open").toFloat();
    l.calibrator = s.value("cal/calibrator").toFloat();
    l.fixture = s.value("cal/fixture").toFloat();
    l.checkcode = s.value("checkcode").toInt();
    return l;
}

inline QByteArray fileBytes(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QString detReply(const QString &level, const QString &status = "NORM")
{
    return QStringLiteral("DET=%1;dBuV;%2;F=10.000000MHz\r\n").arg(level, status);
}

inline void resetMeterState()
{
    typiCal = CalValues();
    userCal = CalValues();
    typiCalValid = userCalValid = false;
    useUserCal = false;
    dispExtended = false;
    capmeasMode = false;
    paramCalOpen = 84.0f;
    paramCalCalibrator = 88.0f;
    errorPrefix = "Error number";
}

// A meter on the simulated instrument.
class MeterRig
{
public:
    MeterRig() : device(&port)
    {
        resetMeterState();
        port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
        opened = port.openDevice();
        device.connected = port.connected;
        sim.server().clearLog();
        // The worked example as the typical calibration, unless a test writes its own.
        writeCalFile(fileTypiCal, Finished, 84.0f, 88.0f, 87.0f);
    }
    ~MeterRig()
    {
        delete meter.data();
        answerer.closeModeless();
        if (port.connected)
            port.closeDevice();
    }

    // As the main window opens it: build, and show unless it closed itself.
    CapMeterDialog *open()
    {
        meter = new CapMeterDialog(&device);
        QObject::connect(meter, &CapMeterDialog::capMeterClose, [this] { ++closeSignals; });
        if (!meter->isClosed()) {
            meter->show();
            meter->setCompactHeight();
        }
        return meter;
    }
    template <class T> T *child(const char *name) const { return meter->findChild<T *>(name); }
    QLabel *reading() const { return child<QLabel>("lbCapMeter"); }
    QTimer *timer() const { return meter->findChild<QTimer *>("det_timer"); }
    QCheckBox *box(const char *name) const { return child<QCheckBox>(name); }
    void readWith(const QString &reply)
    {
        device.script("#?DET*", ScriptedDevice::replies(reply));
        meter->readDetector();
    }
    // Checks a calibration step box; its reading gets the given level.
    void takeStep(const char *name, const QString &level)
    {
        device.script("#?DET*", ScriptedDevice::replies(detReply(level)));
        box(name)->setChecked(true);
    }

    SimFixture sim;
    SPortQx7710 port;
    ScriptedDevice device;
    ModalAnswerer answerer;
    QPointer<CapMeterDialog> meter;
    int closeSignals = 0;
    bool opened = false;
};
