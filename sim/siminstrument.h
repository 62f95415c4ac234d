#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Everything a command of the program changes at the instrument, as one value: what the
// program's windows must show. A test compares it with the windows after each action.
struct SimFrontEnd {
    bool poweredOn = true;
    int attenuationDb = 0;
    int preselectorBand = 0;
    bool preampOn = false;
    bool hpfOn = false;
    bool rfOutputOn = false;
    bool hizMode = false;
    bool capMeterOn = false;
    bool tgOn = false;
    int tgMode = 0;
    double tgFrequencyHz = 0.0;
    double tgLevel = 0.0;

    // One line for a failure message, e.g. "on, 10 dB, band 0, PA off, HPF off, RF out on,
    // HiZ, meter off, generator off (load 1, 10000000 Hz, 75.0 dBuV)".
    QByteArray describe() const;
};

// One piece of a reply: the bytes go out delayMs after the piece before them (after the
// command for the first piece). Only the calibration log uses more than one piece.
struct SimReplyPiece {
    int delayMs = 0;
    QByteArray bytes;
};

// A QX7710 as its serial line sees it: bytes in, reply bytes out, no I/O of its own.
//
// It is deliberately written without the program's own command constants, so that a typo on
// either side shows up as a failed exchange instead of two matching mistakes.
//
// Protocol summary:
//  - A command is ASCII from "#" to "*", at most maxCommandLength bytes. Queries start with
//    "#?". Bytes outside a frame are dropped, and so is a frame that reaches the limit
//    without "*".
//  - 320 bytes of 0x0F in a row (the wake-up burst, possibly in several pieces) switch the
//    instrument on and are answered with wakeUpReply, also when it is on already.
//  - While switched off, everything else goes unanswered. "#SOFF*" is acknowledged, then
//    the instrument switches off.
//  - A setting command is acknowledged with ackReply (six bytes, "OK" as bytes five and six)
//    or refused with refuseReply (six bytes without "OK"). Unknown commands are refused.
//  - Each query reply leaves in one piece and is at least as long as the program's reader
//    waits for; the markers the program tests come first.
//  - "#SACL*" (the instrument's own calibration) is acknowledged at once; its log follows
//    line by line, and from then on the instrument counts as calibrated. It puts its front
//    end back as it found it.
//  - The front end, the generator and the meter mode survive "#SOFF*" and the wake-up, as
//    the instrument keeps them through a power cycle; the fibre-optic link does not.
//    "#SSTP*" changes no setting.
class SimInstrument
{
public:
    static constexpr int wakeUpLength = 320;
    static constexpr char wakeUpByte = 0x0F;
    static constexpr int maxCommandLength = 64;
    static const QByteArray ackReply;    // "\r\n\r\nOK"
    static const QByteArray refuseReply; // "\r\n\r\nER"
    static const QByteArray wakeUpReply; // "QX7710 ON\r\n"
    static const QByteArray wakeUpEntry; // "<WAKEUP>", the burst as take() reports it

    SimInstrument();

    // Feeds received bytes; returns the replies to every command they complete, in order
    // (streamed pieces included, without their delays). Each complete command, or
    // "<WAKEUP>", is appended to commandsSeen.
    QByteArray feed(const QByteArray &bytes, QList<QByteArray> *commandsSeen = nullptr);

    // The two halves of feed(), for a caller that times or alters the replies itself:
    // take() splits received bytes into complete commands (and "<WAKEUP>"), respond() runs
    // one of them and gives its reply pieces (none: silence).
    QList<QByteArray> take(const QByteArray &bytes);
    QList<SimReplyPiece> respond(const QByteArray &command);
    QByteArray reply(const QByteArray &command); // respond() joined

    // The detector level in dBuV at the meter's input; "#?DET*" reports at most
    // detectorFullScale, and "OVER" above it. Infinite with the input shorted.
    double detectorLevel() const;
    void setCapacitance(double pf);     // the level follows the capacitance again
    void setDetectorLevel(double dbuv); // a fixed level, whatever the capacitance
    static constexpr double detectorFullScale = 120.0;

    // What is connected to the meter's input, as a line of the simulator's control channel
    // names it: "open", "calibrator" (19.6 pF), "fixture" (15.5 pF), "antenna" (a rod with its
    // counterpoise, 22 pF), "short", or "cap <pF>" with any capacitance from 0 up. Words are
    // taken in any case, blanks around them ignored. A line that names nothing of these
    // leaves the input as it was; *error then says why. *connected tells what is connected.
    bool connectInput(const QByteArray &line, QByteArray *connected, QByteArray *error);
    static const QByteArray inputChoices; // the choices, for help and error texts

    // --- state (tests may set any of it directly) ------------------------------------------
    bool poweredOn = true;

    // Front end
    int attenuationDb = 0;   // 0, 10, 20 or 30
    int preselectorBand = 0; // 0 (off) to 5
    bool preampOn = false;
    bool hpfOn = false;
    bool rfOutputOn = false;
    bool hizMode = false; // high-impedance receiver instead of the antenna input
    bool capMeterOn = false;

    // Identity and housekeeping
    QByteArray identity = "IDN=QX7710-FW - 1.07 12/03/24"; // the "IDN=QX7710F-FW - " form too
    QByteArray serialNumber = "QX77100042";                // ten characters
    double batteryVolts = 8.2;
    bool batteryUnreadable = false; // the battery reply carries "***" instead of a reading
    double temperature = 31.5;      // degrees Celsius
    QList<QByteArray> diagnosticLines;
    QByteArray fpgaVersion = "2.03.0"; // the program shows six characters of it

    // Tracking generator. The level is the output level in dBuV; "#STGA v" sets it to 95 - v,
    // and "#?TGA*" reports it in dBuV, the unit the generator window shows.
    double tgFrequencyHz = 10000000.0;
    double tgLevel = 75.0;
    bool tgOn = false;
    int tgMode = 0;                 // load: 0 none, 1 "50 Ohm" (output), 2 "Adapter" (input)
    QByteArray tgStateWord = "Off"; // "Off", "TGout", "TGin"; kept in line by #STGS and #SITG

    // Analyser frequency ("#SMAF") and the fibre-optic link ("#CHGS*" then "#SGTX 100*")
    double analyserFrequencyHz = 10000000.0;
    bool foLinkOn = false;

    bool calibrated = true; // "#?CAL*" answers with "OK"

    // Capacitance meter: the detector level follows capacitancePf (infinite: a short) through
    // the meter's model fitted to the three calibration levels (open input, 19.6 pF
    // calibrator, 15.5 pF fixture), unless detLevelDirect holds it at detLevel. The levels
    // rise with the capacitance, faster the more there is, as the meter's calibration needs.
    enum DetMode { Normal, Over, Inactive };
    DetMode detMode = Normal;
    double capacitancePf = 0.0;
    bool detLevelDirect = false;
    double detLevel = 84.0;
    double calOpenLevel = 84.0;
    double calCalibratorLevel = 88.0;
    double calFixtureLevel = 87.0;

    // Auto-calibration log: aclSteps lines after the acknowledgement, aclStepMs apart, then
    // the closing line with "Successfully Terminated".
    int aclStepMs = 250;
    int aclSteps = 12;
    // That many '.' open the log's first line: a test sizes the log with them, to put its
    // closing words where it wants them.
    int aclPadding = 0;

    // The settings as one value (the fields above and below stay the ones to set).
    SimFrontEnd frontEnd() const;

    // Table contents: frequencies of the ADC table and of every factor table, in MHz. The
    // instrument's own list has maxTablePoints: 0.009, 0.15, then 0.5 to 30 in steps of 0.5.
    QList<double> tableFrequenciesMHz;
    static constexpr int maxTablePoints = 62;
    // Shorter tables, as an instrument with fewer calibration points serves them: the first
    // `points` frequencies of the instrument's list, `points` clamped to 1..maxTablePoints.
    void setTablePoints(int points);
    // That many '.' close the title line of every table (which the program passes over): a
    // test sizes a table with them, byte by byte.
    int tablePadding = 0;
    double adcValue(double mhz) const;
    double factorValue(int index, double mhz) const;
    static bool isFactorIndex(int index); // the forty indices the instrument holds

private:
    QByteArray setting(const QByteArray &name, const QByteArray &value, bool hasValue);
    QByteArray query(const QByteArray &name);
    QByteArray titlePadding() const;
    QByteArray adcTable() const;
    QByteArray factorTable(int index) const;
    void updateTgStateWord();

    QByteArray m_frame; // bytes of the command being received, from its "#"
    bool m_inFrame = false;
    int m_wakeRun = 0; // 0x0F bytes in a row
};
