// The automatic calibration's table rules on plain text: reply splitting, line parsing, the
// ADC table and its look-up, the cell values and the factor file's sections.

#include "chunkdevice.h"
#include "factortables.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using FloatMap = QMap<float, float>;
// The alias is needed because the macro takes one argument and the comma in QMap<float, float>
// would split it in two.
Q_DECLARE_METATYPE(FloatMap)
using Columns = QList<QStringList>; // the data lines of each column's reply
Q_DECLARE_METATYPE(Columns)

namespace
{

// The rows of every table, for a factor file.
QVector<QStringList> someRows()
{
    QVector<QStringList> rows(factorTableCount);
    // The table number goes into the first row, so no two tables have the same rows: table 3 gets
    // "1.000,3.0,2.0". A section written in the wrong place would therefore show.
    for (int t = 0; t < factorTableCount; ++t)
        rows[t] = QStringList{QString("1.000,%1.0,2.0").arg(t), "2.000,0.5,1.5"};
    return rows;
}

// The expected file is simply the sections in table order. The text of a section is checked
// against literal bytes in the factorFileSection test, so using the same function here hides
// nothing.
QByteArray fileOf(const QVector<QStringList> &rows)
{
    QString text;
    for (int t = 0; t < factorTableCount; ++t)
        text += factorFileSection(t, rows.at(t));
    return text.toLatin1();
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails without
// a separate check.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Differs from anything fileOf(someRows()) gives, so a test can tell whether the earlier file
// survived or was replaced.
const QByteArray previousFile = "*Antenna\r\n1.000,-1.7\r\n";

} // namespace

// Follows a calibration download through its stages: a long reply is collected up to its end
// marker, split into lines and parsed, each factor is combined with the ADC table into a cell, and
// the rows are saved as one file. Many slots bear the name of the function they test and hide it
// inside the class, which is why the calls are written with a leading "::". Without it the slot
// would be meant.
class TestFactorTables : public QObject
{
    Q_OBJECT

private slots:
    void formatCorrection_data();
    void formatCorrection();
    void adcValueAt_data();
    void adcValueAt();
    void storeAdcLines_data();
    void storeAdcLines();
    void tableReplyLines_data();
    void tableReplyLines();
    void factorDataLines_data();
    void factorDataLines();
    void factorFileSection_data();
    void factorFileSection();
    void tableLayouts();
    void factorColumns_data();
    void factorColumns();
    void saveFactorFile_data();
    void saveFactorFile();
    void factorFileOnAFullDisk();
    void completeLongReply_data();
    void completeLongReply();
    void completeLongReplyIsBounded();
};

// The cell is factor + ADC value + 10 dB per column, less 2.7 dB unless the ADC is wide, and less
// another 20 dB for tables with the preamplifier on. It is shown with one decimal. Factor 1.0 with
// ADC 0.0 in table 5, column 1, gives 1.0 + 10 - 2.7 - 20 = -11.7.
void TestFactorTables::formatCorrection_data()
{
    QTest::addColumn<float>("factor");
    QTest::addColumn<float>("adc");
    QTest::addColumn<int>("table");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("wide");
    QTest::addColumn<QString>("text");

    QTest::newRow("table 0, 0 dB") << 1.0f << 0.0f << 0 << 0 << false << "-1.7";
    QTest::newRow("table 2 carries the preamplifier") << 1.0f << 0.0f << 2 << 0 << false << "-21.7";
    QTest::newRow("table 0, 30 dB") << 1.0f << 0.0f << 0 << 3 << false << "28.3";
    QTest::newRow("wide ADC: no offset") << 1.0f << 0.0f << 0 << 0 << true << "1.0";
    QTest::newRow("high Z with preamplifier, 10 dB") << 1.0f << 0.0f << 5 << 1 << false << "-11.7";
    QTest::newRow("high Z without preamplifier, 10 dB")
        << 1.0f << 0.0f << 10 << 1 << false << "8.3";
    // -0.5 + 2.7 + 10 - 2.7 - 20 = -10.5: the ADC value is added, and here it cancels the fixed
    // offset.
    QTest::newRow("preamplifier table 11") << -0.5f << 2.7f << 11 << 1 << false << "-10.5";
    QTest::newRow("preselector on, no preamplifier") << -0.5f << 2.7f << 7 << 2 << false << "19.5";
}

void TestFactorTables::formatCorrection()
{
    QFETCH(float, factor);
    QFETCH(float, adc);
    QFETCH(int, table);
    QFETCH(int, column);
    QFETCH(bool, wide);
    QFETCH(QString, text);

    QCOMPARE(::formatCorrection(factor, adc, table, column, wide), text);
}

void TestFactorTables::adcValueAt_data()
{
    QTest::addColumn<FloatMap>("table");
    QTest::addColumn<float>("mhz");
    QTest::addColumn<float>("value");

    const FloatMap three{{1.0f, 2.0f}, {3.0f, 6.0f}, {5.0f, 7.0f}};
    QTest::newRow("on a key") << three << 3.0f << 6.0f;
    QTest::newRow("on the first key") << three << 1.0f << 2.0f;
    QTest::newRow("on the last key") << three << 5.0f << 7.0f;
    // Between two keys the value is interpolated linearly: 2.0 lies halfway from 1.0 to 3.0, so
    // the result is halfway from 2.0 to 6.0, which is 4.0.
    QTest::newRow("between the first keys") << three << 2.0f << 4.0f;
    QTest::newRow("between the last keys") << three << 4.0f << 6.5f;
    // -999.9999 stands for "no value". Nothing is extrapolated above the last key, not even half a
    // megahertz. The number is not filtered out later, so it shows up in the cells as values near
    // -1000.
    QTest::newRow("above the last key") << three << 5.5f << -999.9999f;
    QTest::newRow("empty table") << FloatMap() << 1.0f << -999.9999f;
    // Below the table the first value holds.
    QTest::newRow("below the first key") << three << 0.009f << 2.0f;
    // A single entry leaves nothing to interpolate between: it holds for all lower frequencies and
    // gives no value above.
    QTest::newRow("single entry, below") << FloatMap{{0.15f, 2.1f}} << 0.009f << 2.1f;
    QTest::newRow("single entry, above") << FloatMap{{0.15f, 2.1f}} << 0.5f << -999.9999f;
}

void TestFactorTables::adcValueAt()
{
    QFETCH(FloatMap, table);
    QFETCH(float, mhz);
    QFETCH(float, value);

    // QCOMPARE allows floats a small relative difference, so rounding in the interpolation does
    // not matter.
    QCOMPARE(::adcValueAt(table, mhz), value);
}

void TestFactorTables::storeAdcLines_data()
{
    QTest::addColumn<FloatMap>("before");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<FloatMap>("after");
    QTest::addColumn<bool>("wide");

    // 54.0 MHz still belongs to a narrow table; the next row shows that 54.1 does not.
    QTest::newRow("54.0 MHz is stored")
        << FloatMap() << QStringList{"Freq=54.000: 3.10 dB"} << FloatMap{{54.0f, 3.1f}} << false;
    QTest::newRow("54.1 MHz marks the table wide and is not stored")
        << FloatMap() << QStringList{"Freq=54.100: 3.10 dB"} << FloatMap() << true;
    // A wide line sets the flag but does not end the loop: 2.0 MHz comes after 60.0 and is still
    // stored.
    QTest::newRow("lines around a wide one are stored")
        << FloatMap() << QStringList{"Freq=1.000: 2.00 dB", "Freq=60.0: 3 dB", "Freq=2.0: 2.5 dB"}
        << FloatMap{{1.0f, 2.0f}, {2.0f, 2.5f}} << true;
    QTest::newRow("a line without ':' is skipped")
        << FloatMap() << QStringList{"garbage", "", "Freq=1.000: 2.00 dB"} << FloatMap{{1.0f, 2.0f}}
        << false;
    // The line is kept with the value 0 rather than skipped, so the frequency still gets a key.
    QTest::newRow("a value that is no number reads 0")
        << FloatMap() << QStringList{"Freq=1.000: abc dB"} << FloatMap{{1.0f, 0.0f}} << false;
    // "nan" and "inf" can be parsed as floats, so they need a rule of their own. A NaN would make
    // every later comparison with it false, and an infinite frequency would count as wide; here it
    // becomes key 0 and the flag stays false.
    QTest::newRow("not a finite number reads 0")
        << FloatMap() << QStringList{"Freq=1.000: nan dB", "Freq=inf: 1 dB"}
        << FloatMap{{1.0f, 0.0f}, {0.0f, 1.0f}} << false;
    QTest::newRow("blanks and the unit around the numbers")
        << FloatMap() << QStringList{"Freq= 0.150 :  2.10 dB "} << FloatMap{{0.15f, 2.1f}} << false;
    QTest::newRow("an equal key is replaced, other entries stay")
        << FloatMap{{0.5f, 1.0f}, {1.0f, 9.0f}} << QStringList{"Freq=1.000: 2.00 dB"}
        << FloatMap{{0.5f, 1.0f}, {1.0f, 2.0f}} << false;
}

void TestFactorTables::storeAdcLines()
{
    QFETCH(FloatMap, before);
    QFETCH(QStringList, lines);
    QFETCH(FloatMap, after);
    QFETCH(bool, wide);

    // Starts as false, so a row that expects true proves that the call set it.
    bool isWide = false;
    ::storeAdcLines(lines, before, isWide);
    // The table is filled in place, so "before" now holds the result. Maps are compared with ==,
    // without the tolerance that QCOMPARE gives single floats.
    QCOMPARE(before, after);
    QCOMPARE(isWide, wide);
}

// The first line is a title and is dropped. The end is the last later line that begins with the
// marker, and what lies between the two is returned. Without such an end line the reply counts as
// incomplete and gives nothing.
void TestFactorTables::tableReplyLines_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("marker");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("ADC table with padding after its end")
        << "ADC TABLE\r\nFreq=1: 2 dB\r\nFreq=2: 3 dB\r\nADC END\r\n     "
        << "ADC END" << QStringList{"Freq=1: 2 dB", "Freq=2: 3 dB"};
    QTest::newRow("empty lines inside stay") << "FCT 0\r\nA\r\n\r\nB\r\nFCT END"
                                             << "FCT END" << QStringList{"A", "", "B"};
    // "FCT END 2" begins with the marker and is therefore the end line, which turns the earlier
    // "FCT END" into an ordinary line.
    QTest::newRow("the last end line counts") << "T\r\nA\r\nFCT END\r\nB\r\nFCT END 2\r\n"
                                              << "FCT END" << QStringList{"A", "FCT END", "B"};
    QTest::newRow("marker inside a line only: nothing") << "T\r\nA\r\nxxFCT END\r\n"
                                                        << "FCT END" << QStringList();
    // The title can never serve as the end line, even when it reads exactly like the marker.
    QTest::newRow("marker in the title only: nothing") << "FCT END\r\nA\r\nB"
                                                       << "FCT END" << QStringList();
    // A complete but empty table gives the same empty list as a reply without an end, so the list
    // alone does not tell them apart.
    QTest::newRow("end right after the title") << "T\r\nADC END\r\n"
                                               << "ADC END" << QStringList();
    QTest::newRow("empty reply") << ""
                                 << "ADC END" << QStringList();
    QTest::newRow("title only") << "ADC TABLE"
                                << "ADC END" << QStringList();
}

void TestFactorTables::tableReplyLines()
{
    QFETCH(QString, reply);
    QFETCH(QString, marker);
    QFETCH(QStringList, lines);

    QCOMPARE(::tableReplyLines(reply, marker), lines);
}

void TestFactorTables::factorDataLines_data()
{
    QTest::addColumn<QStringList>("lines"); // after the title, as tableReplyLines gives them
    QTest::addColumn<QStringList>("taken"); // "<freq text>|<value text>"

    // The function skips two lines by position and does not look at their text, so any two lines
    // would do as headings.
    const QStringList head{"Index=0", "Points=2"};
    QTest::newRow("two data lines")
        << head + QStringList{"Freq=0.009: -0.40 dB", "Freq=30.000: 0.50 dB"}
        << QStringList{"0.009|-0.40", "30.000|0.50"};
    // A line is dropped only when it equals the one just before it as a whole. The next two rows
    // show the limits of that rule: the same line further back, and the same frequency with
    // another value, both stay.
    QTest::newRow("a repeated line gives one row")
        << head + QStringList{"Freq=1.000: -0.40 dB", "Freq=1.000: -0.40 dB", "Freq=2.000: 1 dB"}
        << QStringList{"1.000|-0.40", "2.000|1"};
    QTest::newRow("a line seen earlier but not just before is kept")
        << head + QStringList{"Freq=1.000: -0.40 dB", "Freq=2.000: 1 dB", "Freq=1.000: -0.40 dB"}
        << QStringList{"1.000|-0.40", "2.000|1", "1.000|-0.40"};
    QTest::newRow("same frequency, another value is kept")
        << head + QStringList{"Freq=1.000: -0.40 dB", "Freq=1.000: -0.41 dB"}
        << QStringList{"1.000|-0.40", "1.000|-0.41"};
    QTest::newRow("the two lines about the table are no data, whatever they hold")
        << QStringList{"Freq=5.000: 1 dB", "Freq=6.000: 2 dB", "Freq=7.000: 3 dB"}
        << QStringList{"7.000|3"};
    // The separator is a colon and a blank. "Freq=1.000:-0.40 dB" has no blank and is passed over,
    // as is the empty line.
    QTest::newRow("lines without ': ' are skipped")
        << head + QStringList{"Freq=1.000:-0.40 dB", "", "Freq=2.000: 1 dB"}
        << QStringList{"2.000|1"};
    QTest::newRow("a line with neither frequency nor value is skipped")
        << head + QStringList{": ", "Freq=2.000: 1 dB"} << QStringList{"2.000|1"};
    QTest::newRow("headings only") << head << QStringList();
    // A reply shorter than the two headings must give an empty list and not be read past its end.
    QTest::newRow("fewer lines than the headings") << QStringList{"Index=0"} << QStringList();
}

void TestFactorTables::factorDataLines()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, taken);

    QStringList got;
    for (const TableLine &line : ::factorDataLines(lines)) {
        // The texts are checked as received because the frequency text goes into the file
        // unchanged: "1.000" must not turn into "1".
        got << line.freqText + "|" + line.valueText;
        // The numbers must come from the same texts, so that the cell calculated from them fits
        // the row it is printed in.
        QCOMPARE(line.freq, tableNumber(line.freqText));
        QCOMPARE(line.value, tableNumber(line.valueText));
    }
    QCOMPARE(got, taken);
}

void TestFactorTables::factorFileSection_data()
{
    QTest::addColumn<int>("table");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("bytes");

    // A section is three heading lines starting with "*", the rows and two empty lines, all ended
    // by CR LF. The headings follow from the table number alone: antenna tables have four
    // attenuation columns, the High Z tables 5 and 10 have two.
    QTest::newRow("table 0")
        << 0 << QStringList{"0.009,-1.7,8.3,18.3,28.3", "30.000,-1.0,9.0,19.0,29.0"}
        << QByteArray("*Antenna\r\n*Preselector OFF/Preamplifier OFF/HPF OFF(9 kHz)\r\n"
                      "*Frequency(MHz),Att. 0dB,Att. 10dB,Att. 20dB,Att. 30dB\r\n"
                      "0.009,-1.7,8.3,18.3,28.3\r\n30.000,-1.0,9.0,19.0,29.0\r\n\r\n\r\n");
    QTest::newRow("table 3") << 3 << QStringList{"1.000,1.0,2.0,3.0,4.0"}
                             << QByteArray("*Antenna\r\n*Preselector OFF/Preamplifier ON/HPF "
                                           "ON(150 kHz)\r\n*Frequency(MHz),Att. 0dB,Att. "
                                           "10dB,Att. 20dB,Att. 30dB\r\n"
                                           "1.000,1.0,2.0,3.0,4.0\r\n\r\n\r\n");
    QTest::newRow("table 5, high Z") << 5 << QStringList{"1.000,1.0,2.0"}
                                     << QByteArray("*High Z Receiver\r\n*Preselector "
                                                   "OFF/Preamplifier ON/HPF OFF(9 kHz)\r\n"
                                                   "*Frequency(MHz),Att. 0dB,Att. 10dB\r\n"
                                                   "1.000,1.0,2.0\r\n\r\n\r\n");
    // Without rows, the headings and the two closing empty lines are still written.
    QTest::newRow("table 7, no rows")
        << 7 << QStringList()
        << QByteArray("*Antenna\r\n*Preselector ON/Preamplifier OFF/HPF ON(150 kHz)\r\n"
                      "*Frequency(MHz),Att. 0dB,Att. 10dB,Att. 20dB,Att. 30dB\r\n\r\n\r\n");
    QTest::newRow("table 10, high Z") << 10 << QStringList{"2.000,0.1,10.1"}
                                      << QByteArray("*High Z Receiver\r\n*Preselector "
                                                    "ON/Preamplifier OFF/HPF OFF(9 kHz)\r\n"
                                                    "*Frequency(MHz),Att. 0dB,Att. 10dB\r\n"
                                                    "2.000,0.1,10.1\r\n\r\n\r\n");
}

void TestFactorTables::factorFileSection()
{
    QFETCH(int, table);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, bytes);

    QCOMPARE(::factorFileSection(table, rows).toLatin1(), bytes);

    // Written as it is: no line-end translation.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    writeFactorFileSection(&buffer, table, rows);
    // The section as text and the section written to a device must be the same bytes.
    QCOMPARE(buffer.data(), bytes);
}

void TestFactorTables::factorColumns_data()
{
    QTest::addColumn<FloatMap>("adc");
    QTest::addColumn<Columns>("columns");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("usable");

    // An ADC value of 2.7 dB cancels the offset of the narrow instruments: the cells show the
    // factor plus 10 dB per column.
    const FloatMap adc{{0.5f, 2.7f}, {3.0f, 2.7f}};
    // With the ADC value of 2.7, line a gives -0.4 in column 0 and 9.6 in column 1; line b gives
    // 0.5 and 10.5.
    const QString a = "Freq=1.000: -0.40 dB";
    const QString b = "Freq=2.000: 0.50 dB";
    QTest::newRow("whole rows") << adc << Columns{{a, b}, {a, b}}
                                << QStringList{"1.000,-0.4,9.6", "2.000,0.5,10.5"} << true;
    // What the instrument's silence on "#?ADC*" left: values that look like any other.
    QTest::newRow("no ADC table") << FloatMap() << Columns{{a, b}, {a, b}}
                                  << QStringList{"1.000,-1003.1,-993.1", "2.000,-1002.2,-992.2"}
                                  << false;
    // The table ends at 0.5 MHz, so both frequencies get the "no value" number: -0.4 - 999.9999 -
    // 2.7 is shown as -1003.1, and the second column is 10 higher.
    QTest::newRow("every frequency above the ADC table")
        << FloatMap{{0.5f, 2.7f}} << Columns{{a, b}, {a, b}}
        << QStringList{"1.000,-1003.1,-993.1", "2.000,-1002.2,-992.2"} << false;
    // 1.000 lies exactly on the last key and still has a value. One complete row with real values
    // is enough for the table to be usable.
    QTest::newRow("one row above the ADC table")
        << FloatMap{{0.5f, 2.7f}, {1.0f, 2.7f}} << Columns{{a, b}, {a, b}}
        << QStringList{"1.000,-0.4,9.6", "2.000,-1002.2,-992.2"} << true;
    QTest::newRow("no data lines") << adc << Columns{{}, {}} << QStringList() << false;
    // Cells are matched to rows by position, not by frequency: the only line of column 1 is b, and
    // its 10.5 goes to the first row, 1.000. That row is complete, so the table counts as usable.
    QTest::newRow("a later column with fewer lines")
        << adc << Columns{{a, b}, {b}} << QStringList{"1.000,-0.4,10.5", "2.000,0.5"} << true;
    // No row has a cell for each of the two columns, so nothing here can be used, although the
    // values themselves are real.
    QTest::newRow("every row short of a value")
        << adc << Columns{{a, b}, {}} << QStringList{"1.000,-0.4", "2.000,0.5"} << false;
    // The extra line has no row to go to.
    QTest::newRow("a later column with more lines")
        << adc << Columns{{a}, {a, b}} << QStringList{"1.000,-0.4,9.6"} << true;
}

void TestFactorTables::factorColumns()
{
    QFETCH(FloatMap, adc);
    QFETCH(Columns, columns);
    QFETCH(QStringList, rows);
    QFETCH(bool, usable);

    const int table = 4; // two columns, no preamplifier
    // Passed to every call: column 0 creates the rows with their frequencies, and each later
    // column appends one cell to the rows that are already there. The columns must therefore be
    // added in order.
    QList<FactorRow> taken;
    QVector<QString> cellsOfRows(rows.size());
    for (int column = 0; column < columns.size(); ++column) {
        // Two filler headings go in front because factorDataLines() always skips the first two
        // lines.
        const QList<TableLine> lines =
            ::factorDataLines(QStringList{"Index", "Points"} + columns.at(column));
        const QStringList cells = addFactorColumn(taken, table, column, lines, adc, false);
        // The first column makes as many rows as it has lines. A later column gives back no more
        // cells than there are rows, so its extra lines are left out of the result too.
        QCOMPARE(cells.size(), qMin(lines.size(), rows.size()));
        for (int row = 0; row < cells.size(); ++row)
            cellsOfRows[row] += "," + cells.at(row);
    }
    QCOMPARE(factorRowTexts(taken), rows);
    // The cells handed back are the ones the rows took.
    for (int row = 0; row < rows.size(); ++row)
        QVERIFY(rows.at(row).endsWith(cellsOfRows.at(row)));
    // The number of columns is passed in because a row counts as complete only when it has a cell
    // for each of them.
    QCOMPARE(factorTableUsable(taken, columns.size()), usable);
}

void TestFactorTables::saveFactorFile_data()
{
    QTest::addColumn<bool>("previous"); // a file from an earlier download is there
    QTest::addColumn<QString>("target"); // relative to a fresh folder
    QTest::addColumn<bool>("targetIsFolder");
    QTest::addColumn<int>("result");

    const QString name = "Correction factors.txt";
    QTest::newRow("new file") << false << name << false << int(FactorFileResult::Written);
    QTest::newRow("over an earlier file") << true << name << false << int(FactorFileResult::Written);
    // The folder is not created on the way; saving fails before anything is written.
    QTest::newRow("folder missing")
        << false << "missing/" + name << false << int(FactorFileResult::NotCreated);
    QTest::newRow("a folder in its place") << false << name << true << int(FactorFileResult::NotCreated);
}

void TestFactorTables::saveFactorFile()
{
    QFETCH(bool, previous);
    QFETCH(QString, target);
    QFETCH(bool, targetIsFolder);
    QFETCH(int, result);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(target);
    if (previous) {
        // Closed at the end of this block, so the earlier content is on disk before the save
        // starts.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previousFile);
    }
    if (targetIsFolder)
        QVERIFY(QDir().mkpath(path));

    QString error;
    // Compared as int because the table column holds an int, which QtTest can also print when the
    // check fails.
    QCOMPARE(int(::saveFactorFile(path, someRows(), &error)), result);
    if (result == int(FactorFileResult::Written)) {
        QCOMPARE(bytesOf(path), fileOf(someRows()));
        QVERIFY(error.isEmpty());
    } else {
        QVERIFY(!error.isEmpty());
        // A failed save must leave the target alone: the folder in its place is still a folder,
        // and for the missing path nothing has appeared.
        QCOMPARE(QFileInfo(path).isDir(), targetIsFolder);
    }
    // Nothing but the file itself is left beside it.
    const QStringList expected = QFileInfo(path).exists() ? QStringList(QFileInfo(path).fileName())
                                                          : QStringList();
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                    QDir::Hidden),
             expected);
}

// The disk fills up while the file is written: the earlier file stays as it was, and no
// half-written copy is left beside it. A limit on the size of the files this process may
// write stands in for the full disk.
void TestFactorTables::factorFileOnAFullDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Correction factors.txt");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(previousFile);
    }

    rlimit before{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, which is what allows an
    // ordinary process to raise the soft one again afterwards.
    rlimit small = before;
    small.rlim_cur = 256; // well below the file's size
    // Writing past the limit raises SIGXFSZ, which by default ends the process. When it is
    // ignored, the write fails with an error instead, as it would on a full disk.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const FactorFileResult result = ::saveFactorFile(path, someRows(), &error);
    // Limit and handler are put back before the result is checked: a failing QCOMPARE leaves the
    // function at once, and the small limit would then stay in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    // NotWritten, not NotCreated: opening the file for writing worked and only the writing failed.
    QCOMPARE(int(result), int(FactorFileResult::NotWritten));
    QVERIFY(!error.isEmpty());
    QCOMPARE(bytesOf(path), previousFile);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList("Correction factors.txt"));
}

void TestFactorTables::tableLayouts()
{
    // The forty factor indices, each queried once, none of the gaps.
    QList<int> indices;
    for (int t = 0; t < factorTableCount; ++t) {
        // The range is half open: firstIndex is queried, endIndex is not.
        const FactorTableLayout &layout = factorTableLayout(t);
        for (int n = layout.firstIndex; n < layout.endIndex; ++n)
            indices << n;
    }
    QList<int> expected;
    // 0 to 57 are 58 numbers, and the three gaps of six leave the 40 that factorQueryCount must
    // match. The lists are compared in order, so the tables must also run through the indices
    // upwards.
    for (int n = 0; n <= 57; ++n) {
        if (!(n >= 18 && n <= 23) && !(n >= 26 && n <= 31) && !(n >= 50 && n <= 55))
            expected << n;
    }
    QCOMPARE(indices, expected);
    QCOMPARE(indices.size(), factorQueryCount);
}

void TestFactorTables::completeLongReply_data()
{
    QTest::addColumn<QString>("start"); // what the query brought
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("reads");

    // The end is already in the text, so the waiting chunk must stay unread.
    QTest::newRow("marker in the query's reply: no read")
        << "T\r\nFCT END\r\n"
        << QList<QByteArray>{"more"} << true << "T\r\nFCT END\r\n"
        << 0;
    // The marker arrives split as "FC" and "T END", so it has to be searched for in the collected
    // text and not in each chunk. Reading stops there, and "after" is left on the device.
    QTest::newRow("chunks until the marker")
        << "T\r\nA" << QList<QByteArray>{"B\r\nFC", "T END\r\n", "after"} << true
        << "T\r\nAB\r\nFCT END\r\n"
        << 2;
    // The caller gets false, but the text that arrived before the failure stays in the reply.
    QTest::newRow("a failed read ends it") << "T\r\n"
                                           << QList<QByteArray>{"A\r\n"} << false << "T\r\nA\r\n"
                                           << 1;
    // The length of 6 is given because the array would otherwise end at the zero byte itself, and
    // "junk" would never reach the function.
    QTest::newRow("a chunk ends at its zero byte")
        << "" << QList<QByteArray>{QByteArray("A\0junk", 6), "FCT END"} << true << "AFCT END" << 2;
    // 511 of the 600 bytes are kept. The other 89 are lost and do not turn up in the next read, so
    // "FCT END" follows directly.
    QTest::newRow("a chunk longer than the buffer is cut")
        << "" << QList<QByteArray>{QByteArray(600, 'x'), "FCT END"} << true
        << QString(511, 'x') + "FCT END" << 2;
}

void TestFactorTables::completeLongReply()
{
    QFETCH(QString, start);
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, ok);
    QFETCH(QString, reply);
    QFETCH(int, reads);

    ChunkDevice device;
    device.chunks = chunks;
    QString text = start;
    // The text goes in holding the query's reply and comes back with the chunks appended to it.
    QCOMPARE(::completeLongReply(&device, text, "FCT END", 0), ok);
    QCOMPARE(text, reply);
    QCOMPARE(device.reads, reads);
}

void TestFactorTables::completeLongReplyIsBounded()
{
    // A line that never stops talking is given up after a bounded amount of text.
    ChunkDevice chatter;
    // Full-length chunks without a marker, repeated without end, so only the limit on the text can
    // stop the loop.
    chatter.chunks = {QByteArray(511, 'x')};
    chatter.endless = true;
    QString endless;
    QVERIFY(!::completeLongReply(&chatter, endless, "FCT END", 0));
    // The limit is checked between reads, so the text may pass it, but by less than one buffer.
    QVERIFY(endless.size() >= longReplyMaxChars);
    QVERIFY(endless.size() < longReplyMaxChars + longReplyBufferSize);
}

QTEST_MAIN(TestFactorTables)
#include "test_factortables.moc"
