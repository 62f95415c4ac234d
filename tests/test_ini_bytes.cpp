// The bytes of the four INI files, pinned for every kind of value the program writes: other
// tools and files written by earlier versions rely on them, so a change in how the files are
// written must show up here. The expected bytes were made by the QSettings INI writer the
// program used before it had a format of its own. Lines the program does not read keep their
// bytes beside them.

#include "appsettings.h"
#include "calibration.h"
#include "commands.h"
#include "sharedstate.h"
#include "testenv.h"
#include "inifixtures.h"

#include <QFile>
#include <QtTest>

#include <cmath>
#include <cstring>

namespace
{
float floatFromBits(quint32 bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file the program finds in place before it writes (none for a null content).
void placeFile(const QString &name, const QByteArray &content)
{
    if (content.isNull())
        return;
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

// The parameters file's keys in the order the loader reads them.
const QStringList parameterKeys{
    "para/tg_frequency", "para/tg_attenuation", "para/attenuator", "para/preselector",
    "para/preamplifier", "para/cap_meter",      "para/rf_output",  "para/tg_enabled",
    "para/isTypiCal",    "para/isDispExtended", "cal/open",        "cal/calibrator",
    "cal/fixture",       "checkcode"};

// The defaults, then the given keys changed.
void setParameters(const QVariantMap &changes)
{
    resetParameters();
    paramCalFixture = 0.0f;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        const QVariant &v = it.value();
        switch (parameterKeys.indexOf(it.key())) {
        case 0: paramTgFrequency = v.toDouble(); break;
        case 1: paramTgAttenuation = v.toDouble(); break;
        case 2: paramAttenuator = quint8(v.toUInt()); break;
        case 3: paramPreselector = quint8(v.toUInt()); break;
        case 4: paramPreamplifier = v.toBool(); break;
        case 5: paramCapMeter = v.toBool(); break;
        case 6: paramRfOutput = v.toBool(); break;
        case 7: paramTgEnabled = v.toBool(); break;
        case 8: useUserCal = v.toBool(); break;
        case 9: dispExtended = v.toBool(); break;
        case 10: paramCalOpen = v.toFloat(); break;
        case 11: paramCalCalibrator = v.toFloat(); break;
        case 12: paramCalFixture = v.toFloat(); break;
        case 13: paramCheckcode = quint16(v.toUInt()); break;
        default: QFAIL(qPrintable("no such parameter " + it.key()));
        }
    }
}

struct ParameterValues {
    double tgFrequency, tgAttenuation;
    quint8 attenuator, preselector;
    bool flags[6];
    float cal[3];
    quint16 checkcode;
};

ParameterValues currentParameters()
{
    return {paramTgFrequency,
            paramTgAttenuation,
            paramAttenuator,
            paramPreselector,
            {paramPreamplifier, paramCapMeter, paramRfOutput, paramTgEnabled, useUserCal, dispExtended},
            {paramCalOpen, paramCalCalibrator, paramCalFixture},
            paramCheckcode};
}

void compareParameters(const ParameterValues &a, const ParameterValues &b)
{
    QVERIFY(std::memcmp(&a.tgFrequency, &b.tgFrequency, sizeof a.tgFrequency) == 0);
    QVERIFY(std::memcmp(&a.tgAttenuation, &b.tgAttenuation, sizeof a.tgAttenuation) == 0);
    QCOMPARE(a.attenuator, b.attenuator);
    QCOMPARE(a.preselector, b.preselector);
    for (int i = 0; i < 6; ++i)
        QCOMPARE(a.flags[i], b.flags[i]);
    for (int i = 0; i < 3; ++i)
        QVERIFY2(sameFloat(a.cal[i], b.cal[i]), qPrintable(parameterKeys.at(10 + i)));
    QCOMPARE(a.checkcode, b.checkcode);
}

QByteArray everyByte()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}
} // namespace

class TestIniBytes : public QObject
{
    Q_OBJECT
private slots:
    void parametersFile_data();
    void parametersFile();
    void calibrationFile_data();
    void calibrationFile();
    void applicationSettings_data();
    void applicationSettings();
};

void TestIniBytes::parametersFile_data()
{
    QTest::addColumn<QVariantMap>("changes");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("defaults") << QVariantMap() << defaultParametersFile;
    QTest::newRow("every parameter changed")
        << QVariantMap{{"para/tg_frequency", 1234.5678}, {"para/tg_attenuation", 0.5},
                       {"para/attenuator", 30},          {"para/preselector", 5},
                       {"para/preamplifier", true},      {"para/cap_meter", true},
                       {"para/rf_output", true},         {"para/tg_enabled", true},
                       {"para/isTypiCal", true},         {"para/isDispExtended", true},
                       {"cal/open", 80.5f},              {"cal/calibrator", 85.25f},
                       {"cal/fixture", 86.0f},           {"checkcode", 65535}}
        << QByteArray(R"ini([General]
checkcode=65535

[cal]
calibrator=@Variant(\0\0\0\x87\x42\xaa\x80\0)
fixture=@Variant(\0\0\0\x87\x42\xac\0\0)
open=@Variant(\0\0\0\x87\x42\xa1\0\0)

[para]
attenuator=30
cap_meter=true
isDispExtended=true
isTypiCal=true
preamplifier=true
preselector=5
rf_output=true
tg_attenuation=0.5
tg_enabled=true
tg_frequency=1234.5678
)ini");
    QTest::newRow("doubles in exponent notation")
        << QVariantMap{{"para/tg_frequency", 1e-7}, {"para/tg_attenuation", 1e21}}
        << parametersFileWith({{"tg_frequency", "1e-07"}, {"tg_attenuation", "1e+21"}});
    QTest::newRow("shortest spelling of doubles")
        << QVariantMap{{"para/tg_frequency", 0.1 + 0.2}, {"para/tg_attenuation", -2.5}}
        << parametersFileWith({{"tg_frequency", "0.30000000000000004"}, {"tg_attenuation", "-2.5"}});
    QTest::newRow("negative zero") << QVariantMap{{"para/tg_frequency", -0.0}}
                                   << parametersFileWith({{"tg_frequency", "0"}});
    QTest::newRow("largest 8-bit values, check code 0")
        << QVariantMap{{"para/attenuator", 255}, {"para/preselector", 255}, {"checkcode", 0}}
        << parametersFileWith({{"attenuator", "255"}, {"preselector", "255"}, {"checkcode", "0"}});
}

void TestIniBytes::parametersFile()
{
    QFETCH(QVariantMap, changes);
    QFETCH(QByteArray, expected);
    TempWorkDir dir;
    setParameters(changes);
    const ParameterValues written = currentParameters();
    saveParameters();
    QCOMPARE(readAll(settingsFileName), expected);

    // Read back and saved over the file it came from: the same values, the same bytes.
    setParameters({});
    loadOrCreateParameters();
    compareParameters(currentParameters(), written);
    saveParameters();
    QCOMPARE(readAll(settingsFileName), expected);
}

void TestIniBytes::calibrationFile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<float>("open");
    QTest::addColumn<float>("calibrator");
    QTest::addColumn<float>("fixture");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("before"); // the file in place before the first save

    QTest::newRow("typical") << 0 << 84.5f << 88.25f << 87.0f << typicalCalibrationFile << QByteArray();
    // The typical file comes from the dealer, with lines of the dealer's own.
    QTest::newRow("typical, with the dealer's notes")
        << 0 << 84.5f << 88.25f << 87.0f << typicalCalibrationFile + "\n[notes]\nlevels=84.0,88.0,87.0\n"
        << QByteArray("[notes]\nlevels=84.0,88.0,87.0\n");
    QTest::newRow("user") << 1 << 80.5f << 85.25f << 86.0f << QByteArray(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\x42\xaa\x80\0)
fixture=@Variant(\0\0\0\x87\x42\xac\0\0)
open=@Variant(\0\0\0\x87\x42\xa1\0\0)
)ini") << QByteArray();
    QTest::newRow("zeros") << 0 << 0.0f << 0.0f << 0.0f << zeroCalibrationFile << QByteArray();
    QTest::newRow("failed readings") << 1 << -999.9f << -999.9f << -999.9f << QByteArray(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\xc4y\xf9\x9a)
fixture=@Variant(\0\0\0\x87\xc4y\xf9\x9a)
open=@Variant(\0\0\0\x87\xc4y\xf9\x9a)
)ini") << QByteArray();
    // Levels whose four bytes the writer has to spell out: a blank (40.0 is 42 20 00 00),
    // hex digits right after an escape, a lone low byte.
    QTest::newRow("blank, hex digits after an escape, denormal")
        << 1 << floatFromBits(0x42200000) << floatFromBits(0x41424344) << floatFromBits(0x00000001)
        << QByteArray(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\x41\x42\x43\x44)
fixture=@Variant(\0\0\0\x87\0\0\0\x1)
open=@Variant(\0\0\0\x87\x42 \0\0)
)ini") << QByteArray();
    // Bytes that make the writer quote the value or escape a character.
    QTest::newRow("separators, quote, backslash, bytes above 0x7e")
        << 1 << floatFromBits(0x3b2c3d22) << floatFromBits(0x5c7f80ff) << floatFromBits(0x20282920)
        << QByteArray(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\\\x7f\x80\xff)
fixture=@Variant(\0\0\0\x87 () )
open="@Variant(\0\0\0\x87;,=\")"
)ini") << QByteArray();
    QTest::newRow("not numbers and negative zero")
        << 0 << floatFromBits(0x7fc00000) << floatFromBits(0xff800000) << floatFromBits(0x80000000)
        << QByteArray(R"ini([General]
checkcode=23100

[cal]
calibrator=@Variant(\0\0\0\x87\xff\x80\0\0)
fixture=@Variant(\0\0\0\x87\x80\0\0\0)
open=@Variant(\0\0\0\x87\x7f\xc0\0\0)
)ini") << QByteArray();
}

void TestIniBytes::calibrationFile()
{
    QFETCH(int, index);
    QFETCH(float, open);
    QFETCH(float, calibrator);
    QFETCH(float, fixture);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, before);
    TempWorkDir dir;
    CalValues &record = index == 0 ? typiCal : userCal;
    const QString &file = index == 0 ? fileTypiCal : fileUserCal;
    placeFile(file, before);
    record = {open, calibrator, fixture, 0};
    saveCalibration(index);
    QCOMPARE(readAll(file), expected);

    record = CalValues();
    loadCalibration(index);
    QVERIFY(sameFloat(record.calOpen, open));
    QVERIFY(sameFloat(record.calCalibrator, calibrator));
    QVERIFY(sameFloat(record.calFixture, fixture));
    QCOMPARE(record.checkcode, calDoneCheckcode);
    saveCalibration(index);
    QCOMPARE(readAll(file), expected);
}

void TestIniBytes::applicationSettings_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QByteArray>("geometry"); // null: the start window's write, language only
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QByteArray>("before"); // the file in place before the first write

    // A main window's geometry as Qt saves it.
    const QByteArray geometry = QByteArray::fromHex(
        "01d9d0cb000300000000000a000000140000013500000195000000000000000000000000000000000000"
        "00000000000000000780000000000000000a000000140000013500000195");

    QTest::newRow("language only") << "en" << QByteArray() << QByteArray(R"ini([General]
language=en
)ini") << QByteArray();
    // Another tool's, or an earlier version's, list of ports.
    QTest::newRow("recent ports of another tool") << "en" << QByteArray() << QByteArray(R"ini([General]
language=en
recent=COM3,COM4
)ini") << QByteArray("[General]\nrecent=COM3,COM4\n");
    QTest::newRow("language and geometry") << "it" << geometry << QByteArray(R"ini([General]
geometry=@ByteArray(\x1\xd9\xd0\xcb\0\x3\0\0\0\0\0\n\0\0\0\x14\0\0\x1\x35\0\0\x1\x95\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\a\x80\0\0\0\0\0\0\0\n\0\0\0\x14\0\0\x1\x35\0\0\x1\x95)
language=it
)ini") << QByteArray();
    QTest::newRow("every byte in the geometry") << "en" << everyByte() << QByteArray(R"ini([General]
geometry="@ByteArray(\0\x1\x2\x3\x4\x5\x6\a\b\t\n\v\f\r\xe\xf\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~\x7f\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb\xbc\xbd\xbe\xbf\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf\xd0\xd1\xd2\xd3\xd4\xd5\xd6\xd7\xd8\xd9\xda\xdb\xdc\xdd\xde\xdf\xe0\xe1\xe2\xe3\xe4\xe5\xe6\xe7\xe8\xe9\xea\xeb\xec\xed\xee\xef\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9\xfa\xfb\xfc\xfd\xfe\xff)"
language=en
)ini") << QByteArray();
    QTest::newRow("empty language") << "" << QByteArray() << QByteArray(R"ini([General]
language=
)ini") << QByteArray();
    QTest::newRow("text beginning with @") << "@en" << QByteArray() << QByteArray(R"ini([General]
language=@@en
)ini") << QByteArray();
    QTest::newRow("text holding a NUL") << QString::fromUtf8("a\0b", 3) << QByteArray() << QByteArray(R"ini([General]
language=@String(a\0\x62)
)ini") << QByteArray();
    QTest::newRow("NUL before a digit") << QString::fromUtf8("a\0" "1", 3) << QByteArray() << QByteArray(R"ini([General]
language=@String(a\0\x31)
)ini") << QByteArray();
    QTest::newRow("Latin-1 letter, then a hex digit") << QString::fromUtf8("Caf\xc3\xa9" "a")
                                                      << QByteArray() << QByteArray(R"ini([General]
language=Caf\xe9\x61
)ini") << QByteArray();
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87") << QByteArray()
                                    << QByteArray(R"ini([General]
language=\x4e2d\x6587
)ini") << QByteArray();
    QTest::newRow("blanks around") << " en " << QByteArray() << QByteArray(R"ini([General]
language=" en "
)ini") << QByteArray();
    QTest::newRow("separators") << "a;b,c=d" << QByteArray() << QByteArray(R"ini([General]
language="a;b,c=d"
)ini") << QByteArray();
    QTest::newRow("quotes and backslash") << "\"q\"\\" << QByteArray() << QByteArray(R"ini([General]
language=\"q\"\\
)ini") << QByteArray();
    QTest::newRow("control characters") << "\t\n\r\x01\x7f" << QByteArray() << QByteArray(R"ini([General]
language=\t\n\r\x1\x7f
)ini") << QByteArray();
    QTest::newRow("looks like a heading or a word") << "[x] true" << QByteArray() << QByteArray(R"ini([General]
language=[x] true
)ini") << QByteArray();
}

// The start window writes the language alone, the close handling language and geometry.
void TestIniBytes::applicationSettings()
{
    QFETCH(QString, language);
    QFETCH(QByteArray, geometry);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, before);
    TempWorkDir dir;
    placeFile(appSettingsFileName, before);
    storeAppSettings(language);
    if (!geometry.isNull())
        storeAppSettings(language, geometry);
    QCOMPARE(readAll(appSettingsFileName), expected);

    QCOMPARE(storedLanguage(), language);
    storeAppSettings(storedLanguage(), geometry);
    QCOMPARE(readAll(appSettingsFileName), expected);
}

QTEST_MAIN(TestIniBytes)
#include "test_ini_bytes.moc"
