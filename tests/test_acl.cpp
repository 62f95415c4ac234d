// The automatic calibration run: the rod-antenna check with its choice of capacitance-meter
// calibration, the questions, the calibration log in its window and in
// "Calibration factors.txt", and the battery polling paused around it all.

#include "acldialog.h"
#include "calibration.h"
#include "calibratore.h"
#include "factortables.h"
#include "factortablecheck.h"
#include "modalanswerer.h"
#include "processexit.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "sportqx7710.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QFile>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

#include <cstring>
#include <functional>
#include <memory>

namespace
{

// The box texts are compared whole, line breaks included, so a change of wording in the program
// has to be made here too.
const QString infoText = "The Rod must be removed during the auto calibration.\nPlease check if "
                         "it is connected now and in case remove it";
const QString rodQuestion = "The Rod is connected.\nPlease, remove the rod antena and retry.\n"
                            "Would you like to continue anyway with the calibration?";
const QString noFilesText =
    "No CapMeter calibration files found,\nplease perform the CapMeter user calibration or\n"
    "contact your dealer for typical calibration file.";
const QString noUserText = "No CapMeter user calibration files found,\nplease perform the "
                           "CapMeter user calibration or\nor use typical calibration "
                           "file(chosen on the window CapMeter).";
const QString noTypicalText =
    "No CapMeter typical calibration files found,\nplease perform the CapMeter user "
    "calibration or\ncontact your dealer for typical calibration file.";

// Both the rod check and a full run are expected to open with these three commands, in this order.
const QStringList frontEndOff = {"#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*"};

// The levels that put the simulator's default model on the two records.
const CalValues typicalLevels{84.0f, 88.0f, 87.0f, 0};
// The first level is the one the rod check tests rely on: a reading of 86 dBuV equals it, while it
// lies 2 dB above the 84 of the typical record.
const CalValues userLevels{86.0f, 90.0f, 89.0f, 0};

// Unusable: marked finished, with three equal levels (standards not connected).
enum FileState { Missing, Finished, Unfinished, Unusable };

// Makes a calibration file through the program's own saving code, which takes its values from the
// global record; index 0 is the typical one, any other the user's. The old file is removed first,
// so Missing leaves none.
void writeCalibration(int index, const CalValues &levels, FileState state)
{
    const QString name = index == 0 ? "TypiCal.dat" : "UserCal.dat";
    QFile::remove(name);
    if (state == Missing)
        return;
    CalValues &record = index == 0 ? typiCal : userCal;
    record = state == Unusable ? CalValues{85.0f, 85.0f, 85.0f, 0} : levels;
    saveCalibration(index);
    if (state == Unfinished) {
        // The file is saved as finished and only then has its check code set to 0. The QSettings
        // object writes the change to disk when the block ends, before anything reads the file.
        QSettings file(name, QSettings::IniFormat);
        file.setValue("checkcode", 0);
    }
    record = CalValues(); // the check must load it
}

// The file this program writes beside itself; every test program has a folder of its own
// (tests/CMakeLists.txt), so test programs run side by side.
void removeProgramFolderFiles()
{
    QFile::remove(Calibratore::calibrationLogPath());
}

// A spy keeps one argument list per emission, so this gives the signal's first argument for each
// call, in the order of emission.
QList<bool> spied(const QSignalSpy &spy)
{
    QList<bool> values;
    for (const QList<QVariant> &call : spy)
        values << call.at(0).toBool();
    return values;
}

// An instrument that answers at once: every command acknowledged, the queries the window
// makes answered from a table, and the calibration text served chunk by chunk.
class RunDevice : public IQx7710Devices
{
public:
    // Commands and queries share this one list, so a test can tell what was sent before and after
    // a given command.
    QStringList calls;
    // The level 84.00 equals the first of typicalLevels, so against the typical calibration the
    // input reads as open, and no rod question is expected in these runs.
    QMap<QString, QString> replies{
        {"#?ADC*", "ADC TABLE\r\nADC END\r\n"},
        {"#?CAL*", "CAL=NO\r\n"},
        {"#?DET*", "DET=84.00;dBuV;NORM;F=10.000000MHz\r\n"},
    };
    // Consumed from the front, one per successful read. When none is left, reads fail, which is
    // how a script ends a run that never sends its end words.
    QList<QByteArray> chunks;
    int reads = 0;
    std::function<void()> afterRead;

    RunDevice() { connected = true; }

    bool sendCommand(QString command) override
    {
        calls << command;
        return true;
    }
    // A command missing from the table fails and leaves the reply empty, but is still recorded as
    // sent.
    bool query(QString command, QString &reply, int) override
    {
        calls << command;
        reply = replies.value(command);
        return replies.contains(command);
    }
    // Hands over one chunk, cut to leave room for the zero byte at the end. A zero byte inside the
    // chunk is copied too, so a caller that treats the buffer as a string sees only the part
    // before it.
    bool readResponse(char *buffer, int, int bufferSize) override
    {
        if (chunks.isEmpty())
            return false;
        const QByteArray chunk = chunks.takeFirst();
        const int n = qMin(chunk.size(), bufferSize - 1);
        std::memcpy(buffer, chunk.constData(), size_t(n));
        buffer[n] = '\0';
        ++reads;
        // The hook runs when the chunk is in the buffer but before the caller gets control. A test
        // can therefore abort or end the process at a point where the chunk has been received and
        // not yet processed.
        if (afterRead)
            afterRead();
        return true;
    }
    bool openDevice() override { return true; }
    bool closeDevice() override { return true; }
    bool getIdentity(QString &) override { return false; }
    bool getSerialNumber(QString &) override { return false; }
    bool setCalFrequency(double) override { return true; }
    bool setCalLevel(float) override { return true; }
    bool setPortSettings(QString) override { return true; }
    bool setRfOutput(bool) override { return true; }
    bool sendCommand(QString command, quint16) override { return sendCommand(command); }
    int getLastError() override { return lastError; }
    QString getErrorString() override { return QString(); }
    void flushRX() override {}
};

// A calibration window on a RunDevice, ready for "Start autocalibration": the typical
// calibration is finished, so the rod check finds its file; every box is answered with OK.
struct CalibrationRun {
    // The order of these members matters: the folder must be current before the calibration file
    // is written, and the window, declared last, is destroyed first, while the device it points to
    // still exists.
    TempWorkDir work;
    RunDevice device;
    ModalAnswerer answerer;
    std::unique_ptr<Calibratore> window;

    CalibrationRun()
    {
        writeCalibration(0, typicalLevels, Finished);
        answerer.setDefaultAnswer(QMessageBox::Ok);
        window = std::make_unique<Calibratore>(&device);
        window->show();
    }
    // The click runs the whole calibration before it returns, so callers can check files, boxes
    // and calls directly afterwards.
    void start() { window->findChild<QPushButton *>("pbCorr")->click(); }
};

} // namespace

// Two kinds of instrument serve these tests. The rod check and the run use a simulator behind the
// real serial transport, where the commands on the wire count; the log tests use RunDevice, where
// each chunk and the moment of an abort can be scripted.
class TestAcl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void logWindow();
    void logWindowBlocks_data();
    void logWindowBlocks();
    void rodCheckCalibration_data();
    void rodCheckCalibration();
    void rodCheck_data();
    void rodCheck();
    void run_data();
    void run();
    void calibrationLog_data();
    void calibrationLog();
    void logOnDiskBeforeAFatalEnd();

private:
    void startSim();
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<SPortQx7710> m_port;
};

// The calibration records, their valid flags, the selection and the ADC table are globals of the
// program, so without this reset a row would start with what the row before it had loaded.
void TestAcl::init()
{
    typiCal = userCal = CalValues();
    typiCalValid = userCalValid = false;
    useUserCal = false;
    adcMap.clear();
    removeProgramFolderFiles();
}

void TestAcl::cleanup()
{
    // The transport is destroyed first, while the simulator's line it was opened on still exists.
    m_port.reset();
    m_sim.reset();
    removeProgramFolderFiles();
}

void TestAcl::startSim()
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->isValid());
    m_sim->server().withInstrument([](SimInstrument &qx) {
        // One table frequency and no calibration steps keep the run short; with no steps the
        // closing line is the only text the log receives.
        qx.tableFrequenciesMHz = {1.0};
        qx.calibrated = false;
        qx.aclSteps = 0;
        qx.aclStepMs = 300; // the closing line comes well after the acknowledgement
    });
    m_port = std::make_unique<SPortQx7710>();
    m_port->setPortSettings(m_sim->comPortName() + ",115200,8,N,1");
    QVERIFY(m_port->openDevice());
}

void TestAcl::logWindow()
{
    QWidget parent;
    ACLDialog dialog(&parent);
    QCOMPARE(dialog.objectName(), QString("ACLDialog"));
    QCOMPARE(dialog.size(), QSize(285, 377));
    QCOMPARE(dialog.windowTitle(), QString("QX7710Utility"));
    QCOMPARE(dialog.parentWidget(), &parent);
    auto *text = dialog.findChild<QTextBrowser *>("tbData");
    QVERIFY(text);
    QVERIFY(text->isReadOnly());
    auto *layout = qobject_cast<QHBoxLayout *>(dialog.layout());
    QVERIFY(layout);
    QCOMPARE(layout->objectName(), QString("horizontalLayout"));
    QVERIFY(layout->indexOf(text) >= 0);

    // Setting a text replaces everything shown before, while appending opens a new block. The four
    // calls therefore leave three blocks, and "old run" is gone.
    dialog.setLogText("old run");
    dialog.setLogText("Start autocalibration");
    dialog.appendLogText("step 1");
    dialog.appendLogText("step 2");
    QCOMPARE(text->toPlainText(), QString("Start autocalibration\nstep 1\nstep 2"));
    QCOMPARE(text->document()->blockCount(), 3);
}

void TestAcl::logWindowBlocks_data()
{
    QTest::addColumn<QStringList>("chunks");
    QTest::addColumn<QStringList>("blocks"); // after the opening line; '\n' breaks a line

    // One line end at the end of a chunk is taken as the end of its block, whether it is written
    // as CR LF, LF or CR alone, so no empty block follows.
    QTest::newRow("the chunk's own line end closes its block")
        << QStringList{"Step 1 done\r\n", "Step 2 done\n", "Step 3 done\r"}
        << QStringList{"Step 1 done", "Step 2 done", "Step 3 done"};
    QTest::newRow("no line end")
        << QStringList{"Step 1", " done"} << QStringList{"Step 1", " done"};
    QTest::newRow("line ends inside a chunk break lines inside its block")
        << QStringList{"Step 1 done\r\nStep 2 running\nwait", "... done\r\n"}
        << QStringList{"Step 1 done\nStep 2 running\nwait", "... done"};
    // The CR already closes the first block, so the LF that opens the next chunk is the second
    // half of the same line end and must not add an empty line.
    QTest::newRow("a line end cut between two chunks")
        << QStringList{"Step 1\r", "\nStep 2\r\n"} << QStringList{"Step 1", "Step 2"};
    QTest::newRow("the rest of a cut line end alone adds nothing")
        << QStringList{"Step 1\r", "\n", "Step 2\r\n"} << QStringList{"Step 1", "Step 2"};
    // Only one line end per chunk is dropped: "Step 1" with two keeps one as a break inside its
    // block, and a chunk that is nothing but a line end becomes an empty block.
    QTest::newRow("the instrument's own empty lines stay")
        << QStringList{"Step 1\r\n\r\n", "\r\n", "Step 2\n"}
        << QStringList{"Step 1\n", "", "Step 2"};
    QTest::newRow("text that looks like markup is shown as it came")
        << QStringList{"<b>Step 1</b> &amp;\r\n"} << QStringList{"<b>Step 1</b> &amp;"};
}

void TestAcl::logWindowBlocks()
{
    QFETCH(QStringList, chunks);
    QFETCH(QStringList, blocks);

    ACLDialog dialog;
    auto *text = dialog.findChild<QTextBrowser *>("tbData");
    // An earlier log that ends in a lone CR must leave no trace in the blocks of the new one.
    dialog.setLogText("old run\r");
    dialog.setLogText("Start autocalibration");
    for (const QString &chunk : chunks)
        dialog.appendLogText(chunk);

    // Qt stores a line break inside a block as the Unicode line separator, so it is turned back
    // into the '\n' used in the table. Walking the blocks, rather than taking the plain text, is
    // what tells such a break from a new block.
    QStringList shown;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        shown << block.text().replace(QChar::LineSeparator, '\n');
    QCOMPARE(shown, QStringList("Start autocalibration") + blocks);
}

// All eight combinations are listed. The selected calibration is never replaced by the other one:
// if only the other file exists, the result is the complaint about the selected kind, and with no
// file at all the selection makes no difference.
void TestAcl::rodCheckCalibration_data()
{
    QTest::addColumn<bool>("typical");
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("useUser");
    QTest::addColumn<int>("choice");

    using C = RodCheckCalibration;
    QTest::newRow("none, typical selected") << false << false << false << int(C::NoFiles);
    QTest::newRow("none, user selected") << false << false << true << int(C::NoFiles);
    QTest::newRow("typical only, user selected") << true << false << true << int(C::NoUserFile);
    QTest::newRow("typical only, typical selected") << true << false << false << int(C::Typical);
    QTest::newRow("user only, user selected") << false << true << true << int(C::User);
    QTest::newRow("user only, typical selected") << false << true << false << int(C::NoTypicalFile);
    QTest::newRow("both, user selected") << true << true << true << int(C::User);
    QTest::newRow("both, typical selected") << true << true << false << int(C::Typical);
}

void TestAcl::rodCheckCalibration()
{
    QFETCH(bool, typical);
    QFETCH(bool, user);
    QFETCH(bool, useUser);
    QFETCH(int, choice);
    // The leading colons are needed because the test method has the same name and would hide the
    // function being tested.
    QCOMPARE(int(::rodCheckCalibration(typical, user, useUser)), choice);
}

void TestAcl::rodCheck_data()
{
    QTest::addColumn<int>("typicalFile"); // FileState
    QTest::addColumn<int>("userFile");
    QTest::addColumn<bool>("useUser");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");

    // The simulator reads 86 dBuV: open input for the user record (result 0), about 11 pF,
    // an antenna error, for the typical one (result 1). So the result names the record.
    QTest::newRow("no files") << int(Missing) << int(Missing) << true << 2 << noFilesText;
    QTest::newRow("unfinished typical counts as missing")
        << int(Unfinished) << int(Missing) << false << 2 << noFilesText;
    // Finished, but no reading could be right with it: never measured with.
    QTest::newRow("unusable typical counts as missing")
        << int(Unusable) << int(Missing) << false << 2 << noFilesText;
    // The usable typical file does not help here, since the user's calibration is selected and its
    // file counts as missing.
    QTest::newRow("unusable user, user selected")
        << int(Finished) << int(Unusable) << true << 2 << noUserText;
    QTest::newRow("user selected, none of its own")
        << int(Finished) << int(Missing) << true << 2 << noUserText;
    QTest::newRow("typical selected, only the user's")
        << int(Missing) << int(Finished) << false << 2 << noTypicalText;
    // Each measured row costs the measurement's pauses (about a second); the other
    // combinations are in rodCheckCalibration.
    QTest::newRow("typical") << int(Finished) << int(Unfinished) << false << 1 << QString();
    QTest::newRow("user") << int(Missing) << int(Finished) << true << 0 << QString();
    // With both files usable only the selection decides: result 0 shows that the user's record was
    // used, as the typical one would have given 1.
    QTest::newRow("both, user selected")
        << int(Finished) << int(Finished) << true << 0 << QString();
}

void TestAcl::rodCheck()
{
    QFETCH(int, typicalFile);
    QFETCH(int, userFile);
    QFETCH(bool, useUser);
    QFETCH(int, result);
    QFETCH(QString, warning);

    startSim();
    m_sim->server().withInstrument([](SimInstrument &qx) { qx.setDetectorLevel(86.0); });
    ModalAnswerer answerer;
    // The window is built before the files exist, and writeCalibration clears the records again,
    // so the levels the check measures with must come from files it reads itself.
    Calibratore window(m_port.get());
    answerer.clear();
    writeCalibration(0, typicalLevels, FileState(typicalFile));
    writeCalibration(1, userLevels, FileState(userFile));
    useUserCal = useUser;
    // Opening the port may already have put commands in the log; without this the checks on the
    // first commands and on an empty list would see them.
    m_sim->server().clearLog();

    QCOMPARE(window.checkRodAntenna(), result);

    // Both files are judged whichever is selected: only a Finished one sets its flag, and an
    // Unfinished or Unusable one leaves it false.
    QCOMPARE(typiCalValid, typicalFile == Finished);
    QCOMPARE(userCalValid, userFile == Finished);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
    const QProgressBar *bar = window.progress()->findChild<QProgressBar *>();
    QCOMPARE(bar->maximum(), 15);
    QVERIFY(!window.progress()->isVisible());
    const QStringList commands = m_sim->server().commands();
    if (!warning.isEmpty()) {
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(answerer.last().title, QString("QX7710Utility"));
        QCOMPARE(answerer.last().text, warning);
        QCOMPARE(answerer.last().buttons, QStringList("OK"));
        // A refused check must stop before it sends anything to the instrument, and the progress
        // bar has not moved from 0.
        QCOMPARE(commands, QStringList());
        QCOMPARE(bar->value(), 0);
        return;
    }
    QCOMPARE(answerer.count(), 0);
    // The input is prepared by four commands before any level is read, and "#SICM OFF*" has to be
    // the last one, so that the measurement does not leave that setting on.
    QCOMPARE(commands.mid(0, 4), frontEndOff + QStringList("#SICM ON*"));
    QCOMPARE(commands.last(), QString("#SICM OFF*"));
    QVERIFY(commands.contains("#?DET*"));
    QCOMPARE(bar->value(), 15);
}

void TestAcl::run_data()
{
    QTest::addColumn<bool>("files");
    QTest::addColumn<double>("pf");    // at the antenna input
    QTest::addColumn<int>("answer");   // to the rod question, if it comes
    QTest::addColumn<bool>("asked");   // the rod question came
    QTest::addColumn<bool>("started"); // "#SACL*" went out

    // An answer of 0 means that no reply is queued for a rod question, because none is expected.
    QTest::newRow("free input") << true << 0.0 << 0 << false << true;
    QTest::newRow("rod connected, No") << true << 20.0 << int(QMessageBox::No) << true << false;
    QTest::newRow("rod connected, Yes") << true << 20.0 << int(QMessageBox::Yes) << true << true;
    QTest::newRow("no calibration files") << false << 0.0 << 0 << false << false;
}

void TestAcl::run()
{
    QFETCH(bool, files);
    QFETCH(double, pf);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, started);

    startSim();
    m_sim->server().withInstrument([&](SimInstrument &qx) { qx.setCapacitance(pf); });
    ModalAnswerer answerer;
    Calibratore window(m_port.get());
    window.show();
    writeCalibration(0, typicalLevels, files ? Finished : Missing);
    QSignalSpy battery(&window, SIGNAL(setBatteryCheckEnabled(bool)));
    answerer.clear();
    // Answers are used in the order they are queued: the first belongs to the information box that
    // opens every run, the second to the rod question.
    answerer.answerNext(QMessageBox::Ok);
    if (answer)
        answerer.answerNext(QMessageBox::StandardButton(answer));
    // The instrument's calibration leaves it calibrated, but its reply to "#?CAL*" comes back
    // as noise, so no factor download follows the run here.
    m_sim->server().setFault("#?CAL*", {SimFault::Garbage, 0, 8, 1});
    // Cleared last, so that the log begins with the click and the positions checked below are
    // those of the run alone.
    m_sim->server().clearLog();

    window.findChild<QPushButton *>("pbCorr")->click();

    // Battery polling is switched off once and on once in every row, also when the run is refused
    // before it starts.
    QCOMPARE(spied(battery), QList<bool>({false, true}));
    const QList<RecordedBox> boxes = answerer.boxes();
    QVERIFY(boxes.size() >= 1);
    QCOMPARE(boxes.at(0).icon, QMessageBox::Information);
    QCOMPARE(boxes.at(0).title, QString("QX7710Utility"));
    QCOMPARE(boxes.at(0).text, infoText);
    QCOMPARE(boxes.at(0).buttons, QStringList("OK"));
    // Without files there are exactly two boxes, the information and then the warning, and the
    // instrument receives no command.
    if (!files) {
        QCOMPARE(boxes.size(), 2);
        QCOMPARE(boxes.at(1).text, noFilesText);
        QCOMPARE(m_sim->server().commands(), QStringList());
    }
    if (asked) {
        QVERIFY(boxes.size() >= 2);
        QCOMPARE(boxes.at(1).icon, QMessageBox::Question);
        QCOMPARE(boxes.at(1).title, QString("QX7710Utility"));
        QCOMPARE(boxes.at(1).text, rodQuestion);
        QCOMPARE(boxes.at(1).buttons, QStringList({"&Yes", "&No"}));
    }

    const QStringList commands = m_sim->server().commands();
    QCOMPARE(commands.contains("#SACL*"), started);
    QVERIFY(!window.log()->isVisible());
    // A run that is not started must not create a log file; init() removed any older one. If the
    // rod check did measure, its closing command is the last on the wire.
    if (!started) {
        QVERIFY(!QFile::exists(Calibratore::calibrationLogPath()));
        if (files)
            QCOMPARE(commands.last(), QString("#SICM OFF*"));
        return;
    }
    // The instrument's closing line is the whole log; the factor download follows.
    const int sacl = commands.indexOf("#SACL*");
    // The calibration starts directly after the rod check has switched "#SICM" off, with no
    // command between them, and the only command after it is the query that begins the factor
    // download.
    QCOMPARE(commands.at(sacl - 1), QString("#SICM OFF*"));
    QCOMPARE(commands.mid(sacl + 1), QStringList("#?CAL*"));
    QCOMPARE(answerer.last().text,
             QString("The QX7710 in not calibrated.\n Please execute the autocalibration."));
    QVERIFY(QFile::exists(Calibratore::calibrationLogPath()));
    // The file holds the instrument's bytes with their line end and without the opening line,
    // which belongs to the window only.
    QCOMPARE(fileBytes(Calibratore::calibrationLogPath()),
             QByteArray("Autocalibration Successfully Terminated\r\n"));
    QCOMPARE(window.log()->findChild<QTextBrowser *>("tbData")->toPlainText(),
             QString("Start autocalibration\nAutocalibration Successfully Terminated"));
}

void TestAcl::calibrationLog_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<bool>("abortedBefore"); // the flag of an earlier run is still set
    QTest::addColumn<int>("abortAfter");     // the operator aborts after this many chunks
    QTest::addColumn<int>("read");           // chunks taken before the loop ended

    // The end words stop the loop after the second chunk although more text follows them in it, so
    // "late" is never read and the count is 2.
    QTest::newRow("end words in the middle of a chunk")
        << QList<QByteArray>{"Step 1 done\r\n", "Autocalibration Successfully Terminated, bye\r\n",
                             "late\r\n"}
        << false << 0 << 2;
    // Neither chunk holds the end words whole, so they are found only if the search covers the
    // text joined across chunks.
    QTest::newRow("end words cut between two chunks")
        << QList<QByteArray>{"Step 1 done\r\nAutocalibration Success", "fully Terminated\r\n",
                             "late\r\n"}
        << false << 0 << 2;
    // Two chunks are read and the third read fails, which ends the loop. Had the old abort flag
    // still counted, fewer than two would have been taken.
    QTest::newRow("a failed read ends it; an earlier abort does not")
        << QList<QByteArray>{"Step 1\r\n", "Step 2\r\n"} << true << 0 << 2;
    // The abort comes while the first chunk is being delivered. That chunk still belongs in the
    // log, but no second read may follow.
    QTest::newRow("the operator aborts") << QList<QByteArray>{"a", "b", "c"} << false << 1 << 1;
    // The five bytes before the zero byte must reach the file unchanged, the one outside ASCII
    // included. The literal is split because C is a hex digit and would be taken into the escape,
    // and the length is given so that the bytes after the zero are kept in the chunk.
    QTest::newRow("bytes kept as they came, up to the zero byte")
        << QList<QByteArray>{QByteArray("\xB0"
                                        "C ok\0junk",
                                        9),
                             "Successfully Terminated"}
        << false << 0 << 2;
}

void TestAcl::calibrationLog()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(bool, abortedBefore);
    QFETCH(int, abortAfter);
    QFETCH(int, read);

    CalibrationRun rig;
    RunDevice &device = rig.device;
    Calibratore &window = *rig.window;
    // Closing the progress box before the run sets the same abort flag as an operator would during
    // one, so the run has to clear it at its start.
    if (abortedBefore)
        window.progress()->reject();
    device.calls.clear();
    device.chunks = chunks;
    bool logShown = true;
    device.afterRead = [&] {
        // Combined over all reads, so the log window must be visible at every one of them and a
        // single hidden moment fails the test.
        logShown = logShown && window.log()->isVisible();
        // The count is at least 1 by the time the hook runs, so an abortAfter of 0 never matches
        // and means no abort.
        if (device.reads == abortAfter)
            window.progress()->reject(); // the progress box's close button
    };
    QSignalSpy battery(&window, SIGNAL(setBatteryCheckEnabled(bool)));

    rig.start();

    QCOMPARE(device.reads, read);
    QVERIFY(logShown);
    QVERIFY(!window.log()->isVisible());
    // Building each piece from a plain char pointer stops at its first zero byte, the same cut the
    // file is expected to show.
    QByteArray expected;
    for (int i = 0; i < read; ++i)
        expected += QByteArray(chunks.at(i).constData()); // up to its zero byte
    QCOMPARE(fileBytes(Calibratore::calibrationLogPath()), expected);

    // One paragraph per chunk after the opening line.
    const QString shown =
        window.log()->findChild<QTextBrowser *>("tbData")->toPlainText().remove('\r');
    QVERIFY(shown.startsWith("Start autocalibration\n"));
    // The opening line is one block and each chunk adds one more, so two chunks give 3 however
    // many line ends they contain.
    QCOMPARE(window.log()->findChild<QTextBrowser *>("tbData")->document()->blockCount(),
             1 + read);
    // Each search starts where the piece before was found, so the pieces must be present in the
    // order they were read. Carriage returns and outer blanks are removed on both sides or from
    // the piece, as the window may show line ends differently.
    int from = 0;
    for (int i = 0; i < read; ++i) {
        const QString piece =
            QString::fromLocal8Bit(chunks.at(i).constData()).remove('\r').trimmed();
        from = shown.indexOf(piece, from);
        QVERIFY2(from >= 0, qPrintable(piece));
    }

    const int sacl = device.calls.indexOf("#SACL*");
    // Being above 0 rules out both a missing command, which gives -1, and one sent before the rod
    // check.
    QVERIFY(sacl > 0);
    QCOMPARE(device.calls.mid(0, 3), frontEndOff);
    QCOMPARE(device.calls.mid(sacl + 1), QStringList("#?CAL*"));
    // Polling has to resume however the loop ended: by the end words, a failed read or an abort.
    QCOMPARE(spied(battery), QList<bool>({false, true}));
}

// The program can end at once in the middle of a run (a lost instrument ends it through the
// fatal path, which runs no destructor): every chunk received by then must be in the file.
void TestAcl::logOnDiskBeforeAFatalEnd()
{
    const QList<QByteArray> chunks = {"Calibration step 1 of 3 ... done\r\n",
                                      "Calibration step 2 of 3 ... done\r\n", "never written"};
    // The same function serves both processes. The child takes this branch and ends inside it,
    // while the parent, where the scenario is empty, skips it and checks what the child left
    // behind.
    if (childScenario() == "fatal-run") {
        CalibrationRun rig;
        rig.device.chunks = chunks;
        rig.device.afterRead = [&] {
            // At the third read the first two chunks have already gone through the window's loop,
            // while the third is still inside readResponse(), so it must not be in the file.
            if (rig.device.reads == 3)
                endProcess(exitDeviceLost);
        };
        rig.start();
        // A code different from the expected 6, so a run that returns normally fails the check on
        // the exit code.
        endProcess(99); // not reached
    }

    const ChildResult result = runChild("logOnDiskBeforeAFatalEnd", "fatal-run");
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    // The child ran from the same executable path, so both processes mean the same log file. It
    // survives because the child ends without reaching cleanup(), which would have removed it.
    QCOMPARE(fileBytes(Calibratore::calibrationLogPath()), chunks.at(0) + chunks.at(1));
}

QX_TEST_MAIN_PARALLEL(TestAcl)
#include "test_acl.moc"
