// The capacitance model on any calibration record and detector level: three levels, the
// reading and an over-range flag, taken from the input as four floats and one byte.

#include "capmodel.h"

#include <cmath>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    float values[4];
    if (size < sizeof values + 1)
        return 0;
    std::memcpy(values, data, sizeof values);
    const CalValues record{values[0], values[1], values[2], calDoneCheckcode};
    const CalCoefficients coef = fitCalCoefficients(record);
    levelToMicrovolts(values[3]);
    const float capacitance = capacitanceFromLevel(values[3], record, coef);
    // An admitted record reads 0 pF with the input open and below, and a finite value a step
    // above it.
    if (calibrationAdmissible(record) &&
        (capacitanceFromLevel(values[0], record, coef) != 0.0f ||
         (values[3] < values[0] && capacitance != 0.0f) ||
         !std::isfinite(capacitanceFromLevel(values[0] + 0.1f, record, coef))))
        __builtin_trap();
    AntennaState state = NoAntenna;
    if (antennaStateOf(capacitance, data[sizeof values] & 1, state))
        antennaStateText(state);
    return 0;
}
