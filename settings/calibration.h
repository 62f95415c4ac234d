#pragma once
// The capacitance meter's three-point calibrations: the typical one (index 0, "TypiCal.dat")
// and the user's own (index 1, "UserCal.dat"), each an INI file in the working directory.

#include <QString>
#include <QtGlobal>

struct CalValues {
    float calOpen = 0.0f;       // dBuV with the "Open" load
    float calCalibrator = 0.0f; // dBuV with the "Calibrator" load
    float calFixture = 0.0f;    // dBuV with the "Fixture" load
    quint16 checkcode = 0;      // calDoneCheckcode once the calibration is finished
};

// Written into every saved record; only a record carrying it counts as a finished calibration.
constexpr quint16 calDoneCheckcode = 0x5A3C;

extern CalValues typiCal;
extern CalValues userCal;
extern bool typiCalValid;
extern bool userCalValid;

// index 0: typiCal <-> "TypiCal.dat"; 1: userCal <-> "UserCal.dat"; anything else does nothing.
void loadCalibration(int index);
// Writes the record with calDoneCheckcode, which the record in memory carries from then on
// whether or not the file could be written. False when the file does not hold the record
// (also for an index that names no calibration); `reason` then tells why in the system's
// words.
bool saveCalibration(int index, QString *reason = nullptr);
