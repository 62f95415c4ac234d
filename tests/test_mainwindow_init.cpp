// The device initialisation: the order of its queries on the wire, what the panel makes of
// the replies, the battery timer across runs, and the steps that end the program.
//
// Replies the simulator's state cannot produce ("OFF" in capitals, a reply without the
// tested markers) and failed queries (four seconds each on the serial link) are scripted;
// everything else goes over the wire to the simulator.

#include "linkconversation.h"
#include "buttonstyle.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "processexit.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "childreport.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QAction>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace
{

const QStringList initQueries = {"#?BAT*", "#?IPS*", "#?IAT*", "#?MOD*", "#?IPA*",
                                 "#?IHP*", "#?IRO*", "#?ICM*", "#?S/N*"};
const QString finalWarning = "The QX7710 do not respond,\n please check your device.\nThe "
                             "QX7710 Utility will be closed.";

// What the panel shows and holds after an initialisation.
struct Panel {
    int band;
    int att;
    bool hiz;
    bool preamp;
    bool hpf;
    bool rf;
};

bool sameImage(const QIcon &icon, const QString &path)
{
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    return !expected.isNull() &&
           icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32) ==
               expected;
}

} // namespace

Q_DECLARE_METATYPE(Panel)

class TestMainWindowInit : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void queryOrder_data();
    void queryOrder();
    void instrumentState_data();
    void instrumentState();
    void repliesInTwoPieces_data();
    void repliesInTwoPieces();
    void replyReading_data();
    void replyReading();
    void preselectorRetries();
    void secondRunRestartsBatteryTimer();
    void failedStep_data();
    void failedStep();

private:
    static void verifyPanel(MainWindowFixture &f, const Panel &expected);
};

void TestMainWindowInit::cleanup()
{
    debugMode = false;
}

// The controls agree with the panel state, and the initialisation changed no enabled state.
void TestMainWindowInit::verifyPanel(MainWindowFixture &f, const Panel &expected)
{
    QCOMPARE(preselectorBand, expected.band);
    QCOMPARE(attenuationDb, expected.att);
    QCOMPARE(hizMode, expected.hiz);
    QCOMPARE(preampOn, expected.preamp);
    QCOMPARE(hpfOn, expected.hpf);
    QCOMPARE(rfOutputOn, expected.rf);

    QVERIFY(
        f.child<QRadioButton>(qPrintable(QString("rbPres_%1").arg(expected.band)))->isChecked());
    QVERIFY(
        f.child<QRadioButton>(qPrintable(QString("rbAtt_%1").arg(expected.att / 10)))->isChecked());

    auto *hiz = f.child<QPushButton>("pbHiZ");
    auto *antenna = f.child<QPushButton>("pbAntenna");
    QCOMPARE(hiz->text(), QString("HiZ"));
    QCOMPARE(antenna->text(), QString("Antenna"));
    QCOMPARE(hiz->styleSheet(), expected.hiz ? buttonOnStyle : buttonOffStyle);
    QCOMPARE(antenna->styleSheet(), expected.hiz ? buttonOffStyle : buttonOnStyle);

    auto *pa = f.child<QPushButton>("pbPA");
    QCOMPARE(pa->text(), expected.preamp ? preampOnText() : QString("OFF"));
    QCOMPARE(pa->styleSheet(), expected.preamp ? buttonOnStyle : buttonOffStyle);
    auto *hpf = f.child<QPushButton>("pbHPF");
    QCOMPARE(hpf->text(), QString(expected.hpf ? "150 kHz" : "9 kHz"));
    QCOMPARE(hpf->styleSheet(), expected.hpf ? buttonOnStyle : buttonOffStyle);
    auto *rf = f.child<QPushButton>("pbOutput");
    QCOMPARE(rf->text(), QString(expected.rf ? "ON" : "OFF"));
    QCOMPARE(rf->styleSheet(), expected.rf ? buttonOnStyle : buttonOffStyle);

    // Even a high-impedance report leaves every control usable.
    for (const char *name : {"rbAtt_2", "rbAtt_3", "pbHPF"})
        QVERIFY2(f.button(name)->isEnabled(), name);
    QVERIFY(f.child<QGroupBox>("gbHPF")->isEnabled());
}

void TestMainWindowInit::queryOrder_data()
{
    QTest::addColumn<bool>("meterOn");
    QTest::addColumn<bool>("meterRefuses");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QStringList>("expected");

    QStringList withMeterOff = initQueries;
    withMeterOff.insert(8, "#SICM OFF*");
    QTest::newRow("meter off") << false << false << false << initQueries;
    QTest::newRow("meter on") << true << false << false << withMeterOff;
    // A meter that stays on is no reason to give up.
    QTest::newRow("meter refuses to stop") << true << true << false << withMeterOff;
    QTest::newRow("debug: one more battery check")
        << false << false << true << (initQueries + QStringList{"#?BAT*"});
}

void TestMainWindowInit::queryOrder()
{
    QFETCH(bool, meterOn);
    QFETCH(bool, meterRefuses);
    QFETCH(bool, debug);
    QFETCH(QStringList, expected);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    debugMode = debug;
    f.server().withInstrument([&](SimInstrument &i) { i.capMeterOn = meterOn; });
    if (meterRefuses) {
        SimFault refuse;
        refuse.kind = SimFault::Refuse;
        f.server().setFault("#SICM OFF*", refuse);
    }

    f.window()->initDevice();

    QVERIFY(deviceOn);
    QCOMPARE(deviceSerialNumber, QString("QX77100042"));
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
    QVERIFY(sameImage(deviceOnIcon, ":/image/Resources/b_exit.png"));
    QVERIFY(sameImage(deviceOffIcon, ":/image/Resources/b_shutdown.png"));
    // The extra check is due 100 ms later, from the event loop; outside debug mode none. Timers
    // fire in the order they are due, so once a marker due later has fired, the check has run.
    bool markerFired = false;
    QTimer::singleShot(200, Qt::PreciseTimer, [&] { markerFired = true; });
    QVERIFY(waitUntil([&] { return markerFired; }, 10000));
    QCOMPARE(f.commands(), expected);
    QCOMPARE(f.answerer().count(), 0);
}

// The instrument's own replies over the wire, its state set in the simulator.
void TestMainWindowInit::instrumentState_data()
{
    QTest::addColumn<int>("simBand");
    QTest::addColumn<int>("simAtt");
    QTest::addColumn<bool>("simOn"); // high impedance, preamplifier, filter and output
    QTest::addColumn<Panel>("expected");

    // "IAT=10": "10" is looked for before the "0" in it.
    QTest::newRow("band 3, 10 dB") << 3 << 10 << false << Panel{3, 10, false, false, false, false};
    QTest::newRow("band off, 30 dB, all on")
        << 0 << 30 << true << Panel{0, 30, true, true, true, true};
    QTest::newRow("band 5, 20 dB") << 5 << 20 << false << Panel{5, 20, false, false, false, false};
}

void TestMainWindowInit::instrumentState()
{
    QFETCH(int, simBand);
    QFETCH(int, simAtt);
    QFETCH(bool, simOn);
    QFETCH(Panel, expected);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    f.server().withInstrument([&](SimInstrument &i) {
        i.preselectorBand = simBand;
        i.attenuationDb = simAtt;
        i.hizMode = i.preampOn = i.hpfOn = i.rfOutputOn = simOn;
    });

    f.window()->initDevice();

    verifyPanel(f, expected);
    // Only queries: showing the state sends nothing back.
    QCOMPARE(f.commands(), initQueries);
}

// Every reply comes in two pieces a moment apart, as a USB-serial adapter or a UART hands a
// reply over: each splits before the length its reader waits for (the battery reply right at
// it, since its value follows). The pieces of one send add up: each reply is read whole, and
// nothing is sent twice or read as the next reply.
// Every reply of the connection in two pieces, 60 ms apart: cut inside its expected length,
// or between the "\r" and the "\n" of its line end, where the quiet gap ends the reply at
// the "\r" and the "\n" that comes after it must not open the next reply.
void TestMainWindowInit::repliesInTwoPieces_data()
{
    QTest::addColumn<bool>("insideLineEnd");
    QTest::newRow("inside the expected length") << false;
    QTest::newRow("inside the line end") << true;
}

void TestMainWindowInit::repliesInTwoPieces()
{
    QFETCH(bool, insideLineEnd);
    MainWindowFixture f(false);
    QVERIFY(f.sim().isValid());
    f.server().withInstrument([](SimInstrument &i) {
        i.preselectorBand = 1;
        i.attenuationDb = 10;
        i.hizMode = i.preampOn = i.hpfOn = i.rfOutputOn = true;
    });
    const QList<QPair<QString, int>> heads = {
        {"#?IDN*", 10}, {"#?BAT*", 5}, {"#?IPS*", 3}, {"#?IAT*", 4}, {"#?MOD*", 4},
        {"#?IPA*", 4},  {"#?IHP*", 4}, {"#?IRO*", 4}, {"#?ICM*", 4}, {"#?S/N*", 7}};
    for (const auto &head : heads) {
        int bytes = head.second;
        if (insideLineEnd) {
            const QByteArray reply = f.server().instrument().reply(head.first.toLatin1());
            bytes = reply.indexOf("\r\n") + 1;
            if (bytes <= 0)
                continue; // the battery's reply ends with "\r" alone
        }
        f.server().setFault(head.first, SimFault{SimFault::Split, 60, bytes, -1});
    }

    f.device()->setPortSettings(f.sim().comPortName() + ",115200,8,N,1");
    QVERIFY(f.device()->openDevice());
    QVERIFY(f.device()->getIdentity(deviceIdentity));
    QVERIFY(deviceIdentity.startsWith("IDN=QX7710-FW - 1.07 12/03/24\r"));
    deviceConnected = true;
    f.server().clearLog();

    f.window()->initDevice();

    QCOMPARE(batteryVoltage, 8.2f);
    verifyPanel(f, Panel{1, 10, true, true, true, true});
    QCOMPARE(deviceSerialNumber, QString("QX77100042"));
    QCOMPARE(f.commands(), initQueries);
}

// One scripted reply; everything else as the simulator's default instrument answers (band
// off, 0 dB, antenna, all off). Before the run the panel shows band 4 and 20 dB, so that a
// reply without a known marker can be seen to change nothing.
void TestMainWindowInit::replyReading_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<Panel>("expected");

    const Panel plain{0, 0, false, false, false, false};
    auto with = [&](std::function<void(Panel &)> change) {
        Panel p = plain;
        change(p);
        return p;
    };

    QTest::newRow("band: 3 before 1") << "#?IPS*"
                                      << "13" << with([](Panel &p) { p.band = 3; });
    QTest::newRow("band: 0 only") << "#?IPS*"
                                  << "IPS=0" << plain;
    QTest::newRow("band: no digit") << "#?IPS*"
                                    << "IPS=?" << with([](Panel &p) { p.band = 4; });
    QTest::newRow("band: first found wins") << "#?IPS*"
                                            << "21054" << with([](Panel &p) { p.band = 5; });
    QTest::newRow("att: 0") << "#?IAT*"
                            << "IAT=0 " << plain;
    QTest::newRow("att: no marker") << "#?IAT*"
                                    << "IAT=5 " << with([](Panel &p) { p.att = 20; });
    QTest::newRow("att: 30 before 20") << "#?IAT*"
                                       << "2030" << with([](Panel &p) { p.att = 30; });
    QTest::newRow("mode: H anywhere") << "#?MOD*"
                                      << "xxHxxxx" << with([](Panel &p) { p.hiz = true; });
    QTest::newRow("mode: lower-case h") << "#?MOD*"
                                        << "MOD=hiz" << plain;
    QTest::newRow("preamp: OFF is on") << "#?IPA*"
                                       << "IPA=OFF" << with([](Panel &p) { p.preamp = true; });
    QTest::newRow("preamp: On") << "#?IPA*"
                                << "IPA=On " << with([](Panel &p) { p.preamp = true; });
    QTest::newRow("filter: OFF is on") << "#?IHP*"
                                       << "IHP=OFF" << with([](Panel &p) { p.hpf = true; });
    QTest::newRow("filter: Off") << "#?IHP*"
                                 << "IHP=Off" << plain;
    QTest::newRow("output: OFF is on") << "#?IRO*"
                                       << "IRO=OFF" << with([](Panel &p) { p.rf = true; });
    QTest::newRow("output: empty is on") << "#?IRO*"
                                         << "       " << with([](Panel &p) { p.rf = true; });
}

void TestMainWindowInit::replyReading()
{
    QFETCH(QString, query);
    QFETCH(QString, reply);
    QFETCH(Panel, expected);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script(query, ScriptedDevice::replies(reply));
    preselectorBand = 4;
    attenuationDb = 20;
    f.button("rbPres_4")->setChecked(true);
    f.button("rbAtt_2")->setChecked(true);

    f.window()->initDevice();

    verifyPanel(f, expected);
    QVERIFY(deviceOn);
}

void TestMainWindowInit::preselectorRetries()
{
    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    f.server().withInstrument([](SimInstrument &i) { i.preselectorBand = 2; });
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?IPS*", ScriptedDevice::fails(), 3);

    f.window()->initDevice();

    QCOMPARE(device.calls.count("#?IPS*"), 4);
    QCOMPARE(device.lengths.mid(1, 4), (QList<int>{5, 5, 5, 5}));
    QCOMPARE(f.commands(), initQueries); // the fourth attempt reached the instrument
    QCOMPARE(preselectorBand, 2);
    QVERIFY(deviceOn);
    QCOMPARE(f.answerer().count(), 0);
}

void TestMainWindowInit::secondRunRestartsBatteryTimer()
{
    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    f.window()->initDevice();
    QCOMPARE(batteryTimers(f.window()).size(), 1);
    QTimer *timer = batteryTimers(f.window()).first();
    QVERIFY(timer->isActive());

    // As after a switch-off: the timer stopped, the instrument marked off.
    f.window()->on_setBatteryCheckEnabled(false);
    deviceOn = false;
    QVERIFY(!timer->isActive());
    f.server().clearLog();

    f.window()->initDevice();

    QCOMPARE(batteryTimers(f.window()), QList<QTimer *>{timer});
    QVERIFY(timer->isActive());
    QCOMPARE(f.commands(), initQueries);
    QVERIFY(deviceOn);
}

// Each row runs in a child: a failed step ends the program.
void TestMainWindowInit::failedStep_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("stepText"); // shown first in debug mode only

    QTest::newRow("preselector, four failures") << false << "Init Q_PRESEL query error.";
    QTest::newRow("preselector, four failures, debug") << true << "Init Q_PRESEL query error.";
    QTest::newRow("attenuator, debug") << true << "Init Q_ATTXX query error.";
    QTest::newRow("mode, debug") << true << "Init Q_MODE query error.";
    QTest::newRow("preamplifier, debug") << true << "Init Q_PREAMPL query error.";
    QTest::newRow("filter, debug") << true << "Init Q_HPF query error.";
    QTest::newRow("output, debug") << true << "Init Q_RF query error.";
    QTest::newRow("meter, debug") << true << "Init Q_CAP_MET query error.";
    QTest::newRow("serial number on the wire") << false << "Init S/N query error.";
    QTest::newRow("serial number on the wire, debug") << true << "Init S/N query error.";
}

void TestMainWindowInit::failedStep()
{
    QFETCH(bool, debug);
    QFETCH(QString, stepText);
    const QString tag = QTest::currentDataTag();

    const QString child = childScenario();
    if (!child.isEmpty()) {
        if (child != tag)
            QSKIP("another row");
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        MainWindowFixture f;
        debugMode = debug;
        ScriptedDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        if (tag.startsWith("preselector")) {
            // A fifth attempt would be answered and the run would complete.
            device.script("#?IPS*", ScriptedDevice::fails(), 4);
        } else if (tag.startsWith("serial number")) {
            SimFault silent;
            silent.kind = SimFault::Silent;
            f.server().setFault("#?S/N*", silent);
        } else {
            const QString query = initQueries.at(tag.startsWith("attenuator")     ? 2
                                                 : tag.startsWith("mode")         ? 3
                                                 : tag.startsWith("preamplifier") ? 4
                                                 : tag.startsWith("filter")       ? 5
                                                 : tag.startsWith("output")       ? 6
                                                                                  : 7);
            device.script(query, ScriptedDevice::fails());
        }
        f.window()->initDevice();
        printMarker("RETURNED");
        endProcess(99);
    }

    const ChildResult result = runChild("failedStep:" + tag, tag);
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    const QList<PrintedBox> boxes = printedBoxes(result.output);
    QStringList texts;
    for (const PrintedBox &box : boxes) {
        QCOMPARE(box.icon, int(QMessageBox::Warning));
        QCOMPARE(box.title, QString("QX7710Utility"));
        texts << box.text;
    }
    const QStringList expected =
        debug ? QStringList{stepText, finalWarning} : QStringList{finalWarning};
    QCOMPARE(texts, expected);
}

QX_TEST_MAIN_PARALLEL(TestMainWindowInit)
#include "test_mainwindow_init.moc"
