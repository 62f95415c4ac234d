// The instrument link's shared pieces: value commands, switches, the parameters and
// calibration files, the button looks and the two small routines.

#include "buttonstyle.h"
#include "calibration.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "mainwindow.h"
#include "sharedstate.h"
#include "startup.h"
#include "testenv.h"
#include "tgdialog.h"
#include "uilog.h"
#include "wirelog.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <cstdio>
#include <memory>

// Qt Test runs these private slots in the order they are declared. A slot whose name ends in _data
// only fills a table, and the slot without that suffix then runs once for each row of it. The
// parameters and the two calibration sets are globals that outlive a slot, so the file tests first
// give them known values or load them, inside a temporary working directory where the relative
// file names land. The logging test starts this same program again as a child process for each
// row, and the button tests draw real widgets and compare the pictures.
class TestFoundation : public QObject
{
    Q_OBJECT
private slots:
    void valueCommands_data();
    void valueCommands();
    void valueCommandIgnoresLocale();
    void wakeUpBurst();
    void switches_data();
    void switches();
    void capmeasScansRawArguments();
    void debugLinesOnlyWhenAsked_data();
    void debugLinesOnlyWhenAsked();
    void parametersCreatedWithDefaults();
    void parametersReadBack_data();
    void parametersReadBack();
    void calibrationRoundTrip();
    void calibrationMissingFileAndBadIndex();
    void calibrationHandWrittenFile();
    void buttonStyles();
    void toggleAndSet();
    void disabledButtonsLookDisabled_data();
    void disabledButtonsLookDisabled();
    void trimReply_data();
    void trimReply();
    void interpolate_data();
    void interpolate();
    void commonErrorTexts();
};

void TestFoundation::valueCommands_data()
{
    // The commands are built here, while the table is filled, so a row holds two finished strings
    // and the test slot only compares them.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("expected");
    QTest::newRow("10 dB") << valueCommand(cmdSiat, 10) << "#SIAT 10*";
    QTest::newRow("band 0") << valueCommand(cmdSips, 0) << "#SIPS 0*";
    // valueCommand writes a floating value with up to six significant digits and drops trailing
    // zeros, so 10e6 becomes 1e+07 while 64.5 stays 64.5. Whole numbers passed as int stay plain.
    QTest::newRow("10 MHz") << valueCommand(cmdStgf, 10e6) << "#STGF 1e+07*";
    QTest::newRow("15 MHz") << valueCommand(cmdStgf, 15e6) << "#STGF 1.5e+07*";
    QTest::newRow("rounded to six digits")
        << valueCommand(cmdStgf, 12345678.0) << "#STGF 1.23457e+07*";
    QTest::newRow("level 20") << valueCommand(cmdStga, 20.0) << "#STGA 20*";
    QTest::newRow("level 64.5") << valueCommand(cmdStga, 64.5) << "#STGA 64.5*";
    // Both spellings of the word occur as separate constants and go out exactly as spelled; the
    // command builder does not change their case.
    QTest::newRow("word Off") << valueCommand(cmdStgs, wordOff) << "#STGS Off*";
    QTest::newRow("word OFF") << valueCommand(cmdStgs, wordOffUpper) << "#STGS OFF*";
    // makeValueCommand uses a fixed number of decimals chosen by the argument's type: six for
    // double, three for float, none for int. Changing 95.5f to 95.5 would therefore change the
    // text sent, not just the precision.
    QTest::newRow("fixed double") << makeValueCommand(cmdScfr, 10e6) << "#SCFR 10000000.000000*";
    QTest::newRow("fixed float") << makeValueCommand(cmdSclv, 95.5f) << "#SCLV 95.500*";
    QTest::newRow("fixed negative") << makeValueCommand(cmdSclv, -3.0f) << "#SCLV -3.000*";
    QTest::newRow("fixed int") << makeValueCommand(cmdSiat, 30) << "#SIAT 30*";
}

void TestFoundation::valueCommands()
{
    QFETCH(QString, command);
    QFETCH(QString, expected);
    QCOMPARE(command, expected);
    // Nothing but the command goes on the wire: no line end, byte for byte.
    QCOMPARE(command.toLocal8Bit(), expected.toLatin1());
}

void TestFoundation::valueCommandIgnoresLocale()
{
    const QLocale old;
    // German writes a decimal comma, so a formatter that followed the default locale would give
    // 1,5e+07 here.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString command = valueCommand(cmdStgf, 15e6);
    const QString level = valueCommand(cmdStga, 64.5);
    // The default is put back before the comparisons, because a failing QCOMPARE returns from the
    // slot at once and would leave the German locale to the tests after it.
    QLocale::setDefault(old);
    QCOMPARE(command, QString("#STGF 1.5e+07*"));
    QCOMPARE(level, QString("#STGA 64.5*"));
}

void TestFoundation::wakeUpBurst()
{
    const QByteArray wire = wakeUpCommand().toLocal8Bit();
    QCOMPARE(wire.size(), 320);
    // Size and content are checked after the conversion to local 8-bit, the form compared for the
    // other commands too, so a lost or widened character would show.
    QCOMPARE(wire, QByteArray(320, '\x0F'));
    // qstrlen stops at the first zero byte, so this also proves that the constant has no zero
    // inside the burst.
    QCOMPARE(int(qstrlen(wakeUpSequence)), 320);
}

void TestFoundation::switches_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<bool>("service");
    // This path contains no piece that sets a switch, so in the rows using it the result depends
    // on the second argument alone.
    const QString prog = "/opt/qx/QX7710Utility";
    QTest::newRow("nothing") << QStringList{prog} << false << false;
    // The program path is searched like the other arguments, and a match may sit in the middle of
    // a word: "my-data" contains "-d" and so turns debug on.
    QTest::newRow("program path my-data")
        << QStringList{"/home/u/my-data/QX7710Utility"} << true << false;
    QTest::newRow("program path my-setup")
        << QStringList{"/home/u/my-setup/QX7710Utility"} << false << true;
    QTest::newRow("program path /debug") << QStringList{"/x/debug/QX7710Utility"} << true << false;
    QTest::newRow("program path /service") << QStringList{"/x/service/q"} << false << true;
    QTest::newRow("-debug") << QStringList{prog, "-debug"} << true << false;
    QTest::newRow("--d") << QStringList{prog, "--d"} << true << false;
    // The dash form needs only "-d" somewhere in the argument, with no rule for what stands before
    // or after it.
    QTest::newRow("x-dy") << QStringList{prog, "x-dy"} << true << false;
    // The search is case-sensitive, for the slash form here and the dash form in the next row.
    QTest::newRow("/Debug is not") << QStringList{prog, "/Debug"} << false << false;
    QTest::newRow("-D is not") << QStringList{prog, "-D"} << false << false;
    QTest::newRow("-service") << QStringList{prog, "-service"} << false << true;
    // The slash form needs the longer word: "/service" counts but "/serv" does not, whereas for
    // the dash form "-s" is enough, as "my-setup" shows.
    QTest::newRow("/serv is not") << QStringList{prog, "/serv"} << false << false;
    QTest::newRow("-d-s sets both") << QStringList{prog, "-d-s"} << true << true;
    // This switch has its own function working on the raw arguments and must not set either of the
    // other two.
    QTest::newRow("/capmeas alone") << QStringList{prog, "/capmeas"} << false << false;
    QTest::newRow("empty argument") << QStringList{prog, ""} << false << false;
}

void TestFoundation::switches()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, debug);
    QFETCH(bool, service);
    QCOMPARE(hasDebugSwitch(arguments), debug);
    QCOMPARE(hasServiceSwitch(arguments), service);
}

void TestFoundation::capmeasScansRawArguments()
{
    // The byte arrays own the characters that the argv-style arrays below point into, so they have
    // to stay alive and unchanged until the last check.
    QByteArray a0("/bin/capmeas/QX7710Utility"), a1("x"), b0("/bin/q"), b1("-d"), b2("y/capmeasz");
    char *withPath[] = {a0.data(), a1.data()};
    QVERIFY(hasCapmeasSwitch(2, withPath));
    char *noMatch[] = {b0.data(), b1.data()};
    QVERIFY(!hasCapmeasSwitch(2, noMatch));
    // A match inside a longer argument is enough: "y/capmeasz" contains "/capmeas", just as the
    // program path does in the first case.
    char *inArgument[] = {b0.data(), b2.data()};
    QVERIFY(hasCapmeasSwitch(2, inArgument));
    // A null entry within the given count has to be skipped, not read as a string.
    char *absent[] = {b0.data(), nullptr};
    QVERIFY(!hasCapmeasSwitch(2, absent));
}

// The logging rules are read once, when the application object is built: each row runs the
// start-up's handling of the debug flag in a fresh child, with its own QT_LOGGING_RULES.
void TestFoundation::debugLinesOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QByteArray>("environmentRules");
    QTest::addColumn<QByteArray>("enabled");
    QTest::newRow("quiet by default") << false << QByteArray() << QByteArray("wire=0 ui=0");
    QTest::newRow("debug mode") << true << QByteArray() << QByteArray("wire=1 ui=1");
    // Rules from the environment outrank those the program sets itself, so debug mode turns on
    // only the category that the environment leaves alone.
    QTest::newRow("debug mode, trace refused by the environment")
        << true << QByteArray("qx.wire.debug=false") << QByteArray("wire=0 ui=1");
    QTest::newRow("environment alone") << false << QByteArray("qx.wire.debug=true")
                                       << QByteArray("wire=1 ui=0");
}

void TestFoundation::debugLinesOnlyWhenAsked()
{
    QFETCH(bool, debug);
    QFETCH(QByteArray, environmentRules);
    QFETCH(QByteArray, enabled);

    // This branch runs in the child. The scenario text is "debug" or "plain", never empty, so a
    // child cannot fall through and start children of its own.
    if (!childScenario().isEmpty()) {
        applyDebugLogging(childScenario() == "debug");
        std::printf("wire=%d ui=%d\n", int(lcWire().isDebugEnabled()),
                    int(lcUi().isDebugEnabled()));
        // The parent reads this line from the captured output, so it is pushed out of the buffer
        // before the slot ends.
        std::fflush(stdout);
        return;
    }

    // The variable has to be set before the child starts, since the child inherits the environment
    // at that moment. The object lives to the end of the slot and so covers the whole run.
    const ScopedEnv rules("QT_LOGGING_RULES", environmentRules);
    // Function name, colon and row tag make Qt Test run just this one row in the child.
    const ChildResult child =
        runChild(QString("debugLinesOnlyWhenAsked:") + QTest::currentDataTag(),
                 debug ? "debug" : "plain");
    // The exit is checked before the text, so a crash or timeout is reported as such, with the
    // child's output as the message.
    QVERIFY2(child.finished && !child.crashed && child.exitCode == 0, child.output.constData());
    QVERIFY2(child.output.contains(enabled), child.output.constData());
}

void TestFoundation::parametersCreatedWithDefaults()
{
    TempWorkDir dir;
    // The parameters are globals, so the fixture value is set by hand to give the zero expected at
    // the end a known start.
    paramCalFixture = 0.0f;
    QVERIFY(!QFile::exists(settingsFileName));
    loadOrCreateParameters();
    // The name is spelled out instead of using the constant, so that a changed constant, which
    // would orphan existing settings files, makes the test fail.
    QVERIFY(QFile::exists("QX7710Init"));

    QFile file("QX7710Init");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    // Sections as the INI file shows them; the three cal values in the float variant notation.
    QVERIFY(text.contains("[General]\ncheckcode=" + QString::number(defaultParamCheckcode)));
    QVERIFY(text.contains("[para]\n"));
    QVERIFY(text.contains("tg_frequency=15\n"));
    QVERIFY(text.contains("tg_attenuation=10\n"));
    QVERIFY(text.contains("attenuator=0\n"));
    QVERIFY(text.contains("isTypiCal=false\n"));
    QVERIFY(text.contains("[cal]\n"));
    QVERIFY(text.contains("open=@Variant("));
    QVERIFY(text.contains("calibrator=@Variant("));
    QVERIFY(text.contains("fixture=@Variant("));

    QSettings s("QX7710Init", QSettings::IniFormat);
    // The total catches a key that was added, dropped or renamed but is not looked at by name
    // above. A new parameter means raising this number.
    QCOMPARE(s.allKeys().size(), 14);
    // The type matters as well as the value: a float stored as a variant comes back as Float,
    // while a plain decimal in the file would come back as a string.
    QCOMPARE(s.value("cal/open").userType(), int(QMetaType::Float));
    QCOMPARE(s.value("cal/open").toFloat(), 84.0f);
    QCOMPARE(s.value("cal/calibrator").toFloat(), 88.0f);
    QCOMPARE(s.value("cal/fixture").toFloat(), 0.0f);
}

void TestFoundation::parametersReadBack_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("written");
    QTest::addColumn<double>("loaded");
    QTest::addColumn<QString>("savedBack");
    // Values too large for the variable lose their high bits instead of being refused or clamped.
    // 300 - 256 = 44 for eight bits, and in the checkcode row 70000 - 65536 = 4464 for sixteen.
    // The next save writes the shortened number.
    QTest::newRow("attenuator 300 keeps low bits") << "para/attenuator"
                                                   << "300" << 44.0 << "44";
    QTest::newRow("preselector 257") << "para/preselector"
                                     << "257" << 1.0 << "1";
    QTest::newRow("checkcode 70000") << "checkcode"
                                     << "70000" << 4464.0 << "4464";
    // A decimal typed by hand is accepted on loading, but saving turns it back into the variant
    // notation. Only the start of that notation is compared, as the bytes of the float follow it.
    QTest::newRow("plain decimal cal/open") << "cal/open"
                                            << "80.5" << 80.5 << "@Variant(";
    // A null string tells the test to delete the line. A missing key loads as zero, not as the
    // default that a newly created file gets, such as 15 for tg_frequency.
    QTest::newRow("missing cal/open") << "cal/open" << QString() << 0.0 << "@Variant(";
    QTest::newRow("missing tg_frequency") << "para/tg_frequency" << QString() << 0.0 << "0";
    // The key reads "typical", yet true stands for the user calibration, in both directions.
    QTest::newRow("isTypiCal true selects the user calibration") << "para/isTypiCal"
                                                                 << "true" << 1.0 << "true";
}

static double parameterValue(const QString &key)
{
    if (key == "para/attenuator")
        return paramAttenuator;
    if (key == "para/preselector")
        return paramPreselector;
    if (key == "checkcode")
        return paramCheckcode;
    if (key == "cal/open")
        return paramCalOpen;
    if (key == "para/tg_frequency")
        return paramTgFrequency;
    if (key == "para/isTypiCal")
        return useUserCal ? 1.0 : 0.0;
    // No row expects -1, so a key added to the table without a branch here fails the comparison.
    return -1;
}

void TestFoundation::parametersReadBack()
{
    QFETCH(QString, key);
    QFETCH(QString, written);
    QFETCH(double, loaded);
    QFETCH(QString, savedBack);

    TempWorkDir dir;
    // Starting from a full, freshly written file means that each row differs from the defaults in
    // one line only.
    resetParameters();
    saveParameters();
    {
        // Edit the file by hand, as a user would.
        QFile f("QX7710Init");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromLatin1(f.readAll()).split('\n');
        f.close();
        // The file shows the group as a section header, so just the part after the last slash
        // stands on the line: "para/attenuator" becomes "attenuator", and "checkcode" stays whole.
        const QString leaf = key.section('/', -1);
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].startsWith(leaf + "=")) {
                if (written.isNull())
                    lines.removeAt(i);
                else
                    lines[i] = leaf + "=" + written;
                // Only the first matching line is edited. Leaving the loop here also means that
                // the index is not used again after a line has been removed.
                break;
            }
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(lines.join('\n').toLatin1());
        // QSettings keeps parsed files in a process-wide cache keyed by size and time
        // stamp; an edit of the same size within the same clock tick would go unseen. The
        // write is flushed first, or the close would stamp the file again.
        f.flush();
        f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
    }
    // The file exists by now, so this call takes the loading path and not the creating one.
    loadOrCreateParameters();
    QCOMPARE(parameterValue(key), loaded);
    saveParameters();
    QFile f("QX7710Init");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY2(QString::fromLatin1(f.readAll()).contains(key.section('/', -1) + "=" + savedBack),
             qPrintable(key));
}

void TestFoundation::calibrationRoundTrip()
{
    TempWorkDir dir;
    userCal = {80.5f, 85.25f, 86.0f, 0};
    // Index 1 selects userCal and UserCal.dat, index 0 typiCal and TypiCal.dat. Saving also stamps
    // the checkcode in memory, which went in as 0.
    saveCalibration(1);
    QCOMPARE(userCal.checkcode, calDoneCheckcode);
    QVERIFY(QFile::exists("UserCal.dat"));
    QVERIFY(!QFile::exists("TypiCal.dat"));
    {
        QSettings s("UserCal.dat", QSettings::IniFormat);
        QCOMPARE(s.value("checkcode").toInt(), int(calDoneCheckcode));
        QCOMPARE(s.value("cal/open").userType(), int(QMetaType::Float));
    }
    // The values in memory are cleared first, so the comparisons below can only pass with what was
    // read from the file.
    userCal = CalValues();
    loadCalibration(1);
    QCOMPARE(userCal.calOpen, 80.5f);
    QCOMPARE(userCal.calCalibrator, 85.25f);
    QCOMPARE(userCal.calFixture, 86.0f);
    QCOMPARE(userCal.checkcode, calDoneCheckcode);
}

void TestFoundation::calibrationMissingFileAndBadIndex()
{
    TempWorkDir dir;
    userCal = {1.0f, 2.0f, 3.0f, calDoneCheckcode};
    // With no file to read, loading overwrites the old values with zeros, checkcode included, so a
    // stale calibration does not stay marked as done.
    loadCalibration(1);
    QCOMPARE(userCal.calOpen, 0.0f);
    QCOMPARE(userCal.calCalibrator, 0.0f);
    QCOMPARE(userCal.calFixture, 0.0f);
    QCOMPARE(userCal.checkcode, quint16(0));

    // Every field gets a different number, so a value copied from one set to the other would be
    // noticed.
    typiCal = {1.0f, 2.0f, 3.0f, 7};
    userCal = {4.0f, 5.0f, 6.0f, 8};
    // Indexes outside 0 and 1 are ignored: loading does not even clear the values, unlike the
    // missing-file case above.
    loadCalibration(2);
    saveCalibration(2);
    saveCalibration(-1);
    QCOMPARE(typiCal.calOpen, 1.0f);
    QCOMPARE(typiCal.checkcode, quint16(7));
    QCOMPARE(userCal.calFixture, 6.0f);
    QCOMPARE(userCal.checkcode, quint16(8));
    // An empty directory shows that the ignored saves wrote nothing, and also that the earlier
    // load of a missing file did not create one.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestFoundation::calibrationHandWrittenFile()
{
    TempWorkDir dir;
    QFile f("TypiCal.dat");
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Keys without a group belong under [General] in an INI file, which is where the plain
    // "checkcode" key is looked up.
    f.write("[General]\ncheckcode=" + QByteArray::number(calDoneCheckcode) +
            "\n[cal]\nopen=84.5\ncalibrator=88.25\nfixture=87\n");
    f.close();
    loadCalibration(0);
    QCOMPARE(typiCal.calOpen, 84.5f);
    QCOMPARE(typiCal.calCalibrator, 88.25f);
    QCOMPARE(typiCal.calFixture, 87.0f);
    QCOMPARE(typiCal.checkcode, calDoneCheckcode);

    // The second file leaves out the checkcode line and is therefore shorter, so the settings
    // cache sees a different size even when both writes fall within the same clock tick.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[cal]\nopen=84.5\ncalibrator=88.25\nfixture=87\n");
    f.close();
    loadCalibration(0);
    QCOMPARE(typiCal.calOpen, 84.5f);
    // The measured values still load without a checkcode, but the set no longer counts as done.
    // The earlier load had left the done code in memory, so this load must have replaced it.
    QVERIFY(typiCal.checkcode != calDoneCheckcode);
}

void TestFoundation::buttonStyles()
{
    // The off style is one character longer because "rgb(85,85,85)" has one more than
    // "rgb(0,120,0)"; the two gradient colours are equally long.
    QCOMPARE(buttonOnStyle.size(), 236);
    QCOMPARE(buttonOffStyle.size(), 237);
    // The comparison is exact, down to the double space after "border-color:".
    QCOMPARE(buttonOnStyle,
             QString("background-color: qradialgradient(cx:.1, cy:.1, radius: 1, fx:0.5, fy:0.5, "
                     "stop:0 rgb(255, 255,255), stop:1 rgb(120,190,120));border-style: "
                     "outset;border-width: 1px;border-radius: 5px;border-color:  "
                     "rgb(200,200,200);color: rgb(0,120,0);"));
    QCOMPARE(buttonOffStyle,
             QString("background-color: qradialgradient(cx:.1, cy:.1, radius: 1, fx:0.5, fy:0.5, "
                     "stop:0 rgb(255, 255,255), stop:1 rgb(150,150,150));border-style: "
                     "outset;border-width: 1px;border-radius: 5px;border-color:  "
                     "rgb(200,200,200);color: rgb(85,85,85);"));
}

void TestFoundation::toggleAndSet()
{
    QPushButton b("OFF");
    // The caption is the button's state: toggling reads it, then sets the new caption and style
    // and returns the new state.
    QCOMPARE(toggleButtonState(&b, "ON", "OFF"), true);
    QCOMPARE(b.text(), QString("ON"));
    QCOMPARE(b.styleSheet(), buttonOnStyle);
    QCOMPARE(toggleButtonState(&b, "ON", "OFF"), false);
    QCOMPARE(b.text(), QString("OFF"));
    QCOMPARE(b.styleSheet(), buttonOffStyle);

    // Only the exact on caption counts as on. Any other text, even "on" in lower case, is taken as
    // off, so the toggle switches on.
    for (const char *other : {"on", "Antenna"}) {
        b.setText(other);
        QCOMPARE(toggleButtonState(&b, "ON", "OFF"), true);
        QCOMPARE(b.text(), QString("ON"));
        QCOMPARE(b.styleSheet(), buttonOnStyle);
    }

    // With the same caption for both states the text cannot tell them apart, so only the style
    // sheet and the return value show which one was set.
    QPushButton hiz("HiZ");
    QCOMPARE(setButtonState(&hiz, true, "HiZ", "HiZ"), true);
    QCOMPARE(hiz.text(), QString("HiZ"));
    QCOMPARE(hiz.styleSheet(), buttonOnStyle);
    QCOMPARE(setButtonState(&hiz, false, "HiZ", "HiZ"), false);
    QCOMPARE(hiz.text(), QString("HiZ"));
    QCOMPARE(hiz.styleSheet(), buttonOffStyle);
}

namespace
{
// Mean lightness (0 to 255) of the pixels of an image.
double lightness(const QImage &image)
{
    // A QColor made from a pixel value ignores its alpha, so just the red, green and blue parts
    // count.
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    }
    // An image without pixels gives 0/0, which is not a number, and a greater-than check on that
    // fails.
    return sum / (image.width() * image.height());
}
} // namespace

void TestFoundation::disabledButtonsLookDisabled_data()
{
    QTest::addColumn<bool>("generator"); // the generator window, else the main window
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("on");
    // Each name must be the object name of a button in the main window; the two states give ten
    // rows here, and the generator window adds two.
    for (const char *name : {"pbPA", "pbHPF", "pbOutput", "pbAntenna", "pbHiZ"}) {
        QTest::addRow("%s off", name) << false << name << false;
        QTest::addRow("%s on", name) << false << name << true;
    }
    QTest::newRow("pbTG off") << true << "pbTG" << false;
    QTest::newRow("pbTG on") << true << "pbTG" << true;
}

void TestFoundation::disabledButtonsLookDisabled()
{
    QFETCH(bool, generator);
    QFETCH(QString, name);
    QFETCH(bool, on);

    TempWorkDir work; // the main window writes its files here
    // Declared after the working directory and so destroyed before it, which keeps the directory
    // in place while the window closes down.
    std::unique_ptr<QWidget> window;
    if (generator)
        window = std::make_unique<TGDialog>(nullptr);
    else
        window = std::make_unique<MainWindow>();
    auto *button = window->findChild<QPushButton *>(name);
    QVERIFY(button);
    // The captions are replaced too, but once, before the first picture, so the text is the same
    // in all the pictures compared.
    setButtonState(button, on, "ON", "OFF");
    window->show();
    // The button as its group shows it, the group's own background around it included.
    QWidget *group = button->parentWidget();
    // The button's geometry is given in its parent's coordinates, so it can serve directly as the
    // area to grab from the group.
    auto drawn = [&] { return group->grab(button->geometry()).toImage(); };

    const QImage enabled = drawn();
    // Disabling the group disables the button through its parent. The style sheet sets fixed
    // colours with no rule for the disabled state, so by itself it would leave the button looking
    // enabled.
    group->setEnabled(false);
    const QImage disabled = drawn();
    // The disabled button has to be more than 20 steps lighter on the 0 to 255 scale, so a barely
    // visible change does not pass.
    QVERIFY2(lightness(disabled) > lightness(enabled) + 20,
             qPrintable(QString("%1 against %2").arg(lightness(disabled)).arg(lightness(enabled))));
    // The fading must not come from swapping the style sheet, which still has to show whether the
    // button is on or off.
    QCOMPARE(button->styleSheet(), on ? buttonOnStyle : buttonOffStyle);

    group->setEnabled(true);
    // Enabling again has to restore the picture pixel for pixel.
    QCOMPARE(drawn(), enabled);
    // The enabled look is the style sheet's alone.
    button->setGraphicsEffect(nullptr);
    QCOMPARE(drawn(), enabled);
}

void TestFoundation::trimReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("expected");
    // The first five characters are dropped, then everything from the first CR LF pair on:
    // "ABCDE12.5\r\n" leaves "12.5".
    QTest::newRow("value with line end") << "ABCDE12.5\r\n"
                                         << "12.5";
    QTest::newRow("no line end") << "ABCDE7"
                                 << "7";
    // A reply shorter than the five-character prefix gives an empty string instead of an error.
    QTest::newRow("shorter than prefix") << "OK"
                                         << "";
    QTest::newRow("first line end only") << "ABCDE\r\nXY\r\n"
                                         << "";
    // Only CR and LF together end the value, so a CR on its own stays part of it.
    QTest::newRow("lone CR kept") << "ABCDE5\r"
                                  << "5\r";
}

void TestFoundation::trimReply()
{
    QFETCH(QString, reply);
    QFETCH(QString, expected);
    const QString before = reply;
    // The leading colons reach the free function, which the test slot of the same name would
    // otherwise hide.
    QCOMPARE(::trimReply(reply), expected);
    QCOMPARE(reply, before);
}

void TestFoundation::interpolate_data()
{
    QTest::addColumn<float>("x");
    QTest::addColumn<float>("expected");
    // The line runs through (10, 1) and (20, 3), a slope of 0.2, so 15 gives 1 + 5 * 0.2 = 2.
    QTest::newRow("inside") << 15.0f << 2.0f;
    QTest::newRow("on x0") << 10.0f << 1.0f;
    // Outside the two points the line is continued, not clamped to the end values: 25 gives 1 + 15
    // * 0.2 = 4, and 5 gives 0.
    QTest::newRow("above, extended") << 25.0f << 4.0f;
    QTest::newRow("below, extended") << 5.0f << 0.0f;
}

void TestFoundation::interpolate()
{
    QFETCH(float, x);
    QFETCH(float, expected);
    QCOMPARE(::interpolate(x, 10.0f, 20.0f, 1.0f, 3.0f), expected);
    // Two points with the same x make the divisor zero. The result is then infinite or not a
    // number, so callers have to pass distinct points or check the result.
    QVERIFY(!std::isfinite(::interpolate(1.0f, 10.0f, 10.0f, 1.0f, 3.0f)));
}

void TestFoundation::commonErrorTexts()
{
    QCOMPARE(commonErrorString(-200), QString("Device already connected"));
    QCOMPARE(commonErrorString(-201), QString("Device not connected"));
    QCOMPARE(commonErrorString(-202), QString("Generic error"));
    // A code without a text gives an empty string, not the generic error text, which has a code of
    // its own.
    QVERIFY(commonErrorString(-103).isEmpty());
}

// Supplies main() with a QApplication, which the widget tests need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestFoundation)
#include "test_foundation.moc"
