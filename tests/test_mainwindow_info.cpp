// The "?" menu's information boxes: what is made of each reply and of the version file, and
// how the boxes are shown (the serial number modal, the others modeless, one per use).

#include "linkconversation.h"
#include "childreport.h"
#include "inforeplies.h"
#include "mainwindowfixture.h"
#include "processexit.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "testenv.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QtTest>

#include <cstdio>

namespace
{

// The same name serves two places: beside the program for the version box tests, and inside a
// temporary folder for the test that reads the file directly.
const QString versionFileName = "QX7710Utility.dat";
// Both fatal first sentences are followed by this tail, and the comparison is exact, down to the
// line breaks and the blanks around them.
const QString connectionErrorTail =
    ".\nConnection error.\n Check if the ZEB QX7710 is connected or the battery is charged.\n "
    "The QX7710Utility will be closed";
// The degree sign comes after the "C", as the box shows it. Building it from its code point keeps
// the comparison independent of the encoding of this source file.
const QString degreeTail = QString(" C") + QChar(0x00B0);

// The version file lives beside the program; a test that writes it puts back what was there.
class ProgramFolderFile
{
public:
    // Construct this before the test touches the file: what is read here is what the destructor
    // writes back.
    explicit ProgramFolderFile(const QString &name)
        : m_path(QCoreApplication::applicationDirPath() + "/" + name)
    {
        QFile file(m_path);
        m_existed = file.open(QIODevice::ReadOnly);
        if (m_existed)
            m_saved = file.readAll();
    }
    // Qt Test's check macros leave the test function with a plain return when they fail, so this
    // runs after a failed check too. A file that was not there at the start is deleted again.
    ~ProgramFolderFile()
    {
        if (m_existed)
            write(m_saved);
        else
            QFile::remove(m_path);
    }
    // Truncating keeps the tail of a longer earlier file from surviving behind shorter content. A
    // partial write counts as a failure.
    bool write(const QByteArray &content)
    {
        QFile file(m_path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(content) == content.size();
    }
    // A file that is already missing counts as success, so a test can demand its absence without
    // knowing the starting state.
    bool remove() { return !QFile::exists(m_path) || QFile::remove(m_path); }

private:
    QString m_path;
    QByteArray m_saved;
    // Needed beside m_saved because an empty file and a missing one both leave that array empty,
    // yet one has to be recreated and the other removed.
    bool m_existed = false;
};

// The modeless boxes that are children of the window, oldest first.
QList<QMessageBox *> modelessBoxes(MainWindow *window)
{
    QList<QMessageBox *> boxes;
    for (QMessageBox *box : window->findChildren<QMessageBox *>()) {
        // Boxes that were closed but not yet deleted are still children of the window, so
        // visibility has to be tested as well.
        if (box->isVisible() && !box->isModal())
            boxes << box;
    }
    return boxes;
}

// A failing check returns only from this helper. The test is then marked as failed, but the caller
// goes on with its next statement.
void verifyInformationBox(QMessageBox *box, MainWindow *window)
{
    // The cast gives both sides the same pointer type, which QCOMPARE requires.
    QCOMPARE(box->parentWidget(), static_cast<QWidget *>(window));
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->windowTitle(), QString("QX7710Utility"));
    QVERIFY(box->windowFlags().testFlag(Qt::Tool));
    QVERIFY(box->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!box->isModal());
    // The count is checked first because first() must not be called on an empty list.
    QCOMPARE(box->buttons().size(), 1);
    QCOMPARE(box->buttons().first()->text(), QString("OK"));
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data". The first four
// pairs call the text and file functions directly, without a window; the later tests trigger menu
// actions on a window and look at the boxes that result.
class TestMainWindowInfo : public QObject
{
    Q_OBJECT
private slots:
    void temperatureReading_data();
    void temperatureReading();
    void diagnosticText_data();
    void diagnosticText();
    void firmware_data();
    void firmware();
    void versionFile_data();
    void versionFile();

    void serialNumberBox();
    void serialNumberFailureShowsNothing();
    void temperatureBoxPerUse();
    void diagnosticBox();
    void versionBox_data();
    void versionBox();
    void versionBoxFromInstrument();
    void failedExchangesAreFatal_data();
    void failedExchangesAreFatal();
};

void TestMainWindowInfo::temperatureReading_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("reading");
    // Only the "\n" ends the reading, so the "\r" before it stays in the result and later shows up
    // in the box text.
    QTest::newRow("cut at the line feed only") << "TMP= 31.5\r\n"
                                               << "31.5\r";
    QTest::newRow("no line end") << "TMP= 31.5"
                                 << "31.5";
    QTest::newRow("second line dropped") << "TMP= 31.5\nTMP= 32.0\n"
                                         << "31.5";
    QTest::newRow("prefix only") << "TMP= "
                                 << "";
    // The prefix is taken off only where it is present; a bare value passes through with its sign.
    QTest::newRow("no prefix") << "-4.0\n"
                               << "-4.0";
}

void TestMainWindowInfo::temperatureReading()
{
    QFETCH(QString, reply);
    QFETCH(QString, reading);
    // Inside the class the slot's name hides the free function, so the leading "::" is needed to
    // reach the function under test.
    QCOMPARE(::temperatureReading(reply), reading);
}

void TestMainWindowInfo::diagnosticText_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("all lines ended") << "PLL = OK\r\nADC = PASS\r\n"
                                     << "PLL = OK\nADC = PASS\n";
    // Only lines closed by "\r\n" count. "ADC = PA" could be a line cut off in transit, so it is
    // dropped whole.
    QTest::newRow("last line unended") << "PLL = OK\r\nADC = PA"
                                       << "PLL = OK\n";
    QTest::newRow("empty line kept") << "A\r\n\r\nB\r\n"
                                     << "A\n\nB\n";
    QTest::newRow("no line end") << "PLL = OK"
                                 << "";
    // A lone "\n" does not end a line, so nothing in this reply is complete and the text is empty.
    QTest::newRow("bare line feeds") << "A\nB\n"
                                     << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMainWindowInfo::diagnosticText()
{
    QFETCH(QString, reply);
    QFETCH(QString, text);
    QCOMPARE(::diagnosticText(reply), text);
}

void TestMainWindowInfo::firmware_data()
{
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("date");
    QTest::newRow("QX7710") << "IDN=QX7710-FW - 1.07 12/03/24"
                            << "1.07 12/03/24"
                            << "1.07"
                            << "12/03/24";
    // The date is the eight characters after the blank: "15/06/2024" gives "15/06/20". That fixed
    // width also keeps the "\r\n" out of the result.
    QTest::newRow("QX7710F, long date") << "IDN=QX7710F-FW - 2.10 15/06/2024\r\n"
                                        << "2.10 15/06/2024\r\n"
                                        << "2.10"
                                        << "15/06/20";
    // Without a blank the whole remainder is the version and the date stays empty.
    QTest::newRow("no blank") << "IDN=QX7710-FW - 1.07"
                              << "1.07"
                              << "1.07"
                              << "";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
}

void TestMainWindowInfo::firmware()
{
    QFETCH(QString, identity);
    QFETCH(QString, stripped);
    QFETCH(QString, version);
    QFETCH(QString, date);
    // The two steps are checked in the order they build on each other: the stripped text is the
    // input of firmwareInfo().
    QCOMPARE(identityWithoutPrefix(identity), stripped);
    const FirmwareInfo info = firmwareInfo(stripped);
    QCOMPARE(info.version, version);
    QCOMPARE(info.date, date);
}

void TestMainWindowInfo::versionFile_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("utility"); // expected, starting from "old" and "oldSetup"
    QTest::addColumn<QString>("setup");

    // The line is split at ":"; the second piece is the utility version and the fourth the setup
    // version. The labels between them are not compared, as the rows with "U" and "S" show.
    QTest::newRow("one line") << true << QByteArray("Utility:1.07:Setup:2.01\n") << "1.07"
                              << "2.01";
    // Counting the empty pieces would shift the positions: the second piece would be empty instead
    // of "1.07".
    QTest::newRow("empty pieces dropped")
        << true << QByteArray("::Utility::1.07:Setup:2.01") << "1.07"
        << "2.01";
    // Each later line overwrites the earlier values, and the "\r" of the line end does not get
    // into the setup version.
    QTest::newRow("last line wins")
        << true << QByteArray("U:1.05:S:1.00\r\nU:1.07:S:2.01\r\n") << "1.07"
        << "2.01";
    // The last line has only two pieces, so it replaces the utility version with 1.08 while the
    // setup version keeps 2.01 from the line before.
    QTest::newRow("short last line") << true << QByteArray("U:1.07:S:2.01\nU:1.08\n") << "1.08"
                                     << "2.01";
    QTest::newRow("blank last line") << true << QByteArray("U:1.07:S:2.01\n\n") << "1.07"
                                     << "2.01";
    // An existing file without content is still reported as read, but both values keep what the
    // caller put in.
    QTest::newRow("empty file") << true << QByteArray() << "old"
                                << "oldSetup";
    QTest::newRow("missing file") << false << QByteArray() << "old"
                                  << "oldSetup";
}

void TestMainWindowInfo::versionFile()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, utility);
    QFETCH(QString, setup);

    TempWorkDir dir;
    const QString path = dir.filePath(versionFileName);
    if (exists) {
        // The inner scope closes the file, and so flushes it, before readVersionsFromFile() opens
        // it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // Recognisable start values make it visible when the function leaves a variable untouched
    // instead of clearing it.
    QString utilityVersion = "old";
    QString setupVersion = "oldSetup";
    QCOMPARE(readVersionsFromFile(path, utilityVersion, setupVersion), exists);
    QCOMPARE(utilityVersion, utility);
    QCOMPARE(setupVersion, setup);
}

void TestMainWindowInfo::serialNumberBox()
{
    MainWindowFixture f;
    f.server().withInstrument([](SimInstrument &sim) { sim.serialNumber = "QX77109876"; });
    // The answer has to be queued before the trigger: the box is modal and must be closed before
    // the checks below can run.
    f.answerer().answerNext(QMessageBox::Ok);

    f.action("actionSerial_Number")->trigger();

    QCOMPARE(f.commands(), QStringList{"#?S/N*"});
    QCOMPARE(deviceSerialNumber, QString("QX77109876"));
    QCOMPARE(f.answerer().count(), 1);
    const RecordedBox &box = f.answerer().last();
    QVERIFY(box.modal);
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, QString("S/N = QX77109876"));
    QCOMPARE(box.buttons, QStringList{"OK"});
}

void TestMainWindowInfo::serialNumberFailureShowsNothing()
{
    MainWindowFixture f;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?S/N*", ScriptedDevice::fails());

    // The action has done its work when trigger() returns; a box would be open by then.
    f.action("actionSerial_Number")->trigger();
    QCoreApplication::processEvents();

    QCOMPARE(device.calls, QStringList{"#?S/N*"});
    // Both kinds of box are ruled out, here those that went to the answerer and below the modeless
    // ones. Unlike a failed temperature read, this failure does not end the program.
    QCOMPARE(f.answerer().count(), 0);
    QVERIFY(modelessBoxes(f.window()).isEmpty());
}

void TestMainWindowInfo::temperatureBoxPerUse()
{
    MainWindowFixture f;
    deviceOn = true; // as after the initialisation: no wake-up first
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    // The last reply has no line end, so its box text has no "\r" before the unit.
    const QStringList replies = {"TMP= 21.5\r\n", "TMP= 22.0\r\n", "TMP= 23.5"};
    for (const QString &reply : replies) {
        // The reply is scripted anew before each use, so each box can be matched to its own
        // reading.
        device.script("#?TMP*", ScriptedDevice::replies(reply));
        f.action("actionTemperature")->trigger();
    }

    QCOMPARE(device.calls, QStringList({"#?TMP*", "#?TMP*", "#?TMP*"}));
    // Eight characters are asked for, yet "TMP= 21.5\r\n" has eleven; the box texts below show
    // that the rest is not lost.
    QCOMPARE(device.lengths, QList<int>({8, 8, 8}));
    // Every use leaves a box of its own open, each with the reading of its moment; the "\r"
    // before the line feed stays.
    const QList<QMessageBox *> boxes = modelessBoxes(f.window());
    QCOMPARE(boxes.size(), 3);
    QStringList shown;
    for (QMessageBox *box : boxes) {
        verifyInformationBox(box, f.window());
        shown << box->text();
    }
    // Sorting frees the comparison from the order in which the boxes are found.
    shown.sort();
    QCOMPARE(shown,
             QStringList({"Temperature = 21.5\r" + degreeTail, "Temperature = 22.0\r" + degreeTail,
                          "Temperature = 23.5" + degreeTail}));
    QCOMPARE(f.answerer().unexpected(), 0);
}

void TestMainWindowInfo::diagnosticBox()
{
    MainWindowFixture f;
    deviceOn = true; // as after the initialisation: no wake-up first
    // Longer than the 110 bytes asked for: the whole reply still counts.
    f.server().withInstrument([](SimInstrument &sim) {
        // With two characters per line end the reply is 16 + 17 + 17 + 63 + 8 = 121 bytes. Cut at
        // 110, the SUPPLY line would lose its end and vanish from the box.
        sim.diagnosticLines = {"PLL LOCK   = YES", "ADC SELF   = PASS", "FPGA CONF  = DONE",
                               "SUPPLY     = " + QByteArray(50, '1')};
    });

    f.action("actionDiagnostic")->trigger();

    QCOMPARE(f.commands(), QStringList{"#?DGN*"});
    const QList<QMessageBox *> boxes = modelessBoxes(f.window());
    QCOMPARE(boxes.size(), 1);
    verifyInformationBox(boxes.first(), f.window());
    QCOMPARE(boxes.first()->text(), QString("PLL LOCK   = YES\nADC SELF   = PASS\nFPGA CONF  = DONE\n"
                                            "SUPPLY     = " +
                                            QString(50, '1') + "\n"));

    // A last line that arrives without its line end is left out.
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?DGN*", ScriptedDevice::replies("PLL LOCK   = YES\r\nSUPPLY     = 11"));
    f.action("actionDiagnostic")->trigger();
    const QList<QMessageBox *> second = modelessBoxes(f.window());
    // The first box is still open, so the new one is the second in the list.
    QCOMPARE(second.size(), 2);
    QCOMPARE(second.last()->text(), QString("PLL LOCK   = YES\n"));
}

void TestMainWindowInfo::versionBox_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<bool>("identityRead");
    QTest::addColumn<QString>("identity");
    QTest::addColumn<QString>("text");

    // The scripted reply is "FPGA=2.03.0\r\n"; the box shows it without prefix and line end.
    const QString fpgaLine = "\nFPGA bitstream ver.: 2.03.0";
    // Without the file the utility version falls back to 1.06 and the setup version stays blank.
    QTest::newRow("QX7710, no version file")
        << false << true << "IDN=QX7710-FW - 1.07 12/03/24\r\n"
        << "QX7710Utility ver.: 1.06\nQX7710Utility Setup ver.: \nFirmware ver.: 1.07\n"
           "Firmware date: 12/03/24" +
               fpgaLine;
    QTest::newRow("QX7710F, version file")
        << true << true << "IDN=QX7710F-FW - 2.10 15/06/2024\r\n"
        << "QX7710Utility ver.: 1.07\nQX7710Utility Setup ver.: 2.01\nFirmware ver.: 2.10\n"
           "Firmware date: 15/06/20" +
               fpgaLine;
    // A failed identity read is not fatal: the FPGA query still follows and the box opens with
    // both firmware values empty.
    QTest::newRow("identity read failed")
        << false << false << ""
        << "QX7710Utility ver.: 1.06\nQX7710Utility Setup ver.: \nFirmware ver.: \n"
           "Firmware date: " +
               fpgaLine;
}

void TestMainWindowInfo::versionBox()
{
    QFETCH(bool, withFile);
    QFETCH(bool, identityRead);
    QFETCH(QString, identity);
    QFETCH(QString, text);

    // Declared before the fixture, so the file is in place before the window exists and is
    // restored only after the window is gone.
    ProgramFolderFile file(versionFileName);
    if (withFile)
        QVERIFY(file.write("Utility:1.05:Setup:1.00\nUtility:1.07:Setup:2.01\n"));
    else
        QVERIFY(file.remove());

    MainWindowFixture f;
    deviceOn = true; // as after the initialisation: no wake-up first
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?IDN*",
                  identityRead ? ScriptedDevice::replies(identity) : ScriptedDevice::fails());
    device.script("#?FPGA*", ScriptedDevice::replies("FPGA=2.03.0\r\n"));

    f.action("actionVersion")->trigger();

    QCOMPARE(device.calls, QStringList({"#?IDN*", "#?FPGA*"}));
    // Only one of the two calls leaves a length, so this list is shorter than the list of calls.
    QCOMPARE(device.lengths, QList<int>{6});
    const QList<QMessageBox *> boxes = modelessBoxes(f.window());
    QCOMPARE(boxes.size(), 1);
    verifyInformationBox(boxes.first(), f.window());
    QCOMPARE(boxes.first()->text(), text);
    // The shared identity keeps the shortened form.
    QCOMPARE(deviceIdentity, identityWithoutPrefix(identity));
}

void TestMainWindowInfo::versionBoxFromInstrument()
{
    ProgramFolderFile file(versionFileName);
    QVERIFY(file.remove());
    MainWindowFixture f;
    deviceOn = true; // as after the initialisation: no wake-up first
    f.server().withInstrument([](SimInstrument &sim) {
        // 29 characters: as much as the serial link's identity read takes in one go.
        sim.identity = "IDN=QX7710F-FW - 2.1 15/06/24";
    });

    f.action("actionVersion")->trigger();
    // The first use leaves the shortened identity in the shared variable. The second must query
    // again and still arrive at the same version and date.
    f.action("actionVersion")->trigger();

    QCOMPARE(f.commands(), QStringList({"#?IDN*", "#?FPGA*", "#?IDN*", "#?FPGA*"}));
    const QList<QMessageBox *> boxes = modelessBoxes(f.window());
    QCOMPARE(boxes.size(), 2);
    // Only the start is compared, because this test does not set the bitstream version that the
    // simulator reports.
    for (QMessageBox *box : boxes)
        QVERIFY2(box->text().startsWith("QX7710Utility ver.: 1.06\nQX7710Utility Setup ver.: "
                                        "\nFirmware ver.: 2.1\nFirmware date: 15/06/24\nFPGA "
                                        "bitstream ver.: "),
                 qPrintable(box->text()));
}

// A failed exchange of the temperature, diagnostic or FPGA read ends the program.
void TestMainWindowInfo::failedExchangesAreFatal_data()
{
    // The failing query doubles as the scenario name that is handed to the child process.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("box");
    QTest::newRow("temperature") << "#?TMP*"
                                 << "The QX7710 does not respond." + connectionErrorTail;
    QTest::newRow("diagnostic") << "#?DGN*"
                                << "The QX7710 does not respond." + connectionErrorTail;
    QTest::newRow("FPGA") << "#?FPGA*"
                          << "Error number -103 - RS232 error" + connectionErrorTail;
}

void TestMainWindowInfo::failedExchangesAreFatal()
{
    // This function runs in two roles. The parent finds no scenario and starts a child per row;
    // the child finds one, triggers the matching action and is expected to end inside it.
    const QString child = childScenario();
    if (!child.isEmpty()) {
        BoxPrinter printer;
        // Installed before anything can open a box, because the parent learns of the box only from
        // the child's output.
        qApp->installEventFilter(&printer);
        MainWindowFixture f;
        deviceOn = true; // as after the initialisation: no wake-up first
        ScriptedDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        // Only this query fails. For "#?FPGA*" the identity query that comes first is left
        // unscripted, so the version action gets as far as the FPGA read.
        device.script(child, ScriptedDevice::fails());
        if (child == "#?TMP*")
            f.action("actionTemperature")->trigger();
        else if (child == "#?DGN*")
            f.action("actionDiagnostic")->trigger();
        else
            f.action("actionVersion")->trigger();
        // Reached only if the action came back instead of ending the program. Exit code 99 then
        // fails the parent's check for 6.
        std::printf("SCENARIO RETURNED\n");
        endProcess(99);
    }

    QFETCH(QString, scenario);
    QFETCH(QString, box);
    // The first argument has to stay equal to this slot's name, or the child would not run this
    // function.
    const ChildResult result = runChild("failedExchangesAreFatal", scenario);
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    const QList<PrintedBox> shown = printedBoxes(result.output);
    // Exactly one box is expected, and the count is checked before first() relies on it.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().text, box);
}

// The Q_OBJECT class is defined in this .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestMainWindowInfo)
#include "test_mainwindow_info.moc"
