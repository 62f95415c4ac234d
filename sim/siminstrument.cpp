#include "siminstrument.h"

#include <algorithm>
#include <cmath>
#include <limits>

const QByteArray SimInstrument::ackReply = QByteArrayLiteral("\r\n\r\nOK");
const QByteArray SimInstrument::refuseReply = QByteArrayLiteral("\r\n\r\nER");
const QByteArray SimInstrument::wakeUpReply = QByteArrayLiteral("QX7710 ON\r\n");
const QByteArray SimInstrument::wakeUpEntry = QByteArrayLiteral("<WAKEUP>");
const QByteArray SimInstrument::inputChoices =
    QByteArrayLiteral("open, calibrator, fixture, antenna, short, cap <pF>");

namespace
{

// The calibration standards of the capacitance meter, in pF, and a rod antenna with its
// counterpoise as the meter's status line calls it "Antenna OK".
constexpr double calibratorPf = 19.6;
constexpr double fixturePf = 15.5;
constexpr double antennaPf = 22.0;
// The generator level is set as an attenuation below this output level in dBuV.
constexpr double tgFullLevel = 95.0;

QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

// Replies are padded with trailing blanks up to the number of bytes the program waits for;
// every reader stops at the line end or ignores what follows its marker.
QByteArray padded(QByteArray reply, int minimum)
{
    if (reply.size() < minimum)
        reply.append(QByteArray(minimum - reply.size(), ' '));
    return reply;
}

// A table carries its padding in its title line, which the program's reader drops: nothing
// may follow the closing line, which ends the reply.
QByteArray paddedTable(QByteArray table, int minimum)
{
    if (table.size() < minimum)
        table.insert(table.indexOf("\r\n"), QByteArray(minimum - table.size(), ' '));
    return table;
}

QByteArray onOff(bool on)
{
    return on ? QByteArrayLiteral("On") : QByteArrayLiteral("Off");
}

// "ON"/"OFF" of a switch command; false when the word is neither.
bool parseSwitch(const QByteArray &value, bool *on)
{
    if (value == "ON")
        *on = true;
    else if (value == "OFF")
        *on = false;
    else
        return false;
    return true;
}

// A value must follow its blank directly: no second blank, no trailing blank.
bool parseInt(const QByteArray &value, int *out)
{
    if (value.isEmpty() || value.trimmed() != value)
        return false;
    bool ok = false;
    *out = value.toInt(&ok);
    return ok;
}

bool parseReal(const QByteArray &value, double *out)
{
    if (value.isEmpty() || value.trimmed() != value)
        return false;
    bool ok = false;
    *out = value.toDouble(&ok);
    return ok && std::isfinite(*out);
}

} // namespace

QByteArray SimFrontEnd::describe() const
{
    const auto onOffWord = [](bool on) { return on ? QByteArray("on") : QByteArray("off"); };
    return (poweredOn ? "on, " : "switched off, ") + QByteArray::number(attenuationDb) +
           " dB, band " + QByteArray::number(preselectorBand) + ", PA " + onOffWord(preampOn) +
           ", HPF " + onOffWord(hpfOn) + ", RF out " + onOffWord(rfOutputOn) +
           (hizMode ? ", HiZ" : ", antenna") + ", meter " + onOffWord(capMeterOn) + ", generator " +
           onOffWord(tgOn) + " (load " + QByteArray::number(tgMode) + ", " +
           QByteArray::number(tgFrequencyHz, 'f', 0) + " Hz, " + fixed(tgLevel, 1) + " dBuV)";
}

SimInstrument::SimInstrument()
{
    diagnosticLines = {"SUPPLY 5V0 = 5.02 V", "SUPPLY 3V3 = 3.31 V", "SUPPLY 1V8 = 1.80 V",
                       "PLL LOCK   = YES",    "ADC SELF   = PASS",   "FPGA CONF  = DONE",
                       "EEPROM     = PASS"};
    setTablePoints(maxTablePoints);
}

void SimInstrument::setTablePoints(int points)
{
    points = std::clamp(points, 1, maxTablePoints);
    tableFrequenciesMHz = {0.009, 0.15};
    for (int i = 1; i <= maxTablePoints - 2; ++i)
        tableFrequenciesMHz.append(0.5 * i);
    tableFrequenciesMHz = tableFrequenciesMHz.mid(0, points);
}

SimFrontEnd SimInstrument::frontEnd() const
{
    return {poweredOn,  attenuationDb, preselectorBand, preampOn,      hpfOn,  rfOutputOn, hizMode,
            capMeterOn, tgOn,          tgMode,          tgFrequencyHz, tgLevel};
}

// --- framing ----------------------------------------------------------------------------------

QList<QByteArray> SimInstrument::take(const QByteArray &bytes)
{
    QList<QByteArray> commands;
    for (const char b : bytes) {
        if (b == wakeUpByte) {
            // The burst is no frame: it breaks off a command being received.
            m_inFrame = false;
            m_frame.clear();
            if (++m_wakeRun == wakeUpLength) {
                commands.append(wakeUpEntry);
                m_wakeRun = 0;
            }
            continue;
        }
        m_wakeRun = 0;
        if (b == '#') { // a new frame starts; an unfinished one is dropped
            m_inFrame = true;
            m_frame = "#";
            continue;
        }
        if (!m_inFrame)
            continue;
        m_frame.append(b);
        if (b == '*') {
            commands.append(m_frame);
            m_inFrame = false;
            m_frame.clear();
        } else if (m_frame.size() >= maxCommandLength) {
            m_inFrame = false;
            m_frame.clear();
        }
    }
    return commands;
}

QByteArray SimInstrument::feed(const QByteArray &bytes, QList<QByteArray> *commandsSeen)
{
    QByteArray out;
    for (const QByteArray &command : take(bytes)) {
        if (commandsSeen)
            commandsSeen->append(command);
        out.append(reply(command));
    }
    return out;
}

QByteArray SimInstrument::reply(const QByteArray &command)
{
    QByteArray out;
    for (const SimReplyPiece &piece : respond(command))
        out.append(piece.bytes);
    return out;
}

QList<SimReplyPiece> SimInstrument::respond(const QByteArray &command)
{
    if (command == wakeUpEntry) {
        poweredOn = true;
        return {{0, wakeUpReply}};
    }
    if (!poweredOn)
        return {};
    if (command.size() < 3 || !command.startsWith('#') || !command.endsWith('*'))
        return {{0, refuseReply}};

    const QByteArray body = command.mid(1, command.size() - 2);
    if (body.startsWith('?')) {
        const QByteArray answer = query(body.mid(1));
        return {{0, answer.isEmpty() ? refuseReply : answer}};
    }

    if (body == "SACL") {
        // The instrument's own calibration: acknowledged at once, then its log line by line.
        QList<SimReplyPiece> pieces{{0, ackReply}};
        for (int step = 1; step <= aclSteps; ++step)
            pieces.append({aclStepMs, "Calibration step " + QByteArray::number(step) + " of " +
                                          QByteArray::number(aclSteps) + " ... done\r\n"});
        pieces.append({aclStepMs, "Autocalibration Successfully Terminated\r\n"});
        pieces[1].bytes.prepend(QByteArray(std::max(aclPadding, 0), '.'));
        calibrated = true;
        return pieces;
    }

    const int blank = body.indexOf(' ');
    const bool hasValue = blank >= 0;
    const QByteArray name = hasValue ? body.left(blank) : body;
    const QByteArray value = hasValue ? body.mid(blank + 1) : QByteArray();
    const QByteArray answer = setting(name, value, hasValue);
    if (answer == ackReply && name == "SOFF")
        poweredOn = false;
    return {{0, answer}};
}

// --- setting commands -------------------------------------------------------------------------

QByteArray SimInstrument::setting(const QByteArray &name, const QByteArray &value, bool hasValue)
{
    // Commands without a value
    static const QList<QByteArray> plain = {"SMODA", "SMODH", "SOFF", "CHGS", "SSTP"};
    if (plain.contains(name)) {
        if (hasValue)
            return refuseReply;
        if (name == "SMODA")
            hizMode = false;
        else if (name == "SMODH")
            hizMode = true;
        else if (name == "SOFF")
            foLinkOn = false;
        else if (name == "CHGS")
            foLinkOn = true;
        return ackReply;
    }
    if (!hasValue)
        return refuseReply;

    bool on = false;
    int number = 0;
    double real = 0.0;

    // On/off switches
    if (name == "SIRO" || name == "SIPA" || name == "SIHP" || name == "SICM" || name == "SMPS") {
        if (!parseSwitch(value, &on))
            return refuseReply;
        if (name == "SIRO")
            rfOutputOn = on;
        else if (name == "SIPA")
            preampOn = on;
        else if (name == "SIHP")
            hpfOn = on;
        else if (name == "SICM")
            capMeterOn = on;
        return ackReply;
    }
    if (name == "STGS") {
        // The generator window switches off with "Off" when it closes, and with "OFF" from its
        // button; both are understood.
        if (value == "Off")
            tgOn = false;
        else if (!parseSwitch(value, &tgOn))
            return refuseReply;
        updateTgStateWord();
        return ackReply;
    }

    // Integer settings
    if (name == "SIAT") {
        if (!parseInt(value, &number) ||
            (number != 0 && number != 10 && number != 20 && number != 30))
            return refuseReply;
        attenuationDb = number;
        return ackReply;
    }
    if (name == "SIPS") {
        if (!parseInt(value, &number) || number < 0 || number > 5)
            return refuseReply;
        preselectorBand = number;
        return ackReply;
    }
    if (name == "SITG") {
        if (!parseInt(value, &number) || number < 0 || number > 2)
            return refuseReply;
        tgMode = number;
        updateTgStateWord();
        return ackReply;
    }
    // Analyser settings the capacitance meter makes, and the fibre-optic transmitter level
    if (name == "STAT" || name == "SMAT" || name == "SRBW" || name == "SMHT" || name == "SGTX")
        return parseInt(value, &number) && number >= 0 ? ackReply : refuseReply;

    // Real settings
    if (name == "STGF" || name == "SMAF") {
        if (!parseReal(value, &real) || real < 0)
            return refuseReply;
        (name == "STGF" ? tgFrequencyHz : analyserFrequencyHz) = real;
        return ackReply;
    }
    if (name == "STGA") {
        if (!parseReal(value, &real))
            return refuseReply;
        tgLevel = tgFullLevel - real;
        return ackReply;
    }
    if (name == "SCFR" || name == "SCLV")
        return parseReal(value, &real) ? ackReply : refuseReply;

    return refuseReply;
}

void SimInstrument::updateTgStateWord()
{
    if (!tgOn || tgMode == 0)
        tgStateWord = "Off";
    else
        tgStateWord = tgMode == 1 ? "TGout" : "TGin";
}

// --- queries ----------------------------------------------------------------------------------

// The reply to "#?<name>*", empty for an unknown query. The minimum lengths are the number of
// bytes the program's readers wait for. The identity and the serial number go out as they
// are set, unpadded, so that a test can make them short.
QByteArray SimInstrument::query(const QByteArray &name)
{
    if (name == "IDN")
        return identity + "\r\n";
    if (name == "S/N")
        return "S/N=" + serialNumber + "\r\n";
    if (name == "IPS")
        return padded("IPS=" + QByteArray::number(preselectorBand) + "\r\n", 5);
    if (name == "IAT")
        return padded("IAT=" + QByteArray::number(attenuationDb) + "\r\n", 6);
    if (name == "MOD") // "H" anywhere reads as high-impedance mode
        return padded(hizMode ? "MOD=HIZ\r\n" : "MOD=ANT\r\n", 7);
    if (name == "IPA")
        return padded("IPA=" + onOff(preampOn) + "\r\n", 7);
    if (name == "IHP")
        return padded("IHP=" + onOff(hpfOn) + "\r\n", 7);
    if (name == "IRO")
        return padded("IRO=" + onOff(rfOutputOn) + "\r\n", 7);
    if (name == "ICM")
        return padded("ICM=" + onOff(capMeterOn) + "\r\n", 7);
    if (name == "BAT")
        return padded(
            "BAT= " + (batteryUnreadable ? QByteArray("***") : fixed(batteryVolts, 3)) + "\r", 5);
    if (name == "TMP")
        return padded("TMP= " + fixed(temperature, 1) + "\r\n", 8);
    if (name == "DGN") {
        QByteArray text;
        for (const QByteArray &line : diagnosticLines)
            text += line + "\r\n";
        return padded(text, 110);
    }
    if (name == "FPGA")
        return padded("FPGA=" + fpgaVersion + "\r\n", 6);
    if (name == "TGF")
        return padded("TGF= " + fixed(tgFrequencyHz, 1) + "\r\n", 10);
    if (name == "TGA")
        return padded("TGA= " + fixed(tgLevel, 1) + "\r\n", 10);
    if (name == "ITG")
        return padded("ITG=" + tgStateWord + "\r\n", 9);
    if (name == "CAL")
        return padded(calibrated ? "CAL=OK\r\n" : "CAL=NO\r\n", 8);
    if (name == "DET") {
        const double input = detectorLevel();
        const bool over = detMode == Over || input > detectorFullScale;
        const QByteArray level =
            detMode == Inactive ? "----" : fixed(std::min(input, detectorFullScale), 2);
        const QByteArray status = detMode == Inactive ? "----" : over ? "OVER" : "NORM";
        return padded("DET=" + level + ";dBuV;" + status +
                          ";F=" + fixed(analyserFrequencyHz / 1e6, 6) + "MHz\r\n",
                      35);
    }
    if (name == "ADC")
        return paddedTable(adcTable(), 500);
    if (name.startsWith("FCT ")) {
        int index = -1;
        if (!parseInt(name.mid(4), &index) || !isFactorIndex(index))
            return {};
        return paddedTable(factorTable(index), 500);
    }
    return {};
}

// --- capacitance meter ------------------------------------------------------------------------

void SimInstrument::setCapacitance(double pf)
{
    capacitancePf = pf;
    detLevelDirect = false;
}

void SimInstrument::setDetectorLevel(double dbuv)
{
    detLevel = dbuv;
    detLevelDirect = true;
}

bool SimInstrument::connectInput(const QByteArray &line, QByteArray *connected, QByteArray *error)
{
    const QList<QByteArray> words = line.simplified().toLower().split(' ');
    const QByteArray &word = words.first();
    double pf = 0.0;
    bool named = words.size() == 1;
    if (named && word == "open")
        pf = 0.0;
    else if (named && word == "calibrator")
        pf = calibratorPf;
    else if (named && word == "fixture")
        pf = fixturePf;
    else if (named && word == "antenna")
        pf = antennaPf;
    else if (named && word == "short")
        pf = std::numeric_limits<double>::infinity();
    else if (word == "cap") {
        bool ok = words.size() == 2;
        if (ok)
            pf = words.at(1).toDouble(&ok);
        if (!ok || !std::isfinite(pf) || pf < 0.0) {
            *error = "\"" + line.trimmed() + "\": cap takes one capacitance in pF, 0 or more";
            return false;
        }
        named = true;
    } else
        named = false;
    if (!named) {
        *error = "\"" + line.trimmed() + "\" is none of: " + inputChoices;
        return false;
    }
    setCapacitance(pf);
    const QByteArray value = fixed(pf, 2) + " pF";
    *connected = word == "short" ? word : word == "cap" ? value : word + ", " + value;
    return true;
}

// The meter's model, run backwards: with V(C) - V(0) = a C + b C^2 through the open, the
// calibrator and the fixture level, the level in dBuV at the input capacitance.
double SimInstrument::detectorLevel() const
{
    if (detLevelDirect)
        return detLevel;
    if (std::isinf(capacitancePf))
        return capacitancePf;
    const auto volts = [](double dbuv) { return std::pow(10.0, dbuv / 20.0) / 1e6; };
    const double open = volts(calOpenLevel);
    const double atCalibrator = volts(calCalibratorLevel) - open;
    const double atFixture = volts(calFixtureLevel) - open;
    const double det = calibratorPf * fixturePf * (fixturePf - calibratorPf);
    const double a =
        (atCalibrator * fixturePf * fixturePf - atFixture * calibratorPf * calibratorPf) / det;
    const double b = (calibratorPf * atFixture - fixturePf * atCalibrator) / det;
    const double c = std::max(capacitancePf, 0.0);
    const double v = open + a * c + b * c * c;
    if (v <= 0.0)
        return -99.99; // the input sees nothing the detector can resolve
    return 20.0 * std::log10(v * 1e6);
}

// --- ADC and factor tables --------------------------------------------------------------------

bool SimInstrument::isFactorIndex(int index)
{
    // Twelve tables of the program: antenna ones with four attenuator steps, high-impedance
    // ones with two.
    return (index >= 0 && index <= 17) || index == 24 || index == 25 ||
           (index >= 32 && index <= 49) || index == 56 || index == 57;
}

double SimInstrument::adcValue(double mhz) const
{
    return 2.1 + 0.02 * mhz;
}

double SimInstrument::factorValue(int index, double mhz) const
{
    return -0.4 - 0.15 * (index % 4) + 0.05 * (index / 8) + 0.03 * mhz;
}

QByteArray SimInstrument::titlePadding() const
{
    return QByteArray(std::max(tablePadding, 0), '.');
}

QByteArray SimInstrument::adcTable() const
{
    QByteArray text = "ADC TABLE" + titlePadding() + "\r\n";
    for (const double mhz : tableFrequenciesMHz)
        text += "Freq=" + fixed(mhz, 3) + ": " + fixed(adcValue(mhz), 2) + " dB\r\n";
    return text + "ADC END\r\n";
}

QByteArray SimInstrument::factorTable(int index) const
{
    // A title line and two lines about the table come before the data.
    QByteArray text = "FCT " + QByteArray::number(index) + titlePadding() + "\r\n";
    text += "Index=" + QByteArray::number(index) + "\r\n";
    text += "Points=" + QByteArray::number(tableFrequenciesMHz.size()) + "\r\n";
    for (const double mhz : tableFrequenciesMHz)
        text += "Freq=" + fixed(mhz, 3) + ": " + fixed(factorValue(index, mhz), 2) + " dB\r\n";
    return text + "FCT END\r\n";
}
