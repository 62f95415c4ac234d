#pragma once
// The capacitance meter's arithmetic and its stand-alone antenna measurement, free of any
// window so that the automatic calibration's rod check and the tests can use them directly.
//
// The instrument drives its input with the internal generator at 10 MHz and reads the
// detector level; the level rises with the capacitance at the input. A three-point
// calibration (open input, a 19.6 pF calibrator, a 15.5 pF fixture) fits
//     V(C) - V(open) = a*C + b*C^2        (V in volts, C in pF)
// and the meter inverts it for each reading.

#include "calibration.h"

#include <QString>

class IQx7710Devices;
class QProgressBar;

// The antenna classes; measureAntennaCapacitance returns them as an int.
enum AntennaState : int {
    NoAntenna = 0,      // 0 <= C <= 4
    NoCounterpoise = 1, // 14 <= C < 18.5
    AntennaOk = 2,      // 18.5 <= C <= 25
    Short = 3,          // C > 100, or the detector reported an over-range
    AntennaError = 4,   // 4 < C < 14, or 25 < C <= 100
};

// Generator and analyser frequency of every capacitance measurement.
constexpr float measureFrequencyMHz = 10.0f;
// What the "Monopole" choice takes off the displayed value: the connection's own share.
constexpr float monopoleOffsetPf = 7.3f;

struct CalCoefficients {
    double coefA = 0.0; // V/pF
    double coefB = 0.0; // V/pF^2
};

// A level in dBuV as whole microvolts: rounded to 0.1 dB first, then to the microvolt.
double levelToMicrovolts(float level);

// Fits the model through the record's three levels (volts, no rounding to microvolts).
CalCoefficients fitCalCoefficients(const CalValues &record);

// The capacitance in pF for a detector level: 0 below the record's open level and where the
// model gives a negative value, not-a-number where it has no real solution (far above the
// range of a model that bends down, or a model without slope).
float capacitanceFromLevel(float level, const CalValues &record, const CalCoefficients &coef);

// The meter's range: above it the meter shows ">100 pF" and the antenna class is Short.
constexpr float meterRangePf = 100.0f;

// What the meter reads for a detector level: capacitanceFromLevel, except that a level above
// the open level of an admitted record (calibrationAdmissible) without a real solution lies
// beyond the peak of a model that bends down, past the range, and reads as +infinity; so does
// an infinite level. Not-a-number stays for a level that is none, and for a record that is
// not admitted: nothing is known there.
float readingFromLevel(float level, const CalValues &record, const CalCoefficients &coef);

// Whether the record's levels make a model that the meter reads right: every level the meter
// can show (the 0.1 dB steps its readings are rounded to) from the open level up to the first
// one beyond meterRangePf reads a finite capacitance, 0 pF at the open level and more at each
// step than at the one below. Levels taken with the standards not connected (three equal
// levels), rebuilt without a fixture level, or so low that a step seldom changes the whole
// microvolts, fail this.
bool calibrationAdmissible(const CalValues &record);

// Loads the calibration of `index` (0 typical, 1 user) when its file exists under its bare
// name, and tells whether it may be used: finished and admissible. A missing file loads
// nothing and is not usable.
bool loadUsableCalibration(int index);

// The class of a capacitance. False for a value that belongs to no class (not a number,
// or negative); an over-range reading is Short whatever the value.
bool antennaStateOf(float capacitance, bool overRange, AntennaState &state);

// The status line's text for a class ("No antenna", "Antenna OK", ...), untranslated.
QString antennaStateText(AntennaState state);

// How many times the failure handling of measureAntennaCapacitance tries "#SICM OFF*"
// before it gives up, and the pause between two attempts.
constexpr int sicmOffAttempts = 3;
constexpr int sicmOffRetryPauseMs = 100;

// One capacitance measurement at the antenna input: puts the instrument into meter mode,
// sets the generator and analyser, reads the detector, then switches the generator and meter
// mode off again, also after a failure.
// Advances `progressBar` (may be null) ten times; the caller sets its maximum. On any
// failure it shows a critical box and returns AntennaError. Blocks the GUI thread for
// about a second.
int measureAntennaCapacitance(const CalValues &record, IQx7710Devices *device,
                              QProgressBar *progressBar);
