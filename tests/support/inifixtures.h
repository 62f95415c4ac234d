#pragma once
// Files exactly as the program writes them, for tests that start from one or expect one.

#include "inifiles.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QtGlobal>

// The parameters file created with the defaults.
inline const QByteArray defaultParametersFile(R"ini([General]
checkcode=30480

[cal]
calibrator=@Variant(\0\0\0\x87\x42\xb0\0\0)
fixture=@Variant(\0\0\0\x87\0\0\0\0)
open=@Variant(\0\0\0\x87\x42\xa8\0\0)

[para]
attenuator=0
cap_meter=false
isDispExtended=false
isTypiCal=false
preamplifier=false
preselector=0
rf_output=false
tg_attenuation=10
tg_enabled=false
tg_frequency=15
)ini");

// The parameters file with the defaults but for the named keys, given as the program spells
// their values: everything else stays byte for byte as above. Every key name occurs once in
// the file, so the name alone finds the line.
inline QByteArray parametersFileWith(const QList<QPair<QByteArray, QByteArray>> &values)
{
    QList<QByteArray> lines = defaultParametersFile.split('\n');
    for (const auto &value : values) {
        const QByteArray start = value.first + '=';
        int i = 0;
        while (i < lines.size() && !lines.at(i).startsWith(start))
            ++i;
        if (i == lines.size())
            qFatal("the parameters file has no key %s", value.first.constData());
        lines[i] = start + value.second;
    }
    return lines.join('\n');
}

// A finished calibration with the levels 84.5, 88.25 and 87.0 dBuV.
inline const QByteArray typicalCalibrationFile(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\x42\xb0\x80\0)
fixture=@Variant(\0\0\0\x87\x42\xae\0\0)
open=@Variant(\0\0\0\x87\x42\xa9\0\0)
)ini");

// The same, with the levels 0.
inline const QByteArray zeroCalibrationFile(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\0\0\0\0)
fixture=@Variant(\0\0\0\x87\0\0\0\0)
open=@Variant(\0\0\0\x87\0\0\0\0)
)ini");
