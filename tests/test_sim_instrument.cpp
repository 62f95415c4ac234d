// The simulated instrument's protocol engine, without any line: what it answers, what it
// refuses, when it stays silent, and the data its long replies carry.

#include "siminstrument.h"

#include <QtTest>

namespace
{

const QByteArray ack = "\r\n\r\nOK";
const QByteArray refused = "\r\n\r\nER";
const QByteArray burst(320, '\x0F');

// Every reply byte of a list of commands fed one after another; the last reply alone.
QByteArray lastReply(SimInstrument &instrument, const QByteArrayList &commands)
{
    QByteArray reply;
    for (const QByteArray &command : commands)
        reply = instrument.feed(command);
    return reply;
}

// The data lines of a table reply read the way the automatic calibration reads them: the
// first line and `headerLines` more are no data, the table ends at the line with `endMarker`.
QStringList dataLines(const QByteArray &reply, const QString &endMarker, int headerLines)
{
    QStringList lines = QString::fromLatin1(reply).split("\r\n");
    lines.removeFirst();
    while (!lines.isEmpty() && !lines.last().startsWith(endMarker))
        lines.removeLast();
    if (!lines.isEmpty())
        lines.removeLast();
    return lines.mid(headerLines);
}

} // namespace

class TestSimInstrument : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void replyLengths_data();
    void replyLengths();
    void power_data();
    void power();
    void settingsKept_data();
    void settingsKept();
    void framing_data();
    void framing();
    void detector_data();
    void detector();
    void detectorModes();
    void adcTable();
    void factorTables();
    void shortTables_data();
    void shortTables();
    void calibrationLog();
    void padding();
};

// The exact reply to the last command of each row, after the ones before it have set the
// state. The markers are the ones the program's readers test.
void TestSimInstrument::replies_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("identity") << QByteArrayList{"#?IDN*"}
                              << QByteArray("IDN=QX7710-FW - 1.07 12/03/24\r\n");
    QTest::newRow("serial number") << QByteArrayList{"#?S/N*"} << QByteArray("S/N=QX77100042\r\n");
    QTest::newRow("attenuator 30")
        << QByteArrayList{"#SIAT 30*", "#?IAT*"} << QByteArray("IAT=30\r\n");
    QTest::newRow("attenuator 0") << QByteArrayList{"#SIAT 20*", "#SIAT 0*", "#?IAT*"}
                                  << QByteArray("IAT=0\r\n");
    QTest::newRow("preselector 3")
        << QByteArrayList{"#SIPS 3*", "#?IPS*"} << QByteArray("IPS=3\r\n");
    QTest::newRow("mode HiZ") << QByteArrayList{"#SMODH*", "#?MOD*"} << QByteArray("MOD=HIZ\r\n");
    QTest::newRow("mode antenna") << QByteArrayList{"#SMODH*", "#SMODA*", "#?MOD*"}
                                  << QByteArray("MOD=ANT\r\n");
    QTest::newRow("preamplifier on")
        << QByteArrayList{"#SIPA ON*", "#?IPA*"} << QByteArray("IPA=On\r\n");
    QTest::newRow("preamplifier off")
        << QByteArrayList{"#SIPA ON*", "#SIPA OFF*", "#?IPA*"} << QByteArray("IPA=Off\r\n");
    QTest::newRow("high-pass on") << QByteArrayList{"#SIHP ON*", "#?IHP*"}
                                  << QByteArray("IHP=On\r\n");
    QTest::newRow("RF output on") << QByteArrayList{"#SIRO ON*", "#?IRO*"}
                                  << QByteArray("IRO=On\r\n");
    QTest::newRow("cap meter on") << QByteArrayList{"#SICM ON*", "#?ICM*"}
                                  << QByteArray("ICM=On\r\n");
    QTest::newRow("cap meter off") << QByteArrayList{"#?ICM*"} << QByteArray("ICM=Off\r\n");
    QTest::newRow("battery") << QByteArrayList{"#?BAT*"} << QByteArray("BAT= 8.200\r");
    QTest::newRow("temperature") << QByteArrayList{"#?TMP*"} << QByteArray("TMP= 31.5\r\n");
    QTest::newRow("FPGA") << QByteArrayList{"#?FPGA*"} << QByteArray("FPGA=2.03.0\r\n");
    QTest::newRow("calibrated") << QByteArrayList{"#?CAL*"} << QByteArray("CAL=OK\r\n");
    // The generator's values as the generator window writes them
    QTest::newRow("generator frequency")
        << QByteArrayList{"#STGF 1.5e+07*", "#?TGF*"} << QByteArray("TGF= 15000000.0\r\n");
    QTest::newRow("generator frequency rounded")
        << QByteArrayList{"#STGF 1.23457e+07*", "#?TGF*"} << QByteArray("TGF= 12345700.0\r\n");
    QTest::newRow("generator level in dBuV")
        << QByteArrayList{"#STGA 24.7*", "#?TGA*"} << QByteArray("TGA= 70.3\r\n");
    QTest::newRow("generator off") << QByteArrayList{"#?ITG*"} << QByteArray("ITG=Off\r\n");
    QTest::newRow("generator output")
        << QByteArrayList{"#STGS ON*", "#SITG 1*", "#?ITG*"} << QByteArray("ITG=TGout\r\n");
    QTest::newRow("generator input")
        << QByteArrayList{"#SITG 2*", "#STGS ON*", "#?ITG*"} << QByteArray("ITG=TGin\r\n");
    QTest::newRow("generator on without load")
        << QByteArrayList{"#STGS ON*", "#SITG 0*", "#?ITG*"} << QByteArray("ITG=Off\r\n");
    QTest::newRow("generator closed with Off")
        << QByteArrayList{"#STGS ON*", "#SITG 1*", "#STGS Off*", "#?ITG*"}
        << QByteArray("ITG=Off\r\n");

    // Acknowledged settings
    for (const char *command : {"#SMODA*",      "#SMODH*",
                                "#SOFF*",       "#SIRO OFF*",
                                "#SICM OFF*",   "#CHGS*",
                                "#SGTX 100*",   "#SSTP*",
                                "#STAT 0*",     "#SMAT 0*",
                                "#SRBW 7*",     "#SMPS OFF*",
                                "#SMHT 10*",    "#SIAT 10*",
                                "#SIPS 5*",     "#SITG 0*",
                                "#STGS OFF*",   "#STGF 1e+07*",
                                "#STGF 0*",     "#STGA 0*",
                                "#SMAF 1e+07*", "#SCFR 10000000.000000*",
                                "#SCLV -3.000*"})
        QTest::newRow(command) << QByteArrayList{command} << ack;

    // Refused: unknown commands, values out of range or not written as the program writes them
    for (const char *command :
         {"#XYZ*",     "#?XYZ*",   "#SIAT 15*",  "#SIAT 10.0*", "#SIAT  10*", "#SIAT 10 *",
          "#SIAT*",    "#SIPS 6*", "#SIPS -1*",  "#SITG 3*",    "#STGS on*",  "#SIRO On*",
          "#SIRO*",    "#SOFF 1*", "#STGF abc*", "#STGF -5*",   "#STGF nan*", "#?FCT 18*",
          "#?FCT 58*", "#?FCT x*", "#?FCT*",     "#?IDN 1*",    "#*",         "#?*"})
        QTest::newRow(command) << QByteArrayList{command} << refused;
}

void TestSimInstrument::replies()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, reply);
    SimInstrument instrument;
    QCOMPARE(lastReply(instrument, commands), reply);
}

// Each reply holds at least the bytes the program waits for, also in the state that makes it
// shortest, so that no reader waits out a time-out.
void TestSimInstrument::replyLengths_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("minimum");

    QTest::newRow("wake-up") << burst << 10;
    QTest::newRow("IDN") << QByteArray("#?IDN*") << 29;
    QTest::newRow("S/N") << QByteArray("#?S/N*") << 14;
    QTest::newRow("IPS") << QByteArray("#?IPS*") << 5;
    QTest::newRow("IAT") << QByteArray("#?IAT*") << 6;
    QTest::newRow("MOD") << QByteArray("#?MOD*") << 7;
    QTest::newRow("IPA") << QByteArray("#?IPA*") << 7;
    QTest::newRow("IHP") << QByteArray("#?IHP*") << 7;
    QTest::newRow("IRO") << QByteArray("#?IRO*") << 7;
    QTest::newRow("ICM") << QByteArray("#?ICM*") << 7;
    QTest::newRow("BAT") << QByteArray("#?BAT*") << 5;
    QTest::newRow("TMP") << QByteArray("#?TMP*") << 8;
    QTest::newRow("DGN") << QByteArray("#?DGN*") << 110;
    QTest::newRow("FPGA") << QByteArray("#?FPGA*") << 6;
    QTest::newRow("TGF") << QByteArray("#?TGF*") << 10;
    QTest::newRow("TGA") << QByteArray("#?TGA*") << 10;
    QTest::newRow("ITG") << QByteArray("#?ITG*") << 9;
    QTest::newRow("CAL") << QByteArray("#?CAL*") << 8;
    QTest::newRow("DET") << QByteArray("#?DET*") << 35;
    QTest::newRow("ADC") << QByteArray("#?ADC*") << 500;
    QTest::newRow("FCT") << QByteArray("#?FCT 0*") << 500;
    QTest::newRow("acknowledgement") << QByteArray("#SSTP*") << 6;
}

void TestSimInstrument::replyLengths()
{
    QFETCH(QByteArray, command);
    QFETCH(int, minimum);
    SimInstrument instrument;
    // The shortest values of every field
    instrument.preselectorBand = 0;
    instrument.attenuationDb = 0;
    instrument.batteryVolts = 0;
    instrument.temperature = 0;
    instrument.diagnosticLines = {"OK"};
    instrument.fpgaVersion = "1";
    instrument.tgFrequencyHz = 0;
    instrument.tgLevel = 0;
    instrument.tgStateWord = "";
    instrument.calibrated = false;
    instrument.analyserFrequencyHz = 0;
    instrument.setDetectorLevel(0);
    instrument.tableFrequenciesMHz = {1.0};
    QVERIFY2(instrument.feed(command).size() >= minimum, command.constData());
}

// Switched off, the instrument hears only the wake-up burst: 320 bytes of 0x0F in a row,
// in as many pieces as the line delivers.
void TestSimInstrument::power_data()
{
    QTest::addColumn<bool>("startsOn");
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("endsOn");

    QTest::newRow("off: silent to queries and settings")
        << false << QByteArrayList{"#?IDN*", "#SIAT 10*", "#?BAT*", "#XYZ*"} << QByteArray()
        << false;
    QTest::newRow("off: burst wakes")
        << false << QByteArrayList{burst} << QByteArray("QX7710 ON\r\n") << true;
    QTest::newRow("off: burst in three pieces")
        << false << QByteArrayList{burst.left(100), burst.mid(100, 200), burst.mid(300)}
        << QByteArray("QX7710 ON\r\n") << true;
    QTest::newRow("off: burst, then a query")
        << false << QByteArrayList{burst + "#?S/N*"}
        << QByteArray("QX7710 ON\r\nS/N=QX77100042\r\n") << true;
    QTest::newRow("off: 319 bytes")
        << false << QByteArrayList{burst.left(319)} << QByteArray() << false;
    QTest::newRow("off: burst broken by another byte")
        << false << QByteArrayList{burst.left(200) + 'x' + burst.left(120)} << QByteArray()
        << false;
    QTest::newRow("on: switch-off acknowledged, then silent")
        << true << QByteArrayList{"#SOFF*", "#?IDN*"} << ack << false;
    QTest::newRow("on: refused switch-off keeps it on")
        << true << QByteArrayList{"#SOFF 0*", "#?IPS*"} << refused + "IPS=0\r\n"
        << true;
    QTest::newRow("on: burst answered as well")
        << true << QByteArrayList{burst} << QByteArray("QX7710 ON\r\n") << true;
    QTest::newRow("two bursts, two answers") << false << QByteArrayList{burst + burst}
                                             << QByteArray("QX7710 ON\r\nQX7710 ON\r\n") << true;
}

void TestSimInstrument::power()
{
    QFETCH(bool, startsOn);
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, output);
    QFETCH(bool, endsOn);
    SimInstrument instrument;
    instrument.poweredOn = startsOn;
    QByteArray received;
    for (const QByteArray &piece : pieces)
        received += instrument.feed(piece);
    QCOMPARE(received, output);
    QCOMPARE(instrument.poweredOn, endsOn);
}

// The settings after a sequence of commands, as frontEnd() gives them to the tests that
// compare them with the program's windows.
void TestSimInstrument::settingsKept_data()
{
    QTest::addColumn<QByteArrayList>("commands");
    QTest::addColumn<QByteArray>("settings"); // SimFrontEnd::describe()

    const QByteArrayList allOn = {"#SIAT 20*", "#SIPS 3*",  "#SIPA ON*",     "#SIHP ON*",
                                  "#SIRO ON*", "#SMODH*",   "#SICM ON*",     "#STGS ON*",
                                  "#SITG 1*",  "#STGA 20*", "#STGF 1.5e+07*"};
    const QByteArray allOnText = "20 dB, band 3, PA on, HPF on, RF out on, HiZ, meter on, "
                                 "generator on (load 1, 15000000 Hz, 75.0 dBuV)";
    const QByteArray defaults = "0 dB, band 0, PA off, HPF off, RF out off, antenna, meter off, "
                                "generator off (load 0, 10000000 Hz, 75.0 dBuV)";

    QTest::newRow("fresh") << QByteArrayList{} << "on, " + defaults;
    QTest::newRow("every setting") << allOn << "on, " + allOnText;
    QTest::newRow("switched off, nothing carried out")
        << QByteArrayList{"#SOFF*", "#SIAT 30*", "#SIPA ON*", "#STGS ON*", "#SITG 1*", "#SICM ON*"}
        << "switched off, " + defaults;
    QTest::newRow("kept through switch-off")
        << allOn + QByteArrayList{"#SOFF*"} << "switched off, " + allOnText;
    QTest::newRow("kept through switch-off and wake-up")
        << allOn + QByteArrayList{"#SOFF*", burst} << "on, " + allOnText;
    QTest::newRow("stop changes nothing") << allOn + QByteArrayList{"#SSTP*"} << "on, " + allOnText;
    QTest::newRow("own calibration changes nothing")
        << allOn + QByteArrayList{"#SACL*"} << "on, " + allOnText;
    // What the automatic calibration sends before it starts: its front-end commands, then a
    // capacitance measurement with the generator and the meter switched off after it.
    QTest::newRow("rod check")
        << allOn + QByteArrayList{"#SIRO OFF*",   "#SIPA OFF*", "#SIHP OFF*",   "#SICM ON*",
                                  "#STGS ON*",    "#SITG 1*",   "#STGF 1e+07*", "#STGA 20*",
                                  "#SMAF 1e+07*", "#STAT 0*",   "#SMAT 0*",     "#SRBW 7*",
                                  "#SMPS OFF*",   "#SMHT 10*",  "#?DET*",       "#SITG 0*",
                                  "#STGS OFF*",   "#SICM OFF*"}
        << QByteArray("on, 20 dB, band 3, PA off, HPF off, RF out off, HiZ, meter off, "
                      "generator off (load 0, 10000000 Hz, 75.0 dBuV)");
    QTest::newRow("antenna input again")
        << allOn + QByteArrayList{"#SSTP*", "#SMODA*"}
        << "on, " + QByteArray(allOnText).replace("HiZ", "antenna");
}

void TestSimInstrument::settingsKept()
{
    QFETCH(QByteArrayList, commands);
    QFETCH(QByteArray, settings);
    SimInstrument instrument;
    for (const QByteArray &command : commands)
        instrument.feed(command);
    QCOMPARE(instrument.frontEnd().describe(), settings);
}

// What counts as a command, and that nothing else upsets the next one.
void TestSimInstrument::framing_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("seen");
    QTest::addColumn<QByteArray>("output");

    const QByteArray sn = "S/N=QX77100042\r\n";
    QTest::newRow("command in pieces")
        << QByteArrayList{"#?S", "/N", "*"} << QByteArrayList{"#?S/N*"} << sn;
    QTest::newRow("two commands in one piece")
        << QByteArrayList{"#SIAT 10*#?IAT*"} << QByteArrayList{"#SIAT 10*", "#?IAT*"}
        << ack + "IAT=10\r\n";
    QTest::newRow("noise around a command")
        << QByteArrayList{QByteArray("\r\n\0\xFFzz*", 7) + "#?S/N*" + "OK\r\n"}
        << QByteArrayList{"#?S/N*"} << sn;
    QTest::newRow("unframed bytes only")
        << QByteArrayList{"hello*OK\r\n"} << QByteArrayList{} << QByteArray();
    QTest::newRow("a new # drops the unfinished frame")
        << QByteArrayList{"#?IDN#?S/N*"} << QByteArrayList{"#?S/N*"} << sn;
    QTest::newRow("over-long frame dropped, next command answered")
        << QByteArrayList{"#" + QByteArray(200, 'A'), "*", "#?S/N*"} << QByteArrayList{"#?S/N*"}
        << sn;
    QTest::newRow("64 bytes with the terminator still a command")
        << QByteArrayList{"#" + QByteArray(62, 'A') + "*"}
        << QByteArrayList{"#" + QByteArray(62, 'A') + "*"} << refused;
    QTest::newRow("burst logged once, in pieces")
        << QByteArrayList{burst.left(7), burst.mid(7)} << QByteArrayList{"<WAKEUP>"}
        << QByteArray("QX7710 ON\r\n");
    QTest::newRow("burst breaks off a frame")
        << QByteArrayList{"#?IDN" + burst + "*"} << QByteArrayList{"<WAKEUP>"}
        << QByteArray("QX7710 ON\r\n");
}

void TestSimInstrument::framing()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, seen);
    QFETCH(QByteArray, output);
    SimInstrument instrument;
    QList<QByteArray> commands;
    QByteArray received;
    for (const QByteArray &piece : pieces)
        received += instrument.feed(piece, &commands);
    QCOMPARE(commands, QList<QByteArray>(seen));
    QCOMPARE(received, output);
}

// The detector answers with the level the capacitance meter's model predicts for the
// capacitance at its input, through the calibration levels the instrument holds.
void TestSimInstrument::detector_data()
{
    QTest::addColumn<double>("pf");
    QTest::addColumn<double>("level");

    // Open 84, calibrator 88, fixture 87 dBuV: the three points, and one between them
    QTest::newRow("open") << 0.0 << 84.0;
    QTest::newRow("6.3 pF") << 6.3 << 85.0;
    QTest::newRow("fixture") << 15.5 << 87.0;
    QTest::newRow("calibrator") << 19.6 << 88.0;
    QTest::newRow("negative reads as open") << -3.0 << 84.0;
}

void TestSimInstrument::detector()
{
    QFETCH(double, pf);
    QFETCH(double, level);
    SimInstrument instrument;
    instrument.setCapacitance(pf);
    const QByteArray reply = instrument.feed("#?DET*");
    QVERIFY(reply.startsWith("DET="));
    QVERIFY(reply.endsWith("\r\n"));
    QVERIFY(!reply.contains("OVER"));
    const QByteArrayList fields = reply.mid(4).split(';');
    QVERIFY(fields.size() > 1);
    bool ok = false;
    const double reported = fields.first().toDouble(&ok);
    QVERIFY(ok);
    QVERIFY2(qAbs(reported - level) < 0.02, fields.first().constData());
}

void TestSimInstrument::detectorModes()
{
    SimInstrument instrument;
    instrument.setCapacitance(15.5);
    instrument.setDetectorLevel(91.25);
    QVERIFY(instrument.feed("#?DET*").startsWith("DET=91.25;"));
    instrument.setCapacitance(15.5); // follows the capacitance again
    QVERIFY(instrument.feed("#?DET*").startsWith("DET=87.00;"));

    instrument.detMode = SimInstrument::Over;
    const QByteArray over = instrument.feed("#?DET*");
    QVERIFY(over.contains("OVER"));
    QVERIFY(over.startsWith("DET=87.00;")); // the level field still reads as a number

    instrument.detMode = SimInstrument::Inactive;
    const QByteArray inactive = instrument.feed("#?DET*");
    QCOMPARE(inactive.mid(4).split(';').first(), QByteArray("----"));
}

// The ADC table is read line by line: a title, "Freq=<MHz>: <value> dB" lines, "ADC END".
// It is longer than the first read of the USB link so that the reader needs further reads.
void TestSimInstrument::adcTable()
{
    SimInstrument instrument;
    const QByteArray reply = instrument.feed("#?ADC*");
    QVERIFY(reply.size() > 1023);
    QVERIFY(reply.endsWith("ADC END\r\n"));
    const QStringList lines = dataLines(reply, "ADC END", 0);
    QCOMPARE(lines.size(), instrument.tableFrequenciesMHz.size());
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList parts = lines.at(i).split(':');
        QCOMPARE(parts.size(), 2);
        QVERIFY(parts.at(0).startsWith("Freq="));
        QVERIFY(parts.at(1).endsWith(" dB"));
        const float mhz = parts.at(0).mid(5).trimmed().toFloat();
        QCOMPARE(mhz, float(instrument.tableFrequenciesMHz.at(i)));
        QVERIFY(mhz <= 54.0f); // a plain QX7710 table, no wide-range entries
    }
}

// Forty factor tables, each with a title, two lines about it, the data lines and "FCT END".
// The reader skips a line that repeats the line before it exactly, even across tables, so
// no table may end with the line the next one starts with.
void TestSimInstrument::factorTables()
{
    SimInstrument instrument;
    QString previousLine;
    int tables = 0;
    for (int index = 0; index <= 57; ++index) {
        const QByteArray command = "#?FCT " + QByteArray::number(index) + "*";
        const QByteArray reply = instrument.feed(command);
        if (!SimInstrument::isFactorIndex(index)) {
            QCOMPARE(reply, refused);
            continue;
        }
        ++tables;
        QVERIFY(reply.size() > 1023);
        QVERIFY(reply.endsWith("FCT END\r\n"));
        const QStringList lines = dataLines(reply, "FCT END", 2);
        QCOMPARE(lines.size(), instrument.tableFrequenciesMHz.size());
        for (const QString &line : lines) {
            QVERIFY2(line != previousLine, qPrintable(line));
            const QStringList parts = line.split(": ");
            QCOMPARE(parts.size(), 2);
            QVERIFY(parts.at(0).startsWith("Freq="));
            bool ok = false;
            QString(parts.at(1)).remove(" dB").trimmed().toFloat(&ok);
            QVERIFY(ok);
            previousLine = line;
        }
    }
    QCOMPARE(tables, 40);
}

// Tables of fewer points: the first ones of the usual list, whole, with their closing line.
// A 30-point table is longer than the 500 bytes the program waits for, yet shorter than
// those and one more 256-byte buffer of the serial link, where a 62-point one is over a
// kilobyte; a table shorter than 500 bytes is padded with blanks in its title line, so that
// it still ends with its closing line.
void TestSimInstrument::shortTables_data()
{
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("endMarker");
    QTest::addColumn<int>("headerLines");
    QTest::addColumn<int>("minSize");
    QTest::addColumn<int>("maxSize");

    QTest::newRow("ADC, 30 points")
        << QByteArray("#?ADC*") << 30 << 30 << "ADC END" << 0 << 501 << 500 + 256 - 1;
    QTest::newRow("FCT 0, 30 points")
        << QByteArray("#?FCT 0*") << 30 << 30 << "FCT END" << 2 << 501 << 500 + 256 - 1;
    QTest::newRow("FCT 57, 30 points")
        << QByteArray("#?FCT 57*") << 30 << 30 << "FCT END" << 2 << 501 << 500 + 256 - 1;
    QTest::newRow("FCT 0, 62 points")
        << QByteArray("#?FCT 0*") << 62 << 62 << "FCT END" << 2 << 1024 << 4096;
    QTest::newRow("ADC, 1 point: padded")
        << QByteArray("#?ADC*") << 1 << 1 << "ADC END" << 0 << 500 << 500;
    QTest::newRow("FCT 0, 0 points: one")
        << QByteArray("#?FCT 0*") << 0 << 1 << "FCT END" << 2 << 500 << 500;
    QTest::newRow("ADC, 100 points: all 62")
        << QByteArray("#?ADC*") << 100 << 62 << "ADC END" << 0 << 1024 << 4096;
}

void TestSimInstrument::shortTables()
{
    QFETCH(QByteArray, command);
    QFETCH(int, asked);
    QFETCH(int, points);
    QFETCH(QString, endMarker);
    QFETCH(int, headerLines);
    QFETCH(int, minSize);
    QFETCH(int, maxSize);

    const QList<double> usual = SimInstrument().tableFrequenciesMHz;
    QCOMPARE(usual.size(), SimInstrument::maxTablePoints);
    SimInstrument instrument;
    instrument.setTablePoints(asked);
    QCOMPARE(instrument.tableFrequenciesMHz, usual.mid(0, points));

    const QByteArray reply = instrument.feed(command);
    QVERIFY2(reply.size() >= minSize && reply.size() <= maxSize,
             QByteArray::number(reply.size()).constData());
    QCOMPARE(reply.count("Freq="), points);
    QVERIFY(reply.endsWith(endMarker.toLatin1() + "\r\n"));
    const QStringList lines = dataLines(reply, endMarker, headerLines);
    QCOMPARE(lines.size(), points);
    for (int i = 0; i < points; ++i) {
        const float mhz = lines.at(i).mid(5).section(':', 0, 0).toFloat();
        QCOMPARE(mhz, float(usual.at(i)));
    }
}

// "#SACL*": the acknowledgement at once, then the log in timed pieces, the last one with
// the closing words in one piece; afterwards the instrument counts as calibrated.
void TestSimInstrument::calibrationLog()
{
    SimInstrument instrument;
    instrument.calibrated = false;
    instrument.aclSteps = 3;
    instrument.aclStepMs = 40;
    const QList<SimReplyPiece> pieces = instrument.respond("#SACL*");
    QCOMPARE(pieces.size(), 5);
    QCOMPARE(pieces.first().bytes, ack);
    QCOMPARE(pieces.first().delayMs, 0);
    for (int i = 1; i < pieces.size(); ++i) {
        QCOMPARE(pieces.at(i).delayMs, 40);
        QVERIFY(pieces.at(i).bytes.endsWith("\r\n"));
        QCOMPARE(pieces.at(i).bytes.contains("Successfully Terminated"), i == pieces.size() - 1);
    }
    QVERIFY(instrument.calibrated);
    QCOMPARE(instrument.feed("#?CAL*"), QByteArray("CAL=OK\r\n"));
}

// Padding sizes a reply byte by byte where the program passes over it: a table's title line,
// the head of the log's first line. The rest stays as it was.
void TestSimInstrument::padding()
{
    SimInstrument plain;
    plain.aclStepMs = 0;
    SimInstrument padded = plain;
    padded.tablePadding = 5;
    padded.aclPadding = 3;
    for (const QByteArray command : {"#?ADC*", "#?FCT 32*"}) {
        const QByteArray before = plain.reply(command);
        const QByteArray after = padded.reply(command);
        const int titleEnd = before.indexOf("\r\n");
        QCOMPARE(after, before.left(titleEnd) + "....." + before.mid(titleEnd));
    }
    const QByteArray log = plain.reply("#SACL*");
    QCOMPARE(padded.reply("#SACL*"), log.left(ack.size()) + "..." + log.mid(ack.size()));
}

QTEST_GUILESS_MAIN(TestSimInstrument)
#include "test_sim_instrument.moc"
