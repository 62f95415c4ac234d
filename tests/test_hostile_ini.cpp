// Settings and calibration files the program did not write as they stand: values it cannot
// read, a byte order mark, sections it never reads, and names taken by something that is no
// file at all. The program reads them as QSettings' own INI reader does, but for values that
// reader cannot decode safely, goes on with its defaults for what it cannot use, and what it
// saves keeps what it does not read as it stood.

#include "appsettings.h"
#include "calibration.h"
#include "childreport.h"
#include "commands.h"
#include "inifiles.h"
#include "mainwindow.h"
#include "sharedstate.h"
#include "startwindow.h"
#include "testenv.h"
#include "inifixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QtTest>

#include <cstring>
#include <sys/stat.h>

namespace
{
// The two lines of an earlier report: a QPolygon with a count of about 1.7 billion (a
// segmentation fault inside QtGui) and a list with a count of 0x69723D29 (an uncaught
// std::bad_alloc), both under an empty key.
const QByteArray polygonCount = QByteArray("=@Variant(") + QByteArray("\0\0\0", 3) + "Geg0)";
const QByteArray listCount = QByteArray("=@Variant(\\0") + QByteArray("\0\0\x09", 3) + "ir=)";

const QByteArray byteOrderMark("\xef\xbb\xbf");
// A section the program never reads, as a UTF-8 editor writes it: "Café", and a float whose
// type byte 0x87 is spelt as the UTF-8 of U+0087.
const QByteArray unreadSectionUtf8("\n[x]\nname=Caf\xc3\xa9\nv=@Variant(\\0\\0\\0\xc2\x87"
                                   "ABCD)\n");
// The same section as the program writes it.
const QByteArray unreadSectionWritten("\n[x]\nname=Caf\\xe9\nv=@Variant(\\0\\0\\0\\x87\\x41\\x42\\x43\\x44)\n");

const QByteArray appSettingsFile("[General]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\nlanguage=it\n");

// What the program never reads, in a section of its own: a list, a quoted text, a notation it
// does not write, and one that QSettings' own reader would crash on.
const QByteArray notesSection = "\n[remarks]\nlevels=84.0,88.0,87.0\npoly" + polygonCount +
                                "\nposition=@Point(7 8)\nremark=\" dealer's copy\"\n";

// A file as the program writes it, with lines added at the end of its "[General]" section.
QByteArray withGeneralLines(const QByteArray &file, const QByteArray &lines)
{
    const int end = file.indexOf("\n\n");
    return end < 0 ? file + lines : file.left(end + 1) + lines + file.mid(end + 1);
}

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

int calibrationIndex(const QString &file)
{
    return file == fileTypiCal ? 0 : file == fileUserCal ? 1 : -1;
}

// What the program does with the file between two starts: read it, then write it back.
void loadAndSave(const QString &file)
{
    if (file == settingsFileName) {
        loadOrCreateParameters();
        saveParameters();
    } else if (calibrationIndex(file) >= 0) {
        loadCalibration(calibrationIndex(file));
        saveCalibration(calibrationIndex(file));
    } else {
        storeAppSettings(storedLanguage());
    }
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

// The kind of thing a name stands for, without following a symbolic link.
mode_t fileKind(const QString &name)
{
    struct stat info;
    if (lstat(QFile::encodeName(name).constData(), &info) != 0)
        return 0;
    return info.st_mode & S_IFMT;
}
} // namespace

class TestHostileIni : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void writtenLevelsReadBack_data();
    void writtenLevelsReadBack();
    void hostileFile_data();
    void hostileFile();
    void parametersFileHoldingNothing_data();
    void parametersFileHoldingNothing();
    void notARegularFile_data();
    void notARegularFile();
};

void TestHostileIni::reading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVariantMap>("values");

    const QByteArray floatForm = "open=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0\\0)\n";
    const QVariantMap open84{{"open", 84.0f}};
    const QVariantMap none;

    // What the program writes, in every spelling a hand may give it.
    QTest::newRow("float variant") << floatForm << open84;
    QTest::newRow("float variant as raw bytes")
        << QByteArray("open=@Variant(") + QByteArray("\0\0\0\x87\x42\xa8\0\0", 8) + ")" << open84;
    // 40.0 is 42 20 00 00: the writer writes the 20 as a blank.
    QTest::newRow("float variant holding a blank")
        << QByteArray("open=@Variant(\\0\\0\\0\\x87\\x42 \\0\\0)\n") << QVariantMap{{"open", 40.0f}};
    QTest::newRow("float variant with blanks after it") << floatForm.trimmed() + "  \n" << open84;
    QTest::newRow("geometry byte array")
        << QByteArray("geometry=@ByteArray(\\x1\\xd9\\0)\n")
        << QVariantMap{{"geometry", QByteArray("\x01\xd9\0", 3)}};
    QTest::newRow("plain texts") << QByteArray("[para]\ntg_frequency= 15 \nisTypiCal=false\n")
                                 << QVariantMap{{"para/tg_frequency", "15"}, {"para/isTypiCal", "false"}};
    QTest::newRow("quotes and escapes") << QByteArray("language=\" a;b\"\\t\\x4e2d\n")
                                        << QVariantMap{{"language", QString::fromUtf8(" a;b\t\xe4\xb8\xad")}};
    QTest::newRow("text beginning with @") << QByteArray("language=@@en\n") << QVariantMap{{"language", "@en"}};
    QTest::newRow("text holding a NUL") << QByteArray("language=@String(a\\0b)\n")
                                        << QVariantMap{{"language", QString::fromLatin1("a\0b", 3)}};
    QTest::newRow("nothing") << QByteArray() << none;
    QTest::newRow("comment and heading hide a value")
        << ";x" + polygonCount + "\nx=1;" + polygonCount.mid(1) + "\n[cal]" + polygonCount
        << QVariantMap{{"x", "1"}};
    // Raw bytes are Latin-1, unless the file begins with a byte order mark.
    QTest::newRow("raw bytes") << QByteArray("x=Caf\xc3\xa9") << QVariantMap{{"x", QString::fromLatin1("Caf\xc3\xa9")}};
    QTest::newRow("UTF-8 file") << byteOrderMark + "\nx=Caf\xc3\xa9\ny=" + byteOrderMark + "a"
                                << QVariantMap{{"x", QString::fromUtf8("Caf\xc3\xa9")},
                                               {"y", QString(QChar(0xfeff)) + "a"}};
    // A cut or invalid sequence gives a replacement character for each of its bytes: such a
    // check code is no number.
    QTest::newRow("UTF-8 file, value ending in a cut sequence")
        << byteOrderMark + "[General]\ncheckcode=23100\xc3"
        << QVariantMap{{"checkcode", QString("23100") + QChar(QChar::ReplacementCharacter)}};
    QTest::newRow("UTF-8 file, invalid bytes")
        << byteOrderMark + "\nx=\xff\xfe" "e\xe4\xb8"
        << QVariantMap{{"x", QString(2, QChar::ReplacementCharacter) + "e" +
                                 QString(2, QChar::ReplacementCharacter)}};
    // The mark belongs to the first line: a key right behind it is another key.
    QTest::newRow("UTF-8 file, key right behind the mark")
        << byteOrderMark + "x=1\n" << QVariantMap{{QString::fromLatin1("\xef\xbb\xbfx"), "1"}};

    // Keys as the writer spells them.
    QTest::newRow("keys") << QByteArray("[%General]\nx=1\n[general]\ny=2\n[s%2Ft]\n%41\\b=3\n")
                          << QVariantMap{{"General/x", "1"}, {"y", "2"}, {"s/t/A/b", "3"}};
    QTest::newRow("keys QSettings cannot reach") << QByteArray("=1\n[s]\n\\x=2\n[]\ny=3") << none;
    // A key named twice: the sections are read in name order, the lines of each in file
    // order, and the last value read stands.
    QTest::newRow("key through a section and through a path")
        << QByteArray("[cal]\nfixture=87\n[General]\ncal/fixture=85\n")
        << QVariantMap{{"cal/fixture", "87"}};
    QTest::newRow("key through two sections")
        << QByteArray("[a/b]\nc=2\n[a]\nb/c=1\n") << QVariantMap{{"a/b/c", "2"}};
    QTest::newRow("section in two parts")
        << QByteArray("[a]\nx=1\n[b]\ny=2\n[a]\nx=3\n") << QVariantMap{{"a/x", "3"}, {"b/y", "2"}};

    // Forms the program does not write, read as QSettings reads them.
    QTest::newRow("list") << QByteArray("x=a, b") << QVariantMap{{"x", QStringList{"a", "b"}}};
    QTest::newRow("list with a notation")
        << QByteArray("x=@@a, @Rect(1 2 3 4)")
        << QVariantMap{{"x", QVariantList{"@a", QRect(1, 2, 3, 4)}}};
    QTest::newRow("rectangle, size and point")
        << QByteArray("r=@Rect(1 2 3 4)\ns=@Size(5 6)\np=@Point(7 8)")
        << QVariantMap{{"r", QRect(1, 2, 3, 4)}, {"s", QSize(5, 6)}, {"p", QPoint(7, 8)}};
    QTest::newRow("rectangle of three numbers")
        << QByteArray("x=@Rect(1 2 3)") << QVariantMap{{"x", "@Rect(1 2 3)"}};
    QTest::newRow("invalid") << QByteArray("x=@Invalid()") << QVariantMap{{"x", QVariant()}};
    QTest::newRow("unknown notation") << QByteArray("x=@en") << QVariantMap{{"x", "@en"}};
    QTest::newRow("byte array of wide characters")
        << QByteArray("x=@ByteArray(\\x100)") << QVariantMap{{"x", QByteArray("?")}};
    QTest::newRow("@ as hex escape")
        << QByteArray("x=\\x40Rect(1 2 3 4)") << QVariantMap{{"x", QRect(1, 2, 3, 4)}};
    QTest::newRow("quoted") << QByteArray("x=\"@Rect(1 2 3 4)\"") << QVariantMap{{"x", QRect(1, 2, 3, 4)}};
    QTest::newRow("after an escaped line break")
        << QByteArray("x=\\\n@Rect(1 2 3 4)") << QVariantMap{{"x", QRect(1, 2, 3, 4)}};

    // The serialised forms, whose type and element counts come from the file, are absent but
    // for the float the program writes.
    QTest::newRow("polygon count") << "x" + polygonCount << none;
    QTest::newRow("list count") << "x" + listCount << none;
    QTest::newRow("int variant") << QByteArray("x=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)") << none;
    QTest::newRow("float variant one byte longer")
        << QByteArray("x=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0\\0\\0)") << none;
    QTest::newRow("float variant one byte shorter")
        << QByteArray("x=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0)") << none;
    QTest::newRow("float variant of wide characters")
        << QByteArray("x=@Variant(\\0\\0\\0\\x87\\x42\\xa8\\0\\x100)") << none;
    QTest::newRow("date and time") << QByteArray("x=@DateTime(\\0\\0\\0\\x10\\0)") << none;
    QTest::newRow("list holding one of them") << "x=1, @Variant(" + polygonCount.mid(10) << none;
    // The last line of a key decides.
    QTest::newRow("unreadable after readable")
        << QByteArray("x=1\nx=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)") << none;
    QTest::newRow("readable after unreadable")
        << QByteArray("x=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\nx=2") << QVariantMap{{"x", "2"}};
}

// Read through QSettings in the program's format, as the program reads its files.
void TestHostileIni::reading()
{
    QFETCH(QByteArray, content);
    QFETCH(QVariantMap, values);
    TempWorkDir dir;
    writeFile("values.ini", content);
    const std::unique_ptr<QSettings> settings = openIniFile("values.ini");
    QVERIFY(settings);
    QStringList keys = values.keys();
    QStringList read = settings->allKeys();
    read.sort();
    QCOMPARE(read, keys);
    for (const QString &key : keys) {
        const QVariant value = settings->value(key);
        QVERIFY2(sameIniValue(value, values.value(key)),
                 qPrintable(key + ": " + value.typeName() + " " + value.toString()));
    }
}

void TestHostileIni::writtenLevelsReadBack_data()
{
    QTest::addColumn<char>("byte");
    // The bytes the writer spells in a special way inside the float variant: escaped, quoted,
    // or significant to the reading (blanks, separators, the closing parenthesis).
    for (const char byte : {'\0', '\t', '\n', '\r', ' ', '"', '(', ')', ',', ';', '=', '@', '\\',
                            '\x7f', '\x80', '\xff'})
        QTest::addRow("byte %02x", unsigned(uchar(byte))) << byte;
}

// Whatever level a calibration holds, the file the program writes gives the level back.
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
    userCal = CalValues();
    loadCalibration(1);
    QCOMPARE(userCal.calOpen, level);
    QCOMPARE(userCal.checkcode, calDoneCheckcode);
}

void TestHostileIni::hostileFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("saved"); // the file after the program read and wrote it

    struct Case {
        QString file;
        QByteArray good;      // as the program writes it
        QByteArray nothing;   // as the program writes it after reading no value
    };
    const QList<Case> cases{{settingsFileName, defaultParametersFile, defaultParametersFile},
                            {fileTypiCal, typicalCalibrationFile, zeroCalibrationFile},
                            {fileUserCal, typicalCalibrationFile, zeroCalibrationFile},
                            {appSettingsFileName, appSettingsFile, "[General]\nlanguage=\n"}};
    const QList<QPair<const char *, QByteArray>> lines{{"polygon count", polygonCount},
                                                       {"list count", listCount}};
    for (const Case &c : cases) {
        const QByteArray nameBytes = c.file.toUtf8();
        const char *name = nameBytes.constData();
        for (const auto &line : lines) {
            QTest::addRow("%s, %s, whole file", name, line.first)
                << c.file << line.second << c.nothing;
            QTest::addRow("%s, %s, under [General]", name, line.first)
                << c.file << c.good + "\n[General]\n" + line.second + "\n" << c.good;
        }
        // A byte order mark made the text of sections read by one QSettings object differ
        // from the text of sections that another object wrote back. The mark stays, and so do
        // the UTF-8 bytes that need it.
        QTest::addRow("%s, byte order mark, section never read", name)
            << c.file << byteOrderMark + c.good + unreadSectionUtf8
            << byteOrderMark + c.good + unreadSectionUtf8;
        QTest::addRow("%s, section never read, as the program writes it", name)
            << c.file << c.good + unreadSectionWritten << c.good + unreadSectionWritten;
        // The dealer's or another tool's lines are not the program's to drop or to respell.
        QTest::addRow("%s, what the program never reads, in a section of its own", name)
            << c.file << c.good + notesSection << c.good + notesSection;
        QTest::addRow("%s, a list the program never reads, under [General]", name)
            << c.file << c.good + "\n[General]\nrecent=COM3,COM4\n"
            << withGeneralLines(c.good, "recent=COM3,COM4\n");
    }

    // The lines take the writer's layout, as with QSettings; the values keep their bytes.
    QTest::newRow("TypiCal.dat, a line never read, spaced and commented by hand")
        << QString(fileTypiCal) << typicalCalibrationFile + "\n[remarks]\n; dealer\n levels = 84.0,  88.0 ,87.0\n"
        << typicalCalibrationFile + "\n[remarks]\nlevels=84.0,  88.0 ,87.0\n";
    // A line end after an open quote or a lone backslash would take the next lines into the
    // value: such a last line is spelt anew.
    QTest::newRow("TypiCal.dat, a value never read on an unfinished last line")
        << QString(fileTypiCal) << typicalCalibrationFile + "\n[remarks]\nlast=\"open, quote"
        << typicalCalibrationFile + "\n[remarks]\nlast=\"open, quote\"\n";

    // As reported: the next start fell back to the defaults.
    const QByteArray zeroLevel(R"(@Variant(\0\0\0\x87\0\0\0\0))");
    const QByteArray utf8Float = "\n[x]\nv=@Variant(\\0\\0\\0\xc2\x87" "ABCD)\n";
    QTest::newRow("parameters with a byte order mark, a float in a section never read")
        << settingsFileName << byteOrderMark + "[para]\nattenuator=1" + utf8Float
        << byteOrderMark +
               parametersFileWith({{"checkcode", "0"},
                                   {"calibrator", zeroLevel},
                                   {"open", zeroLevel},
                                   {"attenuator", "1"},
                                   {"tg_attenuation", "0"},
                                   {"tg_frequency", "0"}}) +
               utf8Float;
}

void TestHostileIni::hostileFile()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, saved);

    TempWorkDir dir;
    writeFile(file, content);
    loadAndSave(file);
    QCOMPARE(readAll(file), saved);
    // Read by the next start, the saved file gives the same values again.
    loadAndSave(file);
    QCOMPARE(readAll(file), saved);
}

void TestHostileIni::parametersFileHoldingNothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty file") << QByteArray("");
    QTest::newRow("blank lines, comments and headings only")
        << QByteArray("\n  \n; edited by hand\n[para]\n[cal]\n");
    QTest::newRow("only values the program cannot read")
        << QByteArray("[para]\nattenuator=@Rect(1 2 3 4)\npreselector=1,2\ntg_enabled=@Invalid()\n"
                      "[cal]\nopen=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n");
}

// Such a file is treated like a missing file, not read as fourteen zeros.
void TestHostileIni::parametersFileHoldingNothing()
{
    QFETCH(QByteArray, content);
    TempWorkDir dir;
    writeFile(settingsFileName, content);

    scribbleParameters();
    loadOrCreateParameters();
    expectDefaultParameters();
    QCOMPARE(readAll(settingsFileName), defaultParametersFile);
}

void TestHostileIni::notARegularFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kind");
    for (const QString &file : {settingsFileName, QString(fileTypiCal), QString(fileUserCal),
                                appSettingsFileName}) {
        for (const char *kind : {"FIFO", "directory", "link to /dev/zero"})
            QTest::addRow("%s, %s", qPrintable(file), kind) << file << QString(kind);
    }
}

// Reading a FIFO blocks until something writes into it, reading /dev/zero never ends: the
// name is never opened. The child runs what the program does with the file at start-up, at the
// capacitance meter's opening and at closing, so that a hang or a crash fails the row.
void TestHostileIni::notARegularFile()
{
    QFETCH(QString, file);
    QFETCH(QString, kind);

    if (!childScenario().isEmpty()) {
        if (calibrationIndex(file) >= 0) {
            const int index = calibrationIndex(file);
            CalValues &record = index == 0 ? typiCal : userCal;
            record = {1.0f, 2.0f, 3.0f, calDoneCheckcode};
            loadCalibration(index);
            QCOMPARE(record.calOpen, 0.0f);
            QCOMPARE(record.checkcode, quint16(0));
            record = {80.5f, 85.25f, 86.0f, 0};
            saveCalibration(index);
        } else if (file == settingsFileName) {
            scribbleParameters();
            MainWindow window;
            expectDefaultParameters();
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
    if (kind == "FIFO")
        QCOMPARE(mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (kind == "directory")
        QVERIFY(QDir().mkdir(file));
    else
        QVERIFY(QFile::link("/dev/zero", file));
    const mode_t before = fileKind(file);

    ScopedEnv debugOutput("QT_LOGGING_RULES", "qx.inifiles.debug=true");
    const ChildResult child = runChild(QString("notARegularFile:") + QTest::currentDataTag(), "run");
    QVERIFY2(child.finished && !child.crashed && child.exitCode == 0, child.output.constData());
    QVERIFY2(printedMarker(child.output, "worked on"), child.output.constData());
    QVERIFY2(child.output.contains(QString("%1 is not a regular file").arg(file).toUtf8()),
             child.output.constData());

    QCOMPARE(fileKind(file), before);
    if (kind == "directory")
        QVERIFY(QDir(file).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    if (kind.startsWith("link"))
        QCOMPARE(QFileInfo(file).symLinkTarget(), QString("/dev/zero"));
    QVERIFY(!QFile::exists(file + ".lock"));
}

QTEST_MAIN(TestHostileIni)
#include "test_hostile_ini.moc"
