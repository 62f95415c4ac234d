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

// The log of the instrument's own calibration is read whole, over USB as over RS232, however
// far apart its lines come within the further read's polls, and its window shows each line
// whole, however the line cuts it (a 16550 hands over 14 bytes at a time).
void TestCalibratoreUsb::calibrationRun_data()
{
    QTest::addColumn<QString>("serialLine"); // empty: USB
    QTest::newRow("USB") << QString();
    QTest::newRow("RS232 through an FT232R at 16 ms") << "ft232r:16";
    QTest::newRow("RS232 through a 16550") << "16550";
}

void TestCalibratoreUsb::calibrationRun()
{
    QFETCH(QString, serialLine);
    std::unique_ptr<SerialLink> link;
    IQx7710Devices *transport = m_usb.get();
    SimServer *server = &m_sim->server();
    if (!serialLine.isEmpty()) {
        m_usb.reset();
        m_sim.reset();
        SimLineSettings line;
        QVERIFY(SimLineSettings::parse(serialLine, &line));
        link = std::make_unique<SerialLink>(line);
        QVERIFY(link->open);
        transport = &link->port;
        server = &link->sim.server();
    }
    // Only the calibration itself goes to the simulator; the rod check and the factor
    // queries are answered at once.
    server->withInstrument([](SimInstrument &qx) {
        qx.aclSteps = 3;
        qx.aclStepMs = 600; // well after the acknowledgement's read
    });
    ScriptedDevice device(transport);
    device.script("#?CAL*", ScriptedDevice::fails(-1006), -1);
    device.script("#?ADC*", ScriptedDevice::replies("ADC TABLE\r\nADC END\r\n"), -1);
    device.script("#?DET*", ScriptedDevice::replies("DET=84.00;dBuV;NORM;F=10.000000MHz\r\n"), -1);
    for (const char *command : {"#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*", "#SICM ON*", "#STGS ON*",
                                "#SITG 1*", "#STGF 1e+07*", "#STGA 20*", "#SMAF 1e+07*", "#STAT 0*",
                                "#SMAT 0*", "#SRBW 7*", "#SMPS OFF*", "#SMHT 10*", "#SITG 0*",
                                "#STGS OFF*", "#SICM OFF*"})
        device.script(command, ScriptedDevice::replies(QString()), -1);
    typiCal = {84.0f, 88.0f, 87.0f, 0};
    saveCalibration(0);
    useUserCal = false;

    ModalAnswerer answerer;
    answerer.setDefaultAnswer(QMessageBox::Ok);
    Calibratore window(&device);
    window.show();
    window.findChild<QPushButton *>("pbCorr")->click();

    QCOMPARE(server->commands(), QStringList("#SACL*"));
    QByteArray expected;
    for (int step = 1; step <= 3; ++step)
        expected += "Calibration step " + QByteArray::number(step) + " of 3 ... done\r\n";
    expected += "Autocalibration Successfully Terminated\r\n";
    QCOMPARE(fileBytes(Calibratore::calibrationLogPath()), expected);
    const QString shown = window.log()->findChild<QTextBrowser *>("tbData")->toPlainText();
    QCOMPARE(shown, "Start autocalibration\n" +
                        QString::fromLatin1(expected).trimmed().replace("\r\n", "\n"));
    // The download after the run finds no calibration here and says so.
    QCOMPARE(device.calls.mid(device.calls.indexOf("#SACL*") + 1), QStringList("#?CAL*"));
    QCOMPARE(answerer.boxes().last().text, notCalibratedText);
}

QX_TEST_MAIN_PARALLEL(TestCalibratoreUsb)
#include "test_calibratore_usb.moc"
