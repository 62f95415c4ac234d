#include "capmodel.h"

#include "capmeterdialog.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "sharedstate.h"
#include "uilog.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QProgressBar>
#include <QStringList>
#include <QThread>
#include <QtDebug>

#include <cmath>
#include <limits>

namespace
{
// The calibration standards. The calibrator is held as the single-precision 19.6 and the
// fit's two constants are derived from that float, not from the decimal 19.6: readings must
// stay what they have always been for the calibrations already taken.
constexpr float calibratorPf = 19.6f;
constexpr double calibratorSquare = 384.1600149536134; // 19.6f * 19.6f
constexpr double fitDenominator = 1245.5801401329063;  // 19.6f * 15.5 * (19.6f - 15.5)
constexpr double fixtureSquare = 240.25;               // 15.5 * 15.5

constexpr int detReplyLength = 35;
constexpr unsigned long stepPauseMs = 100;

const char *const boxTitle = "QX7710Utility";

double levelToVolts(float level)
{
    return std::pow(10.0, double(level) / 20.0) / 1e6;
}

void advance(QProgressBar *bar)
{
    if (bar)
        bar->setValue(bar->value() + 1);
}
} // namespace

namespace
{
// Levels in tenths of a dB, the steps the meter reads them in, as whole microvolts.
double microvoltsAtTenths(double tenths)
{
    return std::round(std::pow(10.0, tenths / 10.0 / 20.0));
}

double levelInTenths(float level)
{
    return std::round(10.0 * double(level));
}

// The reading for a level of uLevel microvolts over an open level of uOpen microvolts.
float capacitanceFromMicrovolts(double uOpen, double uLevel, const CalCoefficients &coef)
{
    const double dV = (uLevel - uOpen) / 1e6;
    const long double a = coef.coefA;
    const long double b = coef.coefB;
    // The root of b*C^2 + a*C = dV through C = 0, written so that it stays accurate when b*dV
    // is small next to a^2 (the usual form would take two nearly equal numbers apart there)
    // and when b is 0. A negative discriminant gives not-a-number (readingFromLevel tells
    // what it means to the meter); so does a model with no slope at all.
    const long double c = 2.0L * dV / (a + std::sqrt(a * a + 4.0L * b * (long double)dV));
    if (!std::isfinite(c))
        return std::numeric_limits<float>::quiet_NaN();
    if (c < 0.0L)
        return 0.0f;
    return static_cast<float>(c);
}

// How far above the open level the readings of an admissible record must have passed the
// meter's range. The standards sit a few dB above the open level and 100 pF some 15 dB; a
// model that still reads less 60 dB up reads nothing useful anywhere.
constexpr int admissibleSpanTenths = 600;
} // namespace

double levelToMicrovolts(float level)
{
    return microvoltsAtTenths(levelInTenths(level));
}

CalCoefficients fitCalCoefficients(const CalValues &record)
{
    const double open = levelToVolts(record.calOpen);
    const double atCalibrator = levelToVolts(record.calCalibrator) - open;
    const double atFixture = levelToVolts(record.calFixture) - open;
    CalCoefficients coef;
    coef.coefA = (atFixture * calibratorSquare - atCalibrator * fixtureSquare) / fitDenominator;
    coef.coefB = (atCalibrator - coef.coefA * double(calibratorPf)) / calibratorSquare;
    return coef;
}

float capacitanceFromLevel(float level, const CalValues &record, const CalCoefficients &coef)
{
    // A bare input's level wanders around the open level, and a model that curves up may have
    // no real solution a single step below it: nothing is connected there.
    if (level < record.calOpen)
        return 0.0f;
    // Whole microvolts on both sides: the open level and the reading are quantised alike, so a
    // reading within the open level's rounding step gives exactly 0.
    return capacitanceFromMicrovolts(levelToMicrovolts(record.calOpen), levelToMicrovolts(level),
                                     coef);
}

float readingFromLevel(float level, const CalValues &record, const CalCoefficients &coef)
{
    const float pf = capacitanceFromLevel(level, record, coef);
    // An admitted record reads a value at every level from its open level up to the first one
    // past the range, and a model loses its real solution only beyond its peak: a level above
    // the open level without one is past the range.
    if (std::isnan(pf) && level > record.calOpen && calibrationAdmissible(record))
        return std::numeric_limits<float>::infinity();
    return pf;
}

bool calibrationAdmissible(const CalValues &record)
{
    // The readings come from levels rounded to 0.1 dB and to whole microvolts, so the exact
    // model says little about them: near the top of a model that bends down they can lose
    // their real solution, and at a few microvolts a step may not change the level at all.
    // The meter can only show the levels of that grid, so every one of them is tried.
    const CalCoefficients coef = fitCalCoefficients(record);
    const double open = levelInTenths(record.calOpen);
    if (!std::isfinite(open))
        return false;
    const double uOpen = microvoltsAtTenths(open);
    float previous = -1.0f;
    for (int step = 0; step <= admissibleSpanTenths; ++step) {
        const float pf = capacitanceFromMicrovolts(uOpen, microvoltsAtTenths(open + step), coef);
        // A level must read more than the one below it: readings that stand still over a
        // step hide the change of capacitance behind them.
        if (!std::isfinite(pf) || !(pf > previous))
            return false;
        if (pf > meterRangePf)
            return true;
        previous = pf;
    }
    return false;
}

bool loadUsableCalibration(int index)
{
    const QString *fileName = index == 0 ? &fileTypiCal : index == 1 ? &fileUserCal : nullptr;
    if (!fileName || !QFile::exists(*fileName))
        return false;
    loadCalibration(index);
    const CalValues &record = index == 0 ? typiCal : userCal;
    return record.checkcode == calDoneCheckcode && calibrationAdmissible(record);
}

bool antennaStateOf(float capacitance, bool overRange, AntennaState &state)
{
    const float c = capacitance;
    if (overRange || c > 100.0f) {
        state = Short;
        return true;
    }
    if (c >= 14.0f && c < 18.5f) {
        state = NoCounterpoise;
        return true;
    }
    if (c >= 0.0f && c <= 4.0f) {
        state = NoAntenna;
        return true;
    }
    if ((c > 4.0f && c < 14.0f) || (c > 25.0f && c <= 100.0f)) {
        state = AntennaError;
        return true;
    }
    if (c >= 18.5f && c <= 25.0f) {
        state = AntennaOk;
        return true;
    }
    return false;
}

QString antennaStateText(AntennaState state)
{
    switch (state) {
    case NoAntenna:
        return QStringLiteral("No antenna");
    case NoCounterpoise:
        return QStringLiteral("No counterpoise");
    case AntennaOk:
        return QStringLiteral("Antenna OK");
    case Short:
        return QStringLiteral("Short");
    case AntennaError:
        return QStringLiteral("Antenna err.");
    }
    return QString();
}

namespace
{
// The measurement proper, up to the reading; false as soon as the instrument refuses or the
// detector is off. `generatorTouched` tells whether the generator may have been switched on.
bool runAntennaMeasurement(const CalValues &record, IQx7710Devices *device, QProgressBar *bar,
                           AntennaState &state, bool &generatorTouched)
{
    if (!device->sendCommand(cmdSicmOn))
        return false;
    advance(bar);

    double coefA = 0.0;
    double coefB = 0.0;
    CapMeterDialog::computeCalCoefficients(record, coefA, coefB);
    qCDebug(lcUi) << "++++++++++++++++++++++++++++++++++++++++++++++++++";
    QThread::msleep(stepPauseMs);

    const double frequencyHz = double(measureFrequencyMHz) * 1e6;
    struct Step {
        QString command;
        bool pause;
    };
    const Step steps[] = {
        {valueCommand(cmdStgs, wordOnUpper), false}, {valueCommand(cmdSitg, 1), true},
        {valueCommand(cmdStgf, frequencyHz), true},  {valueCommand(cmdStga, 20.0), true},
        {valueCommand(cmdSmaf, frequencyHz), true},  {QStringLiteral("#STAT 0*"), true},
        {QStringLiteral("#SMAT 0*"), true},          {QStringLiteral("#SRBW 7*"), true},
    };
    // A refused switch-on may still have been carried out: from here on the generator is
    // switched off again whatever happens.
    generatorTouched = true;
    for (const Step &step : steps) {
        if (!device->sendCommand(step.command))
            return false;
        advance(bar);
        if (step.pause)
            QThread::msleep(stepPauseMs);
    }
    if (!device->sendCommand(QStringLiteral("#SMPS OFF*")) ||
        !device->sendCommand(QStringLiteral("#SMHT 10*")))
        return false;
    advance(bar);
    qCDebug(lcUi) << "--------------------------------------------------";
    QThread::msleep(stepPauseMs);

    QString reply;
    if (!device->query(QStringLiteral("#?DET*"), reply, detReplyLength))
        return false;
    reply.replace(QLatin1String("DET="), QString());
    const bool overRange = reply.contains(QLatin1String("OVER"));
    const QString levelText = reply.split(QLatin1Char(';'), Qt::KeepEmptyParts).first();
    if (levelText.contains(QLatin1String("----"))) {
        LinkConversation::Yield yield;
        QMessageBox::critical(
            nullptr, boxTitle,
            QCoreApplication::translate("CapMeterDialog",
                                        "The selected detector is not active, please contact your "
                                        "dealer."),
            QMessageBox::Ok);
        return false;
    }

    const float capacitance =
        CapMeterDialog::capacitanceFromLevel(levelText.toFloat(), record, coefA, coefB);
    // No real solution means a level far off the model: nothing like an antenna.
    if (!antennaStateOf(capacitance, overRange, state))
        state = Short;
    return true;
}

// No load, then the generator off, as the meter window switches off; both are tried even
// when the first is refused.
bool switchGeneratorOff(IQx7710Devices *device)
{
    const bool noLoad = device->sendCommand(valueCommand(cmdSitg, 0));
    QThread::msleep(stepPauseMs);
    const bool off = device->sendCommand(valueCommand(cmdStgs, wordOffUpper));
    QThread::msleep(stepPauseMs);
    return noLoad && off;
}
} // namespace

int measureAntennaCapacitance(const CalValues &record, IQx7710Devices *device,
                              QProgressBar *progressBar)
{
    if (!device)
        return AntennaError;
    AntennaState state = AntennaError;
    bool generatorTouched = false;
    bool ok = runAntennaMeasurement(record, device, progressBar, state, generatorTouched);
    if (generatorTouched)
        ok = switchGeneratorOff(device) && ok;
    if (ok && device->sendCommand(cmdSicmOff))
        return state;

    // Leave the instrument out of meter mode if it lets us; a silent one costs each attempt
    // the transport's full time-out, so the attempts are few.
    for (int attempt = 0; attempt < sicmOffAttempts; ++attempt) {
        if (attempt > 0)
            QThread::msleep(sicmOffRetryPauseMs);
        if (device->sendCommand(cmdSicmOff))
            break;
    }
    LinkConversation::Yield yield;
    QMessageBox::critical(nullptr, boxTitle, exchangeErrorText(device), QMessageBox::Ok);
    return AntennaError;
}
