// The capacitance model (level conversion, fit, inversion, antenna classes) and the
// stand-alone antenna measurement against the simulator.

#include "calibration.h"
#include "capmodel.h"
#include "modalanswerer.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "sportqx7710.h"
#include "parallelmain.h"

#include <QProgressBar>
#include <QRandomGenerator>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(AntennaState)
Q_DECLARE_METATYPE(CalValues)

namespace
{

CalValues record(float open, float calibrator, float fixture)
{
    CalValues r;
    r.calOpen = open;
    r.calCalibrator = calibrator;
    r.calFixture = fixture;
    r.checkcode = calDoneCheckcode;
    return r;
}

// The worked example of the meter's documentation.
const CalValues example = record(84.0f, 88.0f, 87.0f);

// "nan" for not-a-number, else the value as the meter prints it.
QString shown(float pf)
{
    return std::isnan(pf)   ? QStringLiteral("nan")
           : std::isinf(pf) ? QString(pf > 0 ? "inf" : "-inf")
                            : QString::number(double(pf), 'f', 2);
}

const QStringList measurementCommands = {
    "#SICM ON*", "#STGS ON*", "#SITG 1*",   "#STGF 1e+07*", "#STGA 20*", "#SMAF 1e+07*", "#STAT 0*",
    "#SMAT 0*",  "#SRBW 7*",  "#SMPS OFF*", "#SMHT 10*",    "#?DET*",    "#SITG 0*",
    "#STGS OFF*", "#SICM OFF*"};
// What every measurement ends with once the generator may be on, before meter mode goes off.
const QStringList generatorOff = {"#SITG 0*", "#STGS OFF*"};

// The simulated instrument behind an open serial transport, with a progress bar to advance.
class Rig
{
public:
    Rig()
    {
        port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
        opened = port.openDevice();
        sim.server().clearLog();
        bar.setRange(0, 15);
        bar.setValue(0);
    }
    ~Rig()
    {
        if (port.connected)
            port.closeDevice();
    }

    SimFixture sim;
    SPortQx7710 port;
    QProgressBar bar;
    ModalAnswerer answerer;
    bool opened = false;
};

} // namespace

class TestCapModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void microvolts_data();
    void microvolts();
    void fitOfTheWorkedExample();
    void capacitance_data();
    void capacitance();
    void meterReading_data();
    void meterReading();
    void antennaClasses_data();
    void antennaClasses();
    void admissibleCalibrations_data();
    void admissibleCalibrations();
    void randomCalibrations();

    void measurement_data();
    void measurement();
    void measurementFailures_data();
    void measurementFailures();
    void refusalLeavesTheGeneratorOff_data();
    void refusalLeavesTheGeneratorOff();
};

void TestCapModel::initTestCase()
{
    errorPrefix = "Error number";
}

void TestCapModel::microvolts_data()
{
    QTest::addColumn<float>("level");
    QTest::addColumn<double>("microvolts");

    QTest::newRow("84.0") << 84.0f << 15849.0;
    // Rounded to 0.1 dB before the conversion.
    QTest::newRow("84.04 as 84.0") << 84.04f << 15849.0;
    QTest::newRow("84.05 up to 84.1") << 84.05f << 16032.0;
    QTest::newRow("87.0") << 87.0f << 22387.0;
    QTest::newRow("0 dBuV") << 0.0f << 1.0;
    // Below 1 uV the whole microvolt is 0.
    QTest::newRow("-10 dBuV") << -10.0f << 0.0;
}

void TestCapModel::microvolts()
{
    QFETCH(float, level);
    QFETCH(double, microvolts);
    QCOMPARE(levelToMicrovolts(level), microvolts);
}

void TestCapModel::fitOfTheWorkedExample()
{
    const CalCoefficients coef = fitCalCoefficients(example);
    QVERIFY2(std::fabs(coef.coefA / 2.2852e-4 - 1.0) < 1e-4,
             qPrintable(QString::number(coef.coefA)));
    QVERIFY2(std::fabs(coef.coefB / 1.2471e-5 - 1.0) < 1e-4,
             qPrintable(QString::number(coef.coefB)));
}

void TestCapModel::capacitance_data()
{
    QTest::addColumn<CalValues>("cal");
    QTest::addColumn<float>("level");
    QTest::addColumn<QString>("pf");

    // The calibration points give back their own capacitances.
    QTest::newRow("fixture level") << example << 87.0f << "15.50";
    QTest::newRow("calibrator level") << example << 88.0f << "19.60";
    QTest::newRow("between open and fixture") << example << 85.0f << "6.30";
    QTest::newRow("open level") << example << 84.0f << "0.00";
    QTest::newRow("within the open level's 0.1 dB") << example << 84.04f << "0.00";
    // Below the open level the input reads 0 pF, whatever the model gives there: a small
    // negative value just below it, no real solution farther down.
    QTest::newRow("just below open") << example << 83.9f << "0.00";
    QTest::newRow("far below open") << example << 80.0f << "0.00";
    // An admitted record whose model has no real solution a single step below its open level:
    // a bare input wanders around that level.
    QTest::newRow("a step below a low open level") << record(60.0f, 63.0f, 62.1f) << 59.9f << "0.00";
    // An empty record (no calibration at all) has no model either.
    QTest::newRow("zero record") << CalValues() << 87.0f << "nan";
}

void TestCapModel::capacitance()
{
    QFETCH(CalValues, cal);
    QFETCH(float, level);
    QFETCH(QString, pf);
    QCOMPARE(shown(capacitanceFromLevel(level, cal, fitCalCoefficients(cal))), pf);
}

// What the meter reads: the capacitance, except beyond the peak of a model that bends down.
void TestCapModel::meterReading_data()
{
    QTest::addColumn<CalValues>("cal");
    QTest::addColumn<float>("level");
    QTest::addColumn<QString>("pf");

    // Admitted, though its model turns back at about 127 pF (93.7 dBuV): every level above
    // that is a capacitance beyond the model's peak, more than the range.
    const CalValues bendingDown = record(84.0f, 88.0f, 87.35f);
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("calibrator level") << bendingDown << 88.0f << "19.60";
    QTest::newRow("top of the model") << bendingDown << 93.7f << "123.45";
    QTest::newRow("just beyond the peak") << bendingDown << 93.8f << "inf";
    QTest::newRow("far beyond the peak") << bendingDown << 120.0f << "inf";
    QTest::newRow("infinite level") << bendingDown << inf << "inf";
    QTest::newRow("infinite level, worked example") << example << inf << "inf";
    QTest::newRow("below the open level") << bendingDown << 80.0f << "0.00";
    QTest::newRow("minus infinity") << bendingDown << -inf << "0.00";
    // No level at all, and no model to read with: nothing to say.
    QTest::newRow("level that is not a number") << bendingDown << std::nanf("") << "nan";
    QTest::newRow("record not admitted") << record(84.0f, 88.0f, 87.45f) << 96.0f << "nan";
    QTest::newRow("zero record") << CalValues() << 87.0f << "nan";
}

void TestCapModel::meterReading()
{
    QFETCH(CalValues, cal);
    QFETCH(float, level);
    QFETCH(QString, pf);
    QCOMPARE(shown(readingFromLevel(level, cal, fitCalCoefficients(cal))), pf);
}

void TestCapModel::antennaClasses_data()
{
    QTest::addColumn<float>("pf");
    QTest::addColumn<bool>("over");
    QTest::addColumn<bool>("classed");
    QTest::addColumn<AntennaState>("state");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << 0.0f << false << true << NoAntenna << "No antenna";
    QTest::newRow("exactly 4") << 4.0f << false << true << NoAntenna << "No antenna";
    QTest::newRow("just above 4") << 4.01f << false << true << AntennaError << "Antenna err.";
    QTest::newRow("just below 14") << 13.99f << false << true << AntennaError << "Antenna err.";
    QTest::newRow("exactly 14") << 14.0f << false << true << NoCounterpoise << "No counterpoise";
    QTest::newRow("just below 18.5")
        << 18.49f << false << true << NoCounterpoise << "No counterpoise";
    QTest::newRow("exactly 18.5") << 18.5f << false << true << AntennaOk << "Antenna OK";
    QTest::newRow("exactly 25") << 25.0f << false << true << AntennaOk << "Antenna OK";
    QTest::newRow("just above 25") << 25.01f << false << true << AntennaError << "Antenna err.";
    QTest::newRow("exactly 100") << 100.0f << false << true << AntennaError << "Antenna err.";
    QTest::newRow("above 100") << 100.01f << false << true << Short << "Short";
    QTest::newRow("over-range, any value") << 20.0f << true << true << Short << "Short";
    QTest::newRow("over-range without a value")
        << float(std::nan("")) << true << true << Short << "Short";
    QTest::newRow("not a number") << float(std::nan("")) << false << false << NoAntenna << "";
    QTest::newRow("negative") << -1.0f << false << false << NoAntenna << "";
}

void TestCapModel::antennaClasses()
{
    QFETCH(float, pf);
    QFETCH(bool, over);
    QFETCH(bool, classed);
    QFETCH(AntennaState, state);
    QFETCH(QString, text);

    AntennaState found = NoAntenna;
    QCOMPARE(antennaStateOf(pf, over, found), classed);
    if (classed) {
        QCOMPARE(found, state);
        QCOMPARE(antennaStateText(found), text);
    }
}

// The meter's readings from the open level up, one for each 0.1 dB step of the detector's
// levels, until one passes the range, or 60 dB up.
QVector<float> readingsUpToTheRange(const CalValues &r)
{
    const CalCoefficients coef = fitCalCoefficients(r);
    const double open = std::round(10.0 * double(r.calOpen));
    QVector<float> readings;
    while (readings.size() <= 600 && (readings.isEmpty() || !(readings.last() > meterRangePf)))
        readings << capacitanceFromLevel(float(open + readings.size()) / 10.0f, r, coef);
    return readings;
}

// Right: 0 pF with the input open, then up to the range, never not-a-number, never falling.
bool readsRight(const QVector<float> &readings)
{
    const bool finite = std::all_of(readings.cbegin(), readings.cend(),
                                    [](float pf) { return std::isfinite(pf); });
    return finite && readings.first() == 0.0f && readings.last() > meterRangePf &&
           std::is_sorted(readings.cbegin(), readings.cend());
}

// A bare input's level wanders around the open level: below it, 0 pF.
bool readsZeroBelowOpen(const CalValues &r)
{
    const CalCoefficients coef = fitCalCoefficients(r);
    for (const float below : {0.1f, 1.0f, 20.0f}) {
        if (capacitanceFromLevel(r.calOpen - below, r, coef) != 0.0f)
            return false;
    }
    return true;
}

QString describe(const CalValues &r)
{
    return QString("open %1, calibrator %2, fixture %3 dBuV")
        .arg(double(r.calOpen), 0, 'g', 9)
        .arg(double(r.calCalibrator), 0, 'g', 9)
        .arg(double(r.calFixture), 0, 'g', 9);
}

void TestCapModel::admissibleCalibrations_data()
{
    QTest::addColumn<CalValues>("levels");
    QTest::addColumn<bool>("admissible");

    const float nan = std::nanf("");
    QTest::newRow("worked example") << example << true;
    QTest::newRow("simulator's user levels") << record(86.0f, 90.0f, 89.0f) << true;
    // With the fixture close to the calibrator the model bends down, but only beyond the
    // range; a little closer and it turns back inside it (the limit is near 87.36 dBuV).
    QTest::newRow("bending down beyond the range") << record(84.0f, 88.0f, 87.3f) << true;
    QTest::newRow("bending down inside the range") << record(84.0f, 88.0f, 87.45f) << false;
    QTest::newRow("fixture above the calibrator") << record(84.0f, 88.0f, 89.0f) << false;
    // Rebuilt from the default levels without a fixture level: an open input reads 18.3 pF.
    QTest::newRow("rebuilt without a fixture") << record(84.0f, 88.0f, 0.0f) << false;
    QTest::newRow("fixture barely above the open level") << record(83.5f, 88.5f, 86.5f) << false;
    // Standards not connected: three equal levels, no slope at all.
    QTest::newRow("three equal levels") << record(85.0f, 85.0f, 85.0f) << false;
    QTest::newRow("all zero") << record(0.0f, 0.0f, 0.0f) << false;
    QTest::newRow("calibrator below the open level") << record(88.0f, 84.0f, 86.0f) << false;
    QTest::newRow("not a number") << record(84.0f, nan, 87.0f) << false;
    // Sound by the exact model, yet the meter's readings, taken from levels rounded to 0.1 dB
    // and whole microvolts, have no real solution from 89.96 dBuV on, near 80 pF.
    QTest::newRow("no reading from 89.96 dBuV on")
        << record(87.2344666f, 88.2894669f, 88.0966034f) << false;
    // So few microvolts that a 0.1 dB step seldom changes them: 0 pF over most of the range,
    // then a jump.
    QTest::newRow("open level below 0 dBuV") << record(-3.0f, 1.0f, 0.0f) << false;
    QTest::newRow("all levels below 0 dBuV") << record(-20.0f, -16.0f, -17.0f) << false;
    QTest::newRow("open level at 0 dBuV") << record(0.0f, 4.0f, 3.0f) << false;
}

void TestCapModel::admissibleCalibrations()
{
    QFETCH(CalValues, levels);
    QFETCH(bool, admissible);
    QCOMPARE(calibrationAdmissible(levels), admissible);
    if (admissible) {
        QVERIFY(readsRight(readingsUpToTheRange(levels)));
        QVERIFY(readsZeroBelowOpen(levels));
    }
}

// Records as the meter's calibration takes them (the calibrator several dB above the open
// level, the fixture in between), drawn with a fixed seed: whatever is admitted reads right.
void TestCapModel::randomCalibrations()
{
    QRandomGenerator random(20261217);
    auto uniform = [&random](double from, double to) {
        return from + (to - from) * random.generateDouble();
    };
    int admitted = 0;
    int refused = 0;
    for (int i = 0; i < 4000; ++i) {
        const double open = uniform(60.0, 100.0);
        const double calibrator = open + uniform(0.5, 6.0);
        const double fixture = open + uniform(0.05, 1.0) * (calibrator - open);
        const CalValues r = record(float(open), float(calibrator), float(fixture));
        const bool admissible = calibrationAdmissible(r);
        if (admissible)
            QVERIFY2(readsRight(readingsUpToTheRange(r)) && readsZeroBelowOpen(r),
                     qPrintable(describe(r)));
        ++(admissible ? admitted : refused);
    }
    // Both answers come up often enough for the sweep to mean something.
    QVERIFY2(admitted > 400 && refused > 400,
             qPrintable(QString("%1 admitted, %2 refused").arg(admitted).arg(refused)));
}

void TestCapModel::measurement_data()
{
    QTest::addColumn<int>("mode"); // SimInstrument::DetMode
    QTest::addColumn<double>("pf");
    QTest::addColumn<double>("level"); // dBuV at the input; NaN: as the capacitance gives it
    QTest::addColumn<CalValues>("cal");
    QTest::addColumn<int>("state");

    const double follows = std::nan("");
    QTest::newRow("no antenna")
        << int(SimInstrument::Normal) << 0.0 << follows << example << int(NoAntenna);
    QTest::newRow("rod and counterpoise")
        << int(SimInstrument::Normal) << 20.0 << follows << example << int(AntennaOk);
    QTest::newRow("rod without counterpoise")
        << int(SimInstrument::Normal) << 16.0 << follows << example << int(NoCounterpoise);
    // Over-range wins whatever the level says.
    QTest::newRow("over-range") << int(SimInstrument::Over) << 0.0 << follows << example << int(Short);
    // A bare input a step under the open level of a record whose model has no solution there:
    // no rod to ask about.
    QTest::newRow("bare input a step under a low open level")
        << int(SimInstrument::Normal) << 0.0 << 59.9 << record(60.0f, 63.0f, 62.1f) << int(NoAntenna);
    // Beyond the peak of a model that bends down: more than the range, as the meter shows it.
    QTest::newRow("beyond the model's peak")
        << int(SimInstrument::Normal) << 0.0 << 96.0 << record(84.0f, 88.0f, 87.35f) << int(Short);
}

void TestCapModel::measurement()
{
    QFETCH(int, mode);
    QFETCH(double, pf);
    QFETCH(double, level);
    QFETCH(CalValues, cal);
    QFETCH(int, state);

    Rig rig;
    QVERIFY(rig.opened);
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        qx.detMode = SimInstrument::DetMode(mode);
        qx.setCapacitance(pf);
        if (!std::isnan(level))
            qx.setDetectorLevel(level);
    });

    QCOMPARE(measureAntennaCapacitance(cal, &rig.port, &rig.bar), state);
    QCOMPARE(rig.sim.server().commands(), measurementCommands);
    QCOMPARE(rig.bar.value(), 10);
    QCOMPARE(rig.answerer.count(), 0);
    bool meterOff = false;
    bool generatorOff = false;
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        meterOff = !qx.capMeterOn;
        generatorOff = !qx.tgOn && qx.tgMode == 0;
    });
    QVERIFY(meterOff);
    QVERIFY(generatorOff);
}

void TestCapModel::measurementFailures_data()
{
    QTest::addColumn<QString>("failing");     // scripted to fail (empty: none)
    QTest::addColumn<int>("sicmOffFailures"); // failed "#SICM OFF*" (-1: all of them)
    QTest::addColumn<bool>("inactive");       // the detector reports "----"
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("advances");

    const QStringList head = measurementCommands.mid(0, 5); // up to "#STGA 20*"
    const QStringList toQuery = measurementCommands.mid(0, 12);
    const QStringList measured = measurementCommands.mid(0, 14); // up to "#STGS OFF*"

    QTest::newRow("refused first command")
        << "#SICM ON*" << 0 << false << QStringList{"#SICM ON*", "#SICM OFF*"} << 0;
    // Refused, yet possibly taken: the generator is switched off all the same.
    QTest::newRow("refused generator switch-on")
        << "#STGS ON*" << 0 << false
        << QStringList{"#SICM ON*", "#STGS ON*"} + generatorOff + QStringList{"#SICM OFF*"} << 1;
    QTest::newRow("refused in the middle")
        << "#STGA 20*" << 0 << false << head + generatorOff + QStringList{"#SICM OFF*"} << 4;
    QTest::newRow("failed query") << "#?DET*" << 0 << false
                                  << toQuery + generatorOff + QStringList{"#SICM OFF*"} << 10;
    QTest::newRow("inactive detector")
        << "" << 0 << true << toQuery + generatorOff + QStringList{"#SICM OFF*"} << 10;
    // A refused generator switch-off is a failure too; meter mode still goes off.
    QTest::newRow("generator switch-off refused")
        << "#STGS OFF*" << 0 << false << measurementCommands << 10;
    // The final switch-off refused: tried again, a bounded number of times in all.
    QStringList silent = measurementCommands;
    for (int i = 0; i < sicmOffAttempts; ++i)
        silent << "#SICM OFF*";
    QTest::newRow("meter mode never switched off") << "" << -1 << false << silent << 10;
    QTest::newRow("switched off at the second attempt")
        << "" << 2 << false << measurementCommands + QStringList{"#SICM OFF*", "#SICM OFF*"} << 10;
}

void TestCapModel::measurementFailures()
{
    QFETCH(QString, failing);
    QFETCH(int, sicmOffFailures);
    QFETCH(bool, inactive);
    QFETCH(QStringList, calls);
    QFETCH(int, advances);

    Rig rig;
    QVERIFY(rig.opened);
    ScriptedDevice device(&rig.port);
    if (!failing.isEmpty())
        device.script(failing, ScriptedDevice::fails(-103));
    if (sicmOffFailures != 0)
        device.script("#SICM OFF*", ScriptedDevice::fails(-103), sicmOffFailures);
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        if (inactive)
            qx.detMode = SimInstrument::Inactive;
    });
    const int boxCount = inactive ? 2 : 1;
    for (int i = 0; i < boxCount; ++i)
        rig.answerer.answerNext(QMessageBox::Ok);

    QCOMPARE(measureAntennaCapacitance(example, &device, &rig.bar), int(AntennaError));
    QCOMPARE(device.calls, calls);
    QCOMPARE(rig.bar.value(), advances);
    QCOMPARE(rig.answerer.count(), boxCount);
    QCOMPARE(rig.answerer.unexpected(), 0);
    for (const RecordedBox &box : rig.answerer.boxes()) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.title, QString("QX7710Utility"));
        QCOMPARE(box.buttons, QStringList{"OK"});
    }
    if (inactive)
        QCOMPARE(rig.answerer.boxes().first().text,
                 QString("The selected detector is not active, please contact your dealer."));
    // The error box tells the code as the last switch-off attempt left it.
    QCOMPARE(rig.answerer.last().text, exchangeErrorText(&device));
    if (!inactive)
        QCOMPARE(rig.answerer.last().text, QString("Error number -103 - RS232 error"));
}

// The instrument itself refuses a step: whatever the step, the instrument ends with its
// generator and meter mode off, as its own state shows.
void TestCapModel::refusalLeavesTheGeneratorOff_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("wire");

    const QStringList off = generatorOff + QStringList{"#SICM OFF*"};
    QTest::newRow("generator frequency") << "#STGF 1e+07*"
                                         << measurementCommands.mid(0, 4) + off;
    QTest::newRow("analyser frequency") << "#SMAF 1e+07*"
                                        << measurementCommands.mid(0, 6) + off;
    QTest::newRow("hold time") << "#SMHT 10*" << measurementCommands.mid(0, 11) + off;
}

void TestCapModel::refusalLeavesTheGeneratorOff()
{
    QFETCH(QString, refused);
    QFETCH(QStringList, wire);

    Rig rig;
    QVERIFY(rig.opened);
    SimFault refuse;
    refuse.kind = SimFault::Refuse;
    rig.sim.server().setFault(refused, refuse);
    rig.answerer.answerNext(QMessageBox::Ok);

    QCOMPARE(measureAntennaCapacitance(example, &rig.port, &rig.bar), int(AntennaError));
    QCOMPARE(rig.sim.server().commands(), wire);
    QCOMPARE(rig.answerer.count(), 1);
    const SimFrontEnd qx = rig.sim.server().frontEnd();
    QVERIFY2(!qx.tgOn && qx.tgMode == 0 && !qx.capMeterOn, qx.describe().constData());
}

QX_TEST_MAIN_PARALLEL(TestCapModel)
#include "test_capmodel.moc"
