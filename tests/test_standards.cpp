// The demo's road through the capacitance meter and the automatic calibration, with the
// standards attached to the simulated input as a demo user attaches them through the
// simulator's control channel: the meter's three-point calibration from no calibration file
// at all to a usable record, and an automatic calibration run that starts from that record.

#include "acldialog.h"
#include "calibratore.h"
#include "factortables.h"
#include "test_capmeter_rig.h"
#include "parallelmain.h"
#include "usbqx7710.h"

#include <QTextBrowser>

#include <cmath>

namespace
{

// What the control channel's line does to the simulator.
void attach(SimServer &sim, const char *input)
{
    bool ok = false;
    sim.withInstrument([&](SimInstrument &qx) {
        QByteArray connected;
        QByteArray error;
        ok = qx.connectInput(input, &connected, &error);
    });
    QVERIFY2(ok, input);
}

// A stricter reading of a usable record than the meter's own: every 0.1 dB from the open
// level up to the level of the meter's range reads, through the root 2 dV / (a + sqrt(a^2 +
// 4 b dV)) that stays accurate however small b is, a finite capacitance that never falls.
bool readsEveryLevel(const CalValues &record)
{
    const CalCoefficients k = fitCalCoefficients(record);
    const double volts = std::pow(10.0, double(record.calOpen) / 20.0) / 1e6 +
                         k.coefA * meterRangePf + k.coefB * meterRangePf * meterRangePf;
    const double top = 20.0 * std::log10(volts * 1e6);
    if (!(top > record.calOpen))
        return false;
    const double uOpen = levelToMicrovolts(record.calOpen);
    double previous = 0.0;
    for (int step = 0; record.calOpen + 0.1 * step <= top; ++step) {
        const double dV = (levelToMicrovolts(record.calOpen + 0.1f * step) - uOpen) / 1e6;
        const double c = 2.0 * dV / (k.coefA + std::sqrt(k.coefA * k.coefA + 4.0 * k.coefB * dV));
        if (!std::isfinite(c) || c < previous)
            return false;
        previous = c;
    }
    return true;
}

float shownPf(const CapMeterDialog &meter)
{
    return meter.findChild<QLabel *>("lbCapMeter")->text().remove(" pF").toFloat();
}

// The meter's calibration as a new user takes it in the demo: with no calibration file the
// meter offers the user calibration and its calibration mode at once; before each step the
// simulator's input gets the standard the step names. Leaves the meter closed.
void calibrateMeter(IQx7710Devices *device, SimServer &sim, ModalAnswerer &answerer)
{
    resetMeterState();
    QVERIFY(!QFile::exists(fileTypiCal) && !QFile::exists(fileUserCal));
    answerer.clear();
    answerer.answerNext(QMessageBox::Yes); // go on with the user calibration
    answerer.answerNext(QMessageBox::Ok);  // it is missing, says its selection
    answerer.answerNext(QMessageBox::Ok);  // and the meter
    answerer.answerNext(QMessageBox::Yes); // calibrate now
    CapMeterDialog meter(device);
    QVERIFY(!meter.isClosed());
    meter.show();
    QCOMPARE(answerer.boxes().last().text, calibrateQuestion);
    QVERIFY(meter.findChild<QCheckBox *>("ckbCal")->isChecked());

    const std::pair<const char *, const char *> steps[] = {
        {"open", "ckbOpen"}, {"calibrator", "ckbCalibrator"}, {"fixture", "ckbFix"}};
    for (const auto &[input, box] : steps) {
        attach(sim, input);
        meter.findChild<QCheckBox *>(box)->setChecked(true);
    }
    auto *done = meter.findChild<QPushButton *>("pbCalDone");
    QVERIFY(done->isEnabled());
    answerer.answerNext(QMessageBox::Yes);
    done->click();
    QCOMPARE(answerer.boxes().last().text, doneQuestion);
    QVERIFY(!meter.findChild<QCheckBox *>("ckbCal")->isChecked());

    // The record reads its standards back.
    for (const auto &[input, pf] : {std::pair<const char *, float>{"fixture", 15.5f},
                                    {"calibrator", 19.6f},
                                    {"cap 6.3", 6.3f}}) {
        attach(sim, input);
        meter.readDetector();
        QVERIFY2(qAbs(shownPf(meter) - pf) < 0.05f, input);
    }
    answerer.answerNext(QMessageBox::Yes);
    meter.close();
    QCOMPARE(answerer.pendingAnswers(), 0);
    QCOMPARE(answerer.unexpected(), 0);
}

} // namespace

class TestStandards : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void meterCalibrationGivesUsableRecord();
    void automaticCalibrationRunsFromThatRecord();
};

void TestStandards::init()
{
    adcMap.clear();
    adcWide = false;
    QFile::remove(Calibratore::factorFilePath());
    QFile::remove(Calibratore::calibrationLogPath());
}

void TestStandards::cleanup()
{
    init();
}

void TestStandards::meterCalibrationGivesUsableRecord()
{
    SimFixture sim;
    QVERIFY(sim.isValid());
    SPortQx7710 port;
    port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
    QVERIFY(port.openDevice());
    ModalAnswerer answerer;

    calibrateMeter(&port, sim.server(), answerer);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(useUserCal);
    QVERIFY(loadUsableCalibration(1));
    QVERIFY(readsEveryLevel(userCal));
    // What the simulator holds as the instrument's own levels of the three standards.
    QCOMPARE(userCal.calOpen, 84.0f);
    QCOMPARE(userCal.calCalibrator, 88.0f);
    QCOMPARE(userCal.calFixture, 87.0f);

    // The classes the status line and the rod check give the other inputs.
    const CalCoefficients coef = fitCalCoefficients(userCal);
    for (const auto &[input, expected] : {std::pair<const char *, AntennaState>{"open", NoAntenna},
                                          {"antenna", AntennaOk},
                                          {"short", Short}}) {
        attach(sim.server(), input);
        QString reply;
        QVERIFY(port.query("#?DET*", reply, 35));
        const QString level = reply.mid(4).section(';', 0, 0);
        AntennaState state = AntennaError;
        if (!antennaStateOf(capacitanceFromLevel(level.toFloat(), userCal, coef),
                            reply.contains("OVER"), state))
            state = Short;
        QVERIFY2(state == expected, input);
    }
    port.closeDevice();
}

// Over USB, the link of "Connect" in the demo and the only one that reads the instrument's
// calibration log.
void TestStandards::automaticCalibrationRunsFromThatRecord()
{
    SimFixture sim;
    QVERIFY(sim.isValid());
    sim.server().withInstrument([](SimInstrument &qx) {
        qx.calibrated = false;
        qx.tableFrequenciesMHz = {1.0, 10.0};
        qx.aclSteps = 3;
        qx.aclStepMs = 100;
    });
    USBQx7710 usb;
    QVERIFY(usb.openDevice());
    ModalAnswerer answerer;
    calibrateMeter(&usb, sim.server(), answerer);
    if (QTest::currentTestFailed())
        return;

    answerer.clear();
    answerer.answerNext(QMessageBox::Ok); // the instrument is not calibrated yet
    Calibratore window(&usb);
    window.show();
    auto *start = window.findChild<QPushButton *>("pbCorr");

    // The rod attached: the check finds it and asks.
    attach(sim.server(), "antenna");
    answerer.answerNext(QMessageBox::Ok); // remove the rod
    answerer.answerNext(QMessageBox::No);
    sim.server().clearLog();
    start->click();
    QCOMPARE(answerer.boxes().last().icon, QMessageBox::Question);
    QVERIFY(sim.server().commands().contains("#?DET*"));
    QVERIFY(!sim.server().commands().contains("#SACL*"));

    // The rod removed: the run starts without a question, its log comes, and the new
    // factors follow.
    attach(sim.server(), "open");
    answerer.clear();
    answerer.answerNext(QMessageBox::Ok);
    sim.server().clearLog();
    start->click();

    // No question, no warning: only the reminder, and the progress box of the download.
    QCOMPARE(answerer.boxes().first().icon, QMessageBox::Information);
    for (const RecordedBox &box : answerer.boxes().mid(1))
        QVERIFY2(box.icon == QMessageBox::NoIcon, qPrintable(box.text));
    const QStringList commands = sim.server().commands();
    QVERIFY(commands.contains("#SACL*"));
    QCOMPARE(commands.filter("#?FCT ").size(), factorQueryCount);
    const QByteArray log = fileBytes(Calibratore::calibrationLogPath());
    QVERIFY2(log.endsWith("Autocalibration Successfully Terminated\r\n"), log.constData());
    const QString shown = window.log()->findChild<QTextBrowser *>("tbData")->toPlainText();
    QVERIFY(shown.startsWith("Start autocalibration\n"));
    QVERIFY(shown.contains("Calibration step 3 of 3 ... done"));
    const QByteArray factors = fileBytes(Calibratore::factorFilePath());
    for (const QStringList &rows : window.fileRows()) {
        QCOMPARE(rows.size(), 2);
        for (const QString &row : rows)
            QVERIFY2(factors.contains(row.toLatin1() + "\r\n"), qPrintable(row));
    }
}

QX_TEST_MAIN_PARALLEL(TestStandards)
#include "test_standards.moc"
