// Settings and calibration files that QSettings cannot safely decode, and parameters files
// that are no files at all: refused before QSettings sees them, and the program goes on with
// its defaults. The crashing cases run in a child, so that a crash fails the row instead of
// ending the whole test program.

#include "appsettings.h"
#include "calibration.h"
#include "childreport.h"
#include "commands.h"
#include "inifiles.h"
#include "mainwindow.h"
#include "sharedstate.h"
#include "startwindow.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <cstring>

namespace
{
// The two lines of the report: a QPolygon with a count of about 1.7 billion (a segmentation
// fault inside QtGui) and a list with a count of 0x69723D29 (an uncaught std::bad_alloc).
const QByteArray polygonCount = QByteArray("=@Variant(") + QByteArray("\0\0\0", 3) + "Geg0)";
const QByteArray listCount = QByteArray("=@Variant(\\0") + QByteArray("\0\0\x09", 3) + "ir=)";

const QByteArray floatForm = "open=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0\\0)\n";

QByteArray readAll(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &name, const QByteArray &content)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), qint64(content.size()));
}

// Each file as the program writes it, made by the program's own writers in a scratch folder.
QByteArray writtenByProgram(const QString &name)
{
    TempWorkDir scratch;
    if (name == settingsFileName) {
        resetParameters();
        saveParameters();
    } else if (name == fileTypiCal || name == fileUserCal) {
        CalValues &record = name == fileTypiCal ? typiCal : userCal;
        record = {84.5f, 88.25f, 87.0f, 0};
        saveCalibration(name == fileTypiCal ? 0 : 1);
    } else {
        QWidget window;
        window.resize(300, 200);
        storeAppSettings("it", window.saveGeometry());
    }
    return readAll(name);
}

void expectDefaultParameters()
{
    QCOMPARE(paramTgFrequency, 15.0);
    QCOMPARE(paramTgAttenuation, 10.0);
    QCOMPARE(paramCalOpen, 84.0f);
    QCOMPARE(paramCalCalibrator, 88.0f);
    QCOMPARE(paramCheckcode, defaultParamCheckcode);
    QVERIFY(!useUserCal);
}

// Values the defaults must replace, so that a loader that assigns nothing is caught.
void scribbleParameters()
{
    paramTgFrequency = 99.0;
    paramTgAttenuation = 99.0;
    paramCalOpen = 1.0f;
    paramCalCalibrator = 1.0f;
    paramCheckcode = 1;
    useUserCal = true;
}
} // namespace

class TestHostileIni : public QObject
{
    Q_OBJECT
private slots:
    void vetting_data();
    void vetting();
    void writtenLevelsReadBack_data();
    void writtenLevelsReadBack();
    void hostileFile_data();
    void hostileFile();
    void parametersFileHoldingNothing_data();
    void parametersFileHoldingNothing();
};

void TestHostileIni::vetting_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("acceptable");

    // What the program writes, in every spelling QSettings reads alike.
    QTest::newRow("float variant") << floatForm << true;
    QTest::newRow("float variant as raw bytes")
        << QByteArray("open=@Variant(") + QByteArray("\0\0\0\x87\x42\xa8\0\0", 8) + ")" << true;
    // 40.0 is 42 20 00 00: QSettings writes the 20 as a blank, and keeps it on reading.
    QTest::newRow("float variant holding a blank")
        << QByteArray("open=@Variant(\\0\\0\\0\\x87\\x42 \\0\\0)\n") << true;
    QTest::newRow("float variant with blanks after it") << floatForm.trimmed() + "  \n" << true;
    QTest::newRow("geometry byte array")
        << QByteArray("geometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0\\0\\0\\0\\0)\n") << true;
    QTest::newRow("plain texts") << QByteArray("[para]\ntg_frequency=15\nisTypiCal=false\n") << true;
    QTest::newRow("text beginning with @") << QByteArray("language=@@en\n") << true;
    QTest::newRow("text holding a NUL") << QByteArray("language=@String(a\\0b)\n") << true;
    QTest::newRow("nothing") << QByteArray() << true;
    // Places where QSettings decodes nothing.
    QTest::newRow("comment line") << ";x" + polygonCount << true;
    QTest::newRow("comment after a value") << "x=1;" + polygonCount.mid(1) << true;
    QTest::newRow("section heading") << "[cal]" + polygonCount << true;

    QTest::newRow("polygon count") << polygonCount << false;
    QTest::newRow("list count") << listCount << false;
    QTest::newRow("polygon count under a key of a good file")
        << "[General]\ncheckcode=30480\n[cal]\n" + floatForm + "fixture" + polygonCount << false;
    // Variants QSettings decodes safely are refused all the same: the program writes none.
    QTest::newRow("int variant") << QByteArray("x=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)") << false;
    QTest::newRow("float variant one byte longer")
        << QByteArray("x=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0\\0\\0)") << false;
    QTest::newRow("float variant one byte shorter")
        << QByteArray("x=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0)") << false;
    QTest::newRow("date and time") << QByteArray("x=@DateTime(\\0\\0\\0\\x10\\0)") << false;
    QTest::newRow("rectangle") << QByteArray("x=@Rect(1 2 3 4)") << false;
    QTest::newRow("invalid") << QByteArray("x=@Invalid()") << false;
    // The "@" or the whole value spelt so that only QSettings' own reading reveals it.
    QTest::newRow("@ as hex escape") << QByteArray("x=\\x40Variant(\\0\\0\\0G)") << false;
    QTest::newRow("@ as octal escape") << QByteArray("x=\\100Variant(\\0\\0\\0G)") << false;
    QTest::newRow("quoted") << QByteArray("x=\"@Variant(\\0\\0\\0G)\"") << false;
    QTest::newRow("second element of a list") << QByteArray("x=a, @Variant(\\0\\0\\0G)") << false;
    QTest::newRow("after an escaped line break") << QByteArray("x=\\\n@Variant(\\0\\0\\0G)") << false;
    QTest::newRow("blanks after the parenthesis") << QByteArray("x=@Variant(\\0\\0\\0G)  \t") << false;
    QTest::newRow("UTF-8 file") << "\xef\xbb\xbf" + polygonCount << false;
    // QSettings reads a UTF-8 file piece by piece and drops a byte order mark at the head of
    // each piece.
    QTest::newRow("UTF-8 byte order mark inside the value")
        << QByteArray("\xef\xbb\xbfx=\xef\xbb\xbf@Variant(\\0\\0\\0G)") << false;
}

void TestHostileIni::vetting()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, acceptable);
    QCOMPARE(iniContentAcceptable(content), acceptable);
}

void TestHostileIni::writtenLevelsReadBack_data()
{
    QTest::addColumn<char>("byte");
    // The bytes QSettings spells in a special way inside the float variant: escaped, quoted,
    // or significant to its reading (blanks, separators, the closing parenthesis).
    for (const char byte : {'\0', '\t', '\n', '\r', ' ', '"', '(', ')', ',', ';', '=', '@', '\\',
                            '\x7f', '\x80', '\xff'})
        QTest::addRow("byte %02x", unsigned(uchar(byte))) << byte;
}

// Whatever level a calibration holds, the file the program writes passes its own vetting and
// gives the level back.
void TestHostileIni::writtenLevelsReadBack()
{
    QFETCH(char, byte);
    // Streamed as 42 b 00 b: the byte once before an escaped NUL, once before the ")".
    const uchar bytes[4] = {uchar(byte), 0x00, uchar(byte), 0x42}; // little-endian
    float level;
    std::memcpy(&level, bytes, sizeof level);

    TempWorkDir dir;
    userCal = {level, 88.0f, 87.0f, 0};
    saveCalibration(1);
    QCOMPARE(iniFileState(fileUserCal), IniFileState::Usable);
    userCal = CalValues();
    loadCalibration(1);
    QCOMPARE(userCal.calOpen, level);
    QCOMPARE(userCal.checkcode, calDoneCheckcode);
}

void TestHostileIni::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");

    const QStringList files{settingsFileName, QString(fileTypiCal), QString(fileUserCal),
                            appSettingsFileName};
    const QList<QPair<const char *, QByteArray>> lines{{"polygon count", polygonCount},
                                                       {"list count", listCount}};
    for (const QString &file : files) {
        const QByteArray good = writtenByProgram(file);
        for (const auto &line : lines) {
            QTest::addRow("%s, %s, whole file", qPrintable(file), line.first) << file << line.second;
            QTest::addRow("%s, %s, under [General]", qPrintable(file), line.first)
                << file << good + "\n[General]\n" + line.second + "\n";
        }
    }
}

// The child reads the file the way the program does at start-up (the start window and the
// main window) or at the capacitance meter's opening, checks that it goes on with the
// defaults, and lets the program write its files again.
void TestHostileIni::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    if (!childScenario().isEmpty()) {
        if (file == fileTypiCal || file == fileUserCal) {
            const int index = file == fileTypiCal ? 0 : 1;
            CalValues &record = index == 0 ? typiCal : userCal;
            record = {1.0f, 2.0f, 3.0f, calDoneCheckcode};
            loadCalibration(index);
            QCOMPARE(record.calOpen, 0.0f);
            QCOMPARE(record.calFixture, 0.0f);
            QVERIFY(record.checkcode != calDoneCheckcode);
            record = {80.5f, 85.25f, 86.0f, 0};
            saveCalibration(index);
        } else if (file == settingsFileName) {
            scribbleParameters();
            MainWindow window;
            expectDefaultParameters();
            // Like a missing file, the defaults are written at once.
            QCOMPARE(iniFileState(settingsFileName), IniFileState::Usable);
            window.show();
            window.close();
        } else {
            StartWindow start;
            QCOMPARE(start.findChild<QPushButton *>("pbGo")->text(), QString("Connect"));
            MainWindow window;
            window.show();
            window.close();
        }
        printMarker("worked on");
        return;
    }

    TempWorkDir dir;
    writeFile(file, content);
    QCOMPARE(iniFileState(file), IniFileState::Refused);
    const ChildResult child = runChild(QString("hostileFile:") + QTest::currentDataTag(), "read");
    QVERIFY2(child.finished && !child.crashed && child.exitCode == 0, child.output.constData());
    QVERIFY2(child.output.contains("MARK worked on"), child.output.constData());

    // The refused file has been replaced by what the program wrote after it.
    QCOMPARE(iniFileState(file), IniFileState::Usable);
    if (file == settingsFileName) {
        scribbleParameters();
        loadOrCreateParameters();
        expectDefaultParameters();
    } else if (file == appSettingsFileName) {
        QCOMPARE(storedLanguage(), QString("en"));
        QVERIFY(!QSettings(file, QSettings::IniFormat).value("geometry").toByteArray().isEmpty());
    } else {
        const int index = file == fileTypiCal ? 0 : 1;
        loadCalibration(index);
        const CalValues &record = index == 0 ? typiCal : userCal;
        QCOMPARE(record.calOpen, 80.5f);
        QCOMPARE(record.checkcode, calDoneCheckcode);
    }
}

void TestHostileIni::parametersFileHoldingNothing_data()
{
    QTest::addColumn<QByteArray>("content"); // null: a directory of that name
    QTest::newRow("directory") << QByteArray();
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("blank lines, comments and headings only")
        << QByteArray("\n  \n; edited by hand\n[para]\n[cal]\n");
}

// Such a "file" yields no value: it is treated like a missing file, not read as fourteen
// zeros.
void TestHostileIni::parametersFileHoldingNothing()
{
    QFETCH(QByteArray, content);
    TempWorkDir dir;
    if (content.isNull())
        QVERIFY(QDir().mkdir(settingsFileName));
    else
        writeFile(settingsFileName, content);
    QCOMPARE(iniFileState(settingsFileName), IniFileState::Absent);

    scribbleParameters();
    loadOrCreateParameters();
    expectDefaultParameters();
    if (content.isNull()) {
        QVERIFY(QFileInfo(settingsFileName).isDir());
    } else {
        QCOMPARE(iniFileState(settingsFileName), IniFileState::Usable);
        QCOMPARE(QSettings(settingsFileName, QSettings::IniFormat).allKeys().size(), 14);
    }
}

QTEST_MAIN(TestHostileIni)
#include "test_hostile_ini.moc"
