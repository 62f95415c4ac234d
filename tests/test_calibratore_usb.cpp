// The automatic calibration over the USB transport: the simulator's full tables come in
// several chunks, and so does the instrument's calibration log. Every exchange here pauses
// 200 ms, so the full forty-table download runs once, and its factor file is the one that
// the serial transport must write too, on every line.

#include "acldialog.h"
#include "calibration.h"
#include "calibratore.h"
#include "factortables.h"
#include "factortablecheck.h"
#include "modalanswerer.h"
#include "scripteddevice.h"
#include "seriallink.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "usbqx7710.h"
#include "parallelmain.h"

#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QtTest>

#include <memory>

namespace
{

const QString notCalibratedText =
    "The QX7710 in not calibrated.\n Please execute the autocalibration.";

void removeProgramFolderFiles()
{
    QFile::remove(Calibratore::factorFilePath());
    QFile::remove(Calibratore::calibrationLogPath());
}

int warningCount(const ModalAnswerer &answerer)
{
    int count = 0;
    for (const RecordedBox &box : answerer.boxes())
        count += box.icon == QMessageBox::Warning ? 1 : 0;
    return count;
}

} // namespace

class TestCalibratoreUsb : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void fullDownload();
    void serialWritesTheSameFile_data();
    void serialWritesTheSameFile();
    void failedReadInTheMiddle();
    void calibrationRun_data();
    void calibrationRun();
    void calibrationLogAtTheRoom_data();
    void calibrationLogAtTheRoom();

private:
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<USBQx7710> m_usb;
};

void TestCalibratoreUsb::init()
{
    adcMap.clear();
    adcWide = false;
    removeProgramFolderFiles();
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->isValid());
    m_usb = std::make_unique<USBQx7710>();
    QVERIFY(m_usb->openDevice());
    m_sim->server().clearLog();
}

void TestCalibratoreUsb::cleanup()
{
    m_usb.reset();
    m_sim.reset();
    removeProgramFolderFiles();
}

void TestCalibratoreUsb::fullDownload()
{
    ModalAnswerer answerer;
    Calibratore window(m_usb.get());

    QCOMPARE(m_sim->server().commands(),
             QStringList({"#?ADC*", "#?CAL*"}) + factorQueries());
    QCOMPARE(warningCount(answerer), 0);

    const SimInstrument qx = m_sim->server().instrument();
    const QList<double> mhz = qx.tableFrequenciesMHz;
    QCOMPARE(adcMap.size(), mhz.size());
    QVERIFY(!adcWide);
    QCOMPARE(adcMap.lastKey(), float(mhz.last()));

    for (int t = 0; t < factorTableCount; ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        const QTableWidget *table = window.tables().at(t);
        QCOMPARE(table->rowCount(), mhz.size());
        // The first and the last row of every column, the last one from the reply's last
        // chunk.
        for (const int row : {0, mhz.size() - 1}) {
            QCOMPARE(cellText(table, row, 0), QString::number(mhz.at(row), 'f', 3));
            for (int n = layout.firstIndex; n < layout.endIndex; ++n) {
                const float factor =
                    QByteArray::number(qx.factorValue(n, mhz.at(row)), 'f', 2).toFloat();
                const float adc = QByteArray::number(qx.adcValue(mhz.at(row)), 'f', 2).toFloat();
                QCOMPARE(cellText(table, row, n - layout.firstIndex + 1),
                         formatCorrection(factor, adc, t, n - layout.firstIndex, false));
            }
        }
    }
    QCOMPARE(fileBytes(Calibratore::factorFilePath()), expectedFile(window, factorTableCount));
}

// Over RS232 the window downloads the same tables as over USB, whatever line the port sits
// behind: the factor file is the same, byte for byte.
// Tables of 30 points end within what the serial query reads at once, tables of 62 points
// reach it through further reads: both come over every line to the same file as over USB.
void TestCalibratoreUsb::serialWritesTheSameFile_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("points");
    for (const int points : {30, 62}) {
        for (const SimLineSettings &line : serialLines())
            lineRow(line, points == 30 ? "30 points" : "62 points") << points;
    }
}

void TestCalibratoreUsb::serialWritesTheSameFile()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, points);
    static QMap<int, QByteArray> usbFiles; // one download over USB serves every line
    const auto setPoints = [points](SimInstrument &qx) { qx.setTablePoints(points); };
    if (!usbFiles.contains(points)) {
        m_sim->server().withInstrument(setPoints);
        ModalAnswerer answerer;
        Calibratore window(m_usb.get());
        QCOMPARE(warningCount(answerer), 0);
        usbFiles[points] = fileBytes(Calibratore::factorFilePath());
        QCOMPARE(usbFiles[points].count("\r\n"), 12 * (3 + points + 2));
    }
    m_usb.reset();
    m_sim.reset();
    removeProgramFolderFiles();
    adcMap.clear();

    SerialLink link(line);
    QVERIFY(link.open);
    link.sim.server().withInstrument(setPoints);
    ModalAnswerer answerer;
    Calibratore window(&link.port);
    QCOMPARE(link.commands(), QStringList({"#?ADC*", "#?CAL*"}) + factorQueries());
    QCOMPARE(warningCount(answerer), 0);
    QCOMPARE(fileBytes(Calibratore::factorFilePath()), usbFiles[points]);
}

void TestCalibratoreUsb::failedReadInTheMiddle()
{
    // The reply to the second query of table 1 is cut after 600 bytes: the query is
    // satisfied, but the rest never comes.
    m_sim->server().setFault("#?FCT 5*", {SimFault::Short, 0, 600, 1});
    ModalAnswerer answerer;
    Calibratore window(m_usb.get());

    QCOMPARE(m_sim->server().commands(),
             QStringList({"#?ADC*", "#?CAL*"}) + factorQueries().mid(0, 6));
    QCOMPARE(warningCount(answerer), 1);
    QCOMPARE(answerer.boxes().last().text,
             QString("The correction factors could not be downloaded: the reply of the QX7710 "
                     "was incomplete.\nThe file \"Correction factors.txt\" is left as it was."));
    QVERIFY(!window.progress()->isVisible());

    // No file that looks finished: nothing of the broken download is written.
    QVERIFY(!QFile::exists(Calibratore::factorFilePath()));
    const QTableWidget *broken = window.tables().at(1);
    QVERIFY(broken->rowCount() > 0);
    QVERIFY(!cellText(broken, broken->rowCount() - 1, 1).isEmpty());
    QVERIFY(cellText(broken, 0, 2).isEmpty());
}

// The automatic calibration window on a transport (the simulator's USB bridge, or a serial
// link on a line of its own), with only the instrument's own calibration going to the
// simulator: the rod check and the factor queries are answered at once.
struct CalibrationRig {
    std::unique_ptr<SerialLink> link;
    IQx7710Devices *transport = nullptr;
    SimServer *server = nullptr;
    std::unique_ptr<ScriptedDevice> device;
    ModalAnswerer answerer;
    std::unique_ptr<Calibratore> window;

    // serialLine empty: USB through the fixture's simulator.
    CalibrationRig(const QString &serialLine, std::unique_ptr<SimFixture> &sim,
                   std::unique_ptr<USBQx7710> &usb)
    {
        transport = usb.get();
        server = &sim->server();
        if (!serialLine.isEmpty()) {
            usb.reset();
            sim.reset();
            SimLineSettings line;
            SimLineSettings::parse(serialLine, &line);
            link = std::make_unique<SerialLink>(line);
            transport = link->open ? &link->port : nullptr;
            server = &link->sim.server();
        }
        if (!transport)
            return;
        device = std::make_unique<ScriptedDevice>(transport);
        device->script("#?CAL*", ScriptedDevice::fails(-1006), -1);
        device->script("#?ADC*", ScriptedDevice::replies("ADC TABLE\r\nADC END\r\n"), -1);
        device->script("#?DET*",
                       ScriptedDevice::replies("DET=84.00;dBuV;NORM;F=10.000000MHz\r\n"), -1);
        for (const char *command :
             {"#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*", "#SICM ON*", "#STGS ON*", "#SITG 1*",
              "#STGF 1e+07*", "#STGA 20*", "#SMAF 1e+07*", "#STAT 0*", "#SMAT 0*", "#SRBW 7*",
              "#SMPS OFF*", "#SMHT 10*", "#SITG 0*", "#STGS OFF*", "#SICM OFF*"})
            device->script(command, ScriptedDevice::replies(QString()), -1);
        typiCal = {84.0f, 88.0f, 87.0f, 0};
        saveCalibration(0);
        useUserCal = false;
        answerer.setDefaultAnswer(QMessageBox::Ok);
        window = std::make_unique<Calibratore>(device.get());
        window->show();
    }

    // One run: the log file holds every byte of the log, the window shows it (a line cut by
    // a read that filled its room as two paragraphs where `cutLines`), and the command sent
    // right after the run gets its own acknowledgement.
    void run(bool cutLines, const QString &at)
    {
        server->clearLog();
        device->calls.clear();
        QFile::remove(Calibratore::calibrationLogPath());
        window->findChild<QPushButton *>("pbCorr")->click();

        const QByteArray expected =
            server->instrument().reply("#SACL*").mid(SimInstrument::ackReply.size());
        const QByteArray logged = fileBytes(Calibratore::calibrationLogPath());
        QVERIFY2(logged == expected,
                 qPrintable(at + QString::fromLatin1(logged.right(60).toPercentEncoding())));
        QString shown = window->log()->findChild<QTextBrowser *>("tbData")->toPlainText();
        QString lines = QString::fromLatin1(expected).trimmed().replace("\r\n", "\n");
        if (cutLines) {
            shown.remove('\n');
            lines.remove('\n');
        }
        QVERIFY2(shown == "Start autocalibration" + QString(cutLines ? "" : "\n") + lines,
                 qPrintable(at + shown));
        // The download after the run finds no calibration here and says so.
        QCOMPARE(device->calls.mid(device->calls.indexOf("#SACL*") + 1), QStringList("#?CAL*"));
        QCOMPARE(answerer.boxes().last().text, notCalibratedText);
        QVERIFY2(transport->sendCommand("#SIAT 0*"),
                 qPrintable(at + QString::number(transport->getLastError())));
        QCOMPARE(server->commands(), QStringList({"#SACL*", "#SIAT 0*"}));
    }
};

// The log of the instrument's own calibration is read whole, over USB as over RS232, and its
// window shows each line whole, however the line cuts it (a 16550 hands over 14 bytes at a
// time) and however fast the lines come: right behind the acknowledgement, even in its own
// packet (an FT232R hands over what came within a tick of its timer, and USB reads after a
// pause), or well after the acknowledgement's read.
void TestCalibratoreUsb::calibrationRun_data()
{
    QTest::addColumn<QString>("serialLine"); // empty: USB
    QTest::addColumn<int>("stepMs");
    const struct {
        const char *line;
        const char *name;
    } links[] = {{"", "USB"},
                 {"pty", "RS232"},
                 {"ft232r:16", "RS232 through an FT232R at 16 ms"},
                 {"16550", "RS232 through a 16550"}};
    for (const auto &link : links) {
        for (const int stepMs : {0, 20, 100})
            QTest::newRow(
                qPrintable(QStringLiteral("%1, lines %2 ms apart").arg(link.name).arg(stepMs)))
                << QString(link.line) << stepMs;
    }
    QTest::newRow("USB, lines 600 ms apart") << QString() << 600;
}

void TestCalibratoreUsb::calibrationRun()
{
    QFETCH(QString, serialLine);
    QFETCH(int, stepMs);
    CalibrationRig rig(serialLine, m_sim, m_usb);
    QVERIFY(rig.transport);
    rig.server->withInstrument([&](SimInstrument &qx) {
        qx.aclSteps = 3;
        qx.aclStepMs = stepMs;
    });
    rig.run(false, QString());
}

// Sized byte by byte, the log's closing words end where a read's room ends, or about there: the
// read keeps room for their line end, and the log is read to its last line end, whatever comes
// late.
void TestCalibratoreUsb::calibrationLogAtTheRoom_data()
{
    QTest::addColumn<QString>("serialLine"); // empty: USB
    QTest::addColumn<int>("lateMs");         // the closing words' "\r\n" that much after them
    QTest::newRow("USB") << QString() << 0;
    QTest::newRow("RS232, the line end late") << "pty" << 30;
    QTest::newRow("RS232 through an FT232R at 16 ms, the line end late") << "ft232r:16" << 30;
    QTest::newRow("RS232 through a 16550") << "16550" << 0;
}

void TestCalibratoreUsb::calibrationLogAtTheRoom()
{
    QFETCH(QString, serialLine);
    QFETCH(int, lateMs);
    CalibrationRig rig(serialLine, m_sim, m_usb);
    QVERIFY(rig.transport);
    // The log at once behind its acknowledgement, long enough to fill a further read's
    // 512-byte buffer.
    rig.server->withInstrument([&](SimInstrument &qx) {
        qx.aclSteps = 12;
        qx.aclStepMs = 0;
    });
    const QByteArray words = calibrationEndMarker.toLatin1();
    const int wordsEnd = rig.server->instrument().reply("#SACL*").indexOf(words) + words.size() -
                         int(SimInstrument::ackReply.size());
    // The room ends after the words' "\r", right after the words, inside them, and right after
    // them where the whole buffer would be full.
    const int room = longReplyBufferSize - 1;
    for (int end = room - 3; end <= room; ++end) {
        const int padding = end - wordsEnd;
        QVERIFY(padding >= 0);
        rig.server->withInstrument([&](SimInstrument &qx) { qx.aclPadding = padding; });
        if (lateMs > 0)
            rig.server->setFault("#SACL*", {SimFault::Split, lateMs, 0, 1, words});
        rig.run(true, QStringLiteral("closing words ending at %1: ").arg(end));
        if (QTest::currentTestFailed())
            return;
    }
}

QX_TEST_MAIN_PARALLEL(TestCalibratoreUsb)
#include "test_calibratore_usb.moc"
