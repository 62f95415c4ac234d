// Events that arrive in the middle of a blocking run: a second click, a timer tick, a close.
// The runs let pending events through (between their exchanges and inside their question
// boxes); whatever comes in there must not start a second conversation with the instrument.
//
// One table. Each row runs the program in a child process against the simulator, injects
// its event at a point inside a run (once the wire shows the row's trigger, at the next pass
// of the event loop), and ends the program the way an operator would. The child reports
// what went over the wire during the run and after it, the boxes it showed, the calibration
// log and whether the orderly close saved the settings; the parent checks them and the exit
// status.

#include "calibration.h"
#include "acldialog.h"
#include "calibratore.h"
#include "capmeterdialog.h"
#include "childreport.h"
#include "factortablecheck.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "mainwindowfixture.h"
#include "modalanswerer.h"
#include "processexit.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "test_startwindow_session.h"
#include "testenv.h"
#include "tgdialog.h"
#include "usbqx7710.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTextBrowser>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>

// A routine handed a device kept past its conversation, called from an event delivered while
// another run yields. Outside the anonymous namespace: the checked build's abort names it.
bool bystanderAsksTemperature(IQx7710Devices *device)
{
    QString reply;
    return device->query("#?TMP*", reply, 8);
}

// An entry point that talks to the device the window holds without beginning a conversation.
bool entryPointAsksTemperature(MainWindow *window)
{
    QString reply;
    return window->device->query("#?TMP*", reply, 8);
}

// A question a run asks without the link's yield: its event loop would hand whatever comes in
// to the run's own level. Outside the anonymous namespace: the checked build's abort names it.
int runAsksWithoutYielding(QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, "QX7710Utility", "Go on?",
                    QMessageBox::Yes | QMessageBox::No, parent);
    return box.exec();
}

namespace
{

const QStringList initQueries = initialisationQueries();
// The identity, the serial number the main window shows, then the initialisation.
const QStringList connectionCommands = QStringList{"#?IDN*", "#?S/N*"} + initQueries;

const QStringList meterOpening = {"#SICM ON*", "#SIRO OFF*", "#STGS ON*", "#SITG 1*",
                                  "#STGF 1e+07*", "#STGA 20*", "#SMAF 1e+07*", "#STAT 0*",
                                  "#SMAT 0*", "#SRBW 7*", "#SMPS OFF*", "#SMHT 10*", "#?DET*"};
const QStringList meterSwitchOff = {"#SSTP*", "#SITG 0*", "#STGS OFF*", "#SICM OFF*"};

// The first words of the boxes the rows expect.
const QString switchOffQuestion = "The QX7710 will be switched off, are you sure?";
const QString turnOffQuestion = "The QX7710 will be turn off, are you sure?";
const QString switchOnQuestion = "The QX7710 do not respond.\n Would you like";
const QString initialisationGivesUp = "The QX7710 do not respond,\n please check";
const QString generatorCloseQuestion = "Closing this window the generator";
const QString fatalWarning = "Error number -10";
const QString notCalibrated = "The QX7710 in not calibrated.";
const QString rodMustBeRemoved = "The Rod must be removed";
const QString calibrationCloseQuestion = "You are closing the calibration function";
const QString calibrateMeterQuestion = "Would you like to calibrate the CapMeter?";

// What the main window's status bar says when an operator's action finds the link busy.
const QString linkBusyStatus = "QX7710 busy: try again when the running operation has ended.";

// The instrument's calibration log: its lines further apart than the USB transport's polls
// of the log (500 ms), so that a read takes one line, as a rule, and an event injected after
// a line lands before the next one. Whenever a line comes, even with the acknowledgement, it
// is read: the pace decides only where the events land.
constexpr int calibrationSteps = 5;
constexpr int calibrationStepMs = 600;
// A log column's value for "the lines of the read in hand".
constexpr int inHand = -1;

QByteArray expectedCalibrationLog(int steps)
{
    QByteArray log;
    for (int step = 1; step <= steps; ++step)
        log += "Calibration step " + QByteArray::number(step) + " of " + QByteArray::number(steps) +
               " ... done\r\n";
    return log + "Autocalibration Successfully Terminated\r\n";
}

// --- the child's side --------------------------------------------------------------------------

void printList(const char *tag, const QStringList &items)
{
    for (const QString &item : items)
        std::printf("%s %s\n", tag, item.toUtf8().constData());
    std::fflush(stdout);
}

// Fires the action once, at the first pass of the event loop after the log shows the
// trigger (at the very first pass for an empty trigger).
class Injector : public QObject
{
public:
    Injector(std::function<QStringList()> log, const QString &trigger,
             std::function<void()> action)
        : m_log(std::move(log)), m_trigger(trigger), m_action(std::move(action))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_trigger.isEmpty() && !m_log().contains(m_trigger))
                return;
            m_timer.stop();
            m_fired = true;
            m_action();
        });
        m_timer.start(0);
    }
    bool fired() const { return m_fired; }

private:
    std::function<QStringList()> m_log;
    QString m_trigger;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_fired = false;
};

// Reports the run's commands once a fatal box has been up for a while (long enough for any
// timer left running to fire). The answerer holds the box until the report is out, then
// presses its button and the program ends there: however late the loop comes round, the box
// is never answered before the report.
constexpr int fatalBoxReportMs = 400;
class FatalBoxReporter : public QObject
{
public:
    FatalBoxReporter(std::function<QStringList()> log, ModalAnswerer &answerer)
        : m_log(std::move(log))
    {
        answerer.setAnswerDelay(std::numeric_limits<int>::max());
        connect(&m_timer, &QTimer::timeout, this, [this, &answerer] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            if (!m_seen.isValid()) {
                m_seen.start();
                return;
            }
            if (m_seen.elapsed() < fatalBoxReportMs)
                return;
            m_timer.stop();
            printList("RUN", m_log());
            answerer.setAnswerDelay(0);
        });
        m_timer.start(10);
    }

private:
    std::function<QStringList()> m_log;
    QTimer m_timer;
    QElapsedTimer m_seen;
};

// A refused action must tell the operator at once.
void expectToldBusy(MainWindow *window)
{
    if (window->statusBar()->currentMessage() != linkBusyStatus)
        printMarker("NOT TOLD");
}

// Waits for what the panel must show once the run has ended; marks the row broken if it
// never does.
void expectShown(const std::function<bool()> &shown, const char *marker)
{
    if (!waitUntil(shown, 10000))
        printMarker(marker);
}

QTimer *theBatteryTimer(MainWindow *window)
{
    const QList<QTimer *> timers = batteryTimers(window);
    return timers.isEmpty() ? nullptr : timers.first();
}

// Runs f inside the application's event loop, as main() would, and gives what the loop
// returns: 0 after the orderly close, 99 when nothing ended it.
int runProgram(const std::function<void()> &f)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    return StartSession::runEventLoop(f, 60000);
}

// What every row reports at its end: the commands after the run, and whether the orderly
// close wrote the application settings (only the close writes "geometry").
void reportEnd(const QStringList &after, int loopResult)
{
    printList("AFTER", after);
    QSettings settings("QX7710Utility", QSettings::IniFormat);
    if (settings.contains("geometry"))
        std::printf("SAVED\n");
    std::fflush(stdout);
    endProcess(loopResult);
}

// The start window's connection over USB: the event goes into the attempt.
void connectionScenario(const QString &scenario)
{
    StartSession session(false);
    session.answerer.setDefaultAnswer(QMessageBox::Yes);
    SimServer &sim = session.server();
    const auto wire = [&] { return sim.commands(); };
    std::unique_ptr<Injector> injector;
    QStringList run;

    const int result = runProgram([&] {
        QAbstractButton *go = session.button("pbGo");
        if (scenario == "double click on Connect") {
            injector = std::make_unique<Injector>(wire, QString(), [&] {
                QTest::mouseClick(go, Qt::LeftButton);
            });
        } else if (scenario == "Connect again during the initialisation") {
            injector = std::make_unique<Injector>(wire, "#?IPS*", [&] {
                QTest::mouseClick(go, Qt::LeftButton);
            });
        } else {
            injector = std::make_unique<Injector>(wire, "#?IPS*", [&] {
                shownMainWindow()->close();
            });
        }
        QTest::mouseClick(go, Qt::LeftButton);
        run = sim.commands();
        printList("RUN", run);
        if (!injector->fired())
            printMarker("NOT FIRED");

        MainWindow *window = shownMainWindow();
        if (scenario == "main window closed during the initialisation" || !window)
            return; // the close that waited for the run ends the program
        if (topLevelWindows<MainWindow>().size() != 1)
            printMarker("SECOND MAIN WINDOW");
        window->findChild<QAbstractButton *>("pbPA")->click();
        window->close();
    });
    reportEnd(sim.commands().mid(run.size()), result);
}

// What the wire saw, printed as the program aborts.
std::function<void()> beforeAbort;
QtMessageHandler previousHandler = nullptr;
void reportBeforeAbort(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg && beforeAbort)
        beforeAbort();
    previousHandler(type, context, message);
}

// The generator is on, driving the output through 50 Ohm.
void generatorDrivesOutput(SimServer &sim)
{
    sim.withInstrument([](SimInstrument &qx) {
        qx.tgOn = true;
        qx.tgMode = 1;
        qx.tgStateWord = "TGout";
    });
}

// A main window on the serial link, switched on.
void mainWindowScenario(const QString &scenario)
{
    MainWindowFixture f;
    f.answerer().setDefaultAnswer(QMessageBox::Yes);
    deviceOn = true;
    MainWindow *window = f.window();
    window->show();
    SimServer &sim = f.server();
    const auto wire = [&] { return sim.commands(); };
    std::unique_ptr<Injector> injector;
    std::unique_ptr<FatalBoxReporter> reporter;
    std::unique_ptr<ScriptedDevice> silentAttenuator; // or a silent wake-up
    QStringList run;

    const int result = runProgram([&] {
        if (scenario == "main window closed during a battery check") {
            injector = std::make_unique<Injector>(wire, QString(), [&] { window->close(); });
            QMetaObject::invokeMethod(window, "batteryTick");
            run = sim.commands();
            return;
        }
        if (scenario == "device call from an event inside a battery check" ||
            scenario == "box opened without the yield inside a run") {
            IQx7710Devices *kept = nullptr;
            {
                LinkConversation talk(window->device);
                kept = talk.device();
            }
            beforeAbort = [&] { printList("RUN", sim.commands()); };
            previousHandler = qInstallMessageHandler(reportBeforeAbort);
            // Fires at the run's first pass of the event loop: inside the check's event
            // processing, before its query; at the box's first pass, which the checked build
            // stops before delivering anything.
            injector = std::make_unique<Injector>(wire, QString(), [&] {
                if (!bystanderAsksTemperature(kept))
                    std::printf("REFUSED %d\n", kept->getLastError());
            });
            if (scenario.startsWith("box")) {
                LinkConversation talk(window->device);
                runAsksWithoutYielding(window);
            } else {
                QMetaObject::invokeMethod(window, "batteryTick");
            }
            run = sim.commands();
            window->close();
            return;
        }
        if (scenario == "device call from an entry point without a conversation") {
            beforeAbort = [&] { printList("RUN", sim.commands()); };
            previousHandler = qInstallMessageHandler(reportBeforeAbort);
            if (!entryPointAsksTemperature(window))
                std::printf("REFUSED %d\n", window->device->getLastError());
            run = sim.commands();
            window->close();
            return;
        }
        if (scenario == "battery tick while the fatal box is up") {
            window->initDevice();
            reporter = std::make_unique<FatalBoxReporter>(wire, f.answerer());
            sim.setFault("#SIPA ON*", {SimFault::Refuse, 0, 0, -1});
            theBatteryTimer(window)->setInterval(0); // ticks at every pass of the loop
            f.button("pbPA")->click();
            return;
        }
        if (scenario == "battery tick while the initialisation gives up") {
            reporter = std::make_unique<FatalBoxReporter>(wire, f.answerer());
            // The attenuator query fails at once, without going out.
            silentAttenuator = std::make_unique<ScriptedDevice>(f.device());
            silentAttenuator->script("#?IAT*", ScriptedDevice::fails(), -1);
            window->device = LinkConversation::guard(silentAttenuator.get());
            injector = std::make_unique<Injector>(wire, "#?BAT*", [&] {
                theBatteryTimer(window)->setInterval(0);
            });
            window->initDevice();
            return;
        }
        if (scenario.startsWith("generator closed")) {
            // The instrument refuses the level of the calibration path: the window closes
            // itself inside the run, and the operator's close waits for the run's end.
            if (scenario.endsWith("refused"))
                sim.setFault("#STGA", {SimFault::Refuse, 0, 0, -1});
            f.action("actionTracking_generator")->trigger();
            TGDialog *generator = topLevelWindows<TGDialog>().value(0);
            const bool adapter = scenario.contains("Adapter");
            injector = std::make_unique<Injector>(wire, adapter ? "#SITG 2*" : "#SITG 1*", [=] {
                generator->findChild<QPushButton *>("pbClose")->click();
            });
            generator->findChild<QAbstractButton *>(adapter ? "rbTG_1" : "rbTG_0")->click();
            run = sim.commands();
            // The close that waited for the run comes next, then the operator closes the
            // main window.
            QTimer::singleShot(0, window, [=] { window->close(); });
            return;
        }
        if (scenario == "attenuator and preselector clicked during the wake-up") {
            // The 10 dB click wakes the instrument; the 20 dB and band clicks in its pause are
            // refused, and the panel must end up showing what the instrument has.
            deviceOn = false;
            injector = std::make_unique<Injector>(wire, "<WAKEUP>", [&] {
                f.button("rbAtt_2")->click();
                f.button("rbPres_3")->click();
                expectToldBusy(window);
            });
            f.button("rbAtt_1")->click();
            run = sim.commands();
            expectShown([&] { return f.button("rbAtt_1")->isChecked() && f.button("rbPres_0")->isChecked(); },
                        "SELECTION NOT RESTORED");
            window->close();
            return;
        }
        if (scenario == "generator entries and clicks during a battery check") {
            f.action("actionTracking_generator")->trigger();
            TGDialog *generator = topLevelWindows<TGDialog>().value(0);
            auto *frequency = generator->findChild<QLineEdit *>("leTGFreq");
            auto *level = generator->findChild<QLineEdit *>("leTGAtt");
            // Each refusal, whatever it was, must not drop what an earlier one puts back.
            injector = std::make_unique<Injector>(wire, "#?BAT*", [&] {
                frequency->setText("12.5");
                QTest::keyClick(frequency, Qt::Key_Return);
                level->setText("70");
                QTest::keyClick(level, Qt::Key_Return);
                generator->findChild<QAbstractButton *>("rbTG_1")->click();
                generator->findChild<QAbstractButton *>("pbTG")->click();
                expectToldBusy(window);
            });
            QMetaObject::invokeMethod(window, "batteryTick");
            run = sim.commands();
            // The generator's own values: 10 MHz, 75 dBuV, off with no load.
            expectShown([&] { return frequency->text() == "10.000000" && level->text() == "75.0" &&
                                     generator->findChild<QAbstractButton *>("rbTG_2")->isChecked(); },
                        "GENERATOR NOT RESTORED");
            window->close();
            return;
        }
        if (scenario == "meter open across Switch off and on") {
            typiCal = {84.0f, 88.0f, 87.0f, 0};
            saveCalibration(0);
            f.action("actionCap_meter")->trigger();
            CapMeterDialog *meter = topLevelWindows<CapMeterDialog>().value(0);
            QTimer *readings = meter->findChild<QTimer *>("det_timer");
            readings->setInterval(60000); // none before the switch-off
            f.action("actionSwitch_off")->trigger();
            // A reading at every pass of the loop, if the readings still run.
            readings->setInterval(10);
            const int off = sim.commands().size();
            if (waitUntil([&] { return sim.commands().mid(off).contains("#?DET*"); }, 1500))
                printMarker("SWITCHED-OFF INSTRUMENT QUERIED");
            // Switched on again: the meter is set up anew with its first reading, then the row
            // ends.
            const int on = sim.commands().size();
            QObject::connect(readings, &QTimer::timeout, meter, [&, readings, on] {
                if (sim.commands().mid(on).contains("#?DET*"))
                    readings->stop();
            });
            f.action("actionSwitch_off")->trigger();
            expectShown([&] { return sim.commands().mid(on).contains("#?DET*"); },
                        "READINGS NOT RESUMED");
            readings->stop();
            run = sim.commands();
            window->close();
            return;
        }
        if (scenario.contains("after Switch off with the generator driving the output")) {
            // The click wakes the instrument; the generator window reads itself again and
            // restricts the panel before the click's own command goes out.
            generatorDrivesOutput(sim);
            f.action("actionTracking_generator")->trigger();
            TGDialog *generator = topLevelWindows<TGDialog>().value(0);
            f.action("actionSwitch_off")->trigger();
            if (scenario.endsWith("waking with it off")) {
                sim.withInstrument([](SimInstrument &qx) {
                    qx.tgOn = false;
                    qx.tgMode = 0;
                    qx.tgStateWord = "Off";
                });
            }
            // Pressed while it shows ON: the operator wants the generator off.
            const char *clicked = scenario.startsWith("generator button") ? "pbTG"
                                  : scenario.startsWith("attenuator")     ? "rbAtt_0"
                                                                          : "rbPres_3";
            const bool generatorButton = QByteArray(clicked) == "pbTG";
            QAbstractButton *button = generatorButton
                                          ? generator->findChild<QPushButton *>(clicked)
                                          : f.button(clicked);
            button->click();
            run = sim.commands();
            if (!generator->isVisible())
                printMarker("GENERATOR CLOSED");
            if (!generatorButton && !button->isChecked())
                printMarker("CLICKED SELECTION NOT SHOWN");
            if (generatorButton && button->text() != "OFF")
                printMarker("BUTTON NOT OFF");
            window->close();
            return;
        }
        if (scenario.contains("closed after Switch off")) {
            // The instrument sleeps: the tool's close has nothing to switch off in it.
            typiCal = {84.0f, 88.0f, 87.0f, 0};
            saveCalibration(0);
            const bool meterTool = scenario.contains("meter");
            const bool calibrationTool = scenario.contains("calibration");
            if (!meterTool && !calibrationTool)
                generatorDrivesOutput(sim);
            f.action(meterTool         ? "actionCap_meter"
                     : calibrationTool ? "actionCalibratore"
                                       : "actionTracking_generator")
                ->trigger();
            QWidget *tool = meterTool ? static_cast<QWidget *>(topLevelWindows<CapMeterDialog>().value(0))
                            : calibrationTool
                                ? static_cast<QWidget *>(topLevelWindows<Calibratore>().value(0))
                                : topLevelWindows<TGDialog>().value(0);
            if (meterTool)
                tool->findChild<QTimer *>("det_timer")->setInterval(60000);
            f.action("actionSwitch_off")->trigger();
            if (scenario.startsWith("main window")) {
                run = sim.commands();
                window->close();
                return;
            }
            tool->findChild<QPushButton *>("pbClose")->click();
            run = sim.commands();
            if (tool->isVisible())
                printMarker("TOOL LEFT OPEN");
            window->close();
            return;
        }
        if (scenario == "F.O. link when the wake-up fails") {
            deviceOn = false;
            silentAttenuator = std::make_unique<ScriptedDevice>(f.device());
            silentAttenuator->script("<WAKEUP>", ScriptedDevice::fails(), -1);
            window->device = LinkConversation::guard(silentAttenuator.get());
            f.action("actionFO_link_to_6285R")->trigger();
            if (f.action("actionFO_link_to_6285R")->isChecked())
                printMarker("CHECK MARK LEFT ON");
            window->close();
            return;
        }
        if (scenario == "a skipped battery tick is taken again") {
            typiCal = {84.0f, 88.0f, 87.0f, 0};
            saveCalibration(0);
            window->initDevice();
            QTimer *battery = theBatteryTimer(window);
            battery->setInterval(0); // a tick at every pass, inside the meter's opening too
            f.action("actionCap_meter")->trigger();
            run = sim.commands();
            if (CapMeterDialog *meter = topLevelWindows<CapMeterDialog>().value(0))
                meter->findChild<QTimer *>("det_timer")->stop();
            // The first tick after the run must go out; then the usual pace again.
            QObject::connect(battery, &QTimer::timeout, window, [battery] {
                if (battery->interval() == 0)
                    battery->setInterval(30000);
            });
            if (!waitUntil([&] { return sim.commands().size() > run.size(); }, 5000))
                printMarker("NOT TAKEN");
            window->close();
            return;
        }
        // The information boxes after "Switch off".
        f.action("actionSwitch_off")->trigger();
        const char *entry = scenario.startsWith("Temperature") ? "actionTemperature"
                            : scenario.startsWith("Version")   ? "actionVersion"
                                                               : "actionDiagnostic";
        f.action(entry)->trigger();
        run = sim.commands();
        window->close();
    });
    if (run.isEmpty())
        run = sim.commands();
    printList("RUN", run);
    reportEnd(sim.commands().mid(run.size()), result);
}

// The automatic calibration over USB, the only link that streams the instrument's log. The
// set-up commands of the meter and of the rod check are answered at once; "#SACL*" and its
// log go to the simulator.
void calibrationScenario(const QString &scenario)
{
    SimFixture sim;
    sim.server().withInstrument([](SimInstrument &qx) {
        qx.aclSteps = calibrationSteps;
        qx.aclStepMs = calibrationStepMs;
    });
    USBQx7710 usb;
    if (!usb.openDevice())
        printMarker("NO LINK");
    ScriptedDevice device(&usb);
    device.script("#?CAL*", ScriptedDevice::fails(-1006), -1);
    device.script("#?ADC*", ScriptedDevice::replies("ADC TABLE\r\nADC END\r\n"), -1);
    device.script("#?DET*", ScriptedDevice::replies("DET=84.00;dBuV;NORM;F=10.000000MHz\r\n"), -1);
    for (const QString &command : meterOpening + meterSwitchOff + QStringList{"#SIPA OFF*", "#SIHP OFF*"}) {
        if (command != "#?DET*")
            device.script(command, ScriptedDevice::replies(QString()), -1);
    }
    QFile::remove(Calibratore::calibrationLogPath());
    resetProgramState();
    typiCal = {84.0f, 88.0f, 87.0f, 0};
    saveCalibration(0);
    userCal = typiCal;
    saveCalibration(1);
    useUserCal = false;
    deviceOn = true;
    deviceConnected = true;
    ModalAnswerer answerer;
    answerer.setDefaultAnswer(QMessageBox::Yes);
    auto *window = new MainWindow();
    window->device = LinkConversation::guard(&device);
    window->show();
    std::unique_ptr<Injector> injector;
    QStringList run;
    int runEnd = 0;

    const int result = runProgram([&] {
        const bool calibratingMeter = scenario == "meter calibration step during the calibration";
        if (scenario == "meter reading during the calibration" || calibratingMeter)
            window->findChild<QAction *>("actionCap_meter")->trigger();
        CapMeterDialog *meter = topLevelWindows<CapMeterDialog>().value(0);
        QAbstractButton *openStep = meter ? meter->findChild<QAbstractButton *>("ckbOpen") : nullptr;
        if (calibratingMeter) {
            // The meter in its user calibration mode, ready for its three steps.
            meter->findChild<QAbstractButton *>("rbUserCal")->click();
            meter->findChild<QAbstractButton *>("ckbCal")->click();
        }
        window->findChild<QAction *>("actionCalibratore")->trigger();
        Calibratore *calibration = topLevelWindows<Calibratore>().value(0);
        auto *start = calibration->findChild<QPushButton *>("pbCorr");
        auto *preamp = window->findChild<QAbstractButton *>("pbPA");

        // The window's own close is injected once the first line of the log has come, or
        // once the rod check has begun.
        const bool closing = scenario.startsWith("calibration window closed");
        const bool closingEarly = scenario == "calibration window closed during the rod check";
        const auto progress = [&] {
            QStringList seen = device.calls;
            if (calibration->log()->findChild<QTextBrowser *>("tbData")->toPlainText().contains(
                    "step 1 "))
                seen << "<LOG LINE>";
            return seen;
        };
        const QString trigger = closingEarly                ? "#SICM ON*"
                                : closing || calibratingMeter ? "<LOG LINE>"
                                                              : "#SACL*";
        injector = std::make_unique<Injector>(progress, trigger, [&] {
            if (closing) {
                calibration->close();
            } else if (scenario == "meter reading during the calibration") {
                QMetaObject::invokeMethod(meter, "on_det_timer_timeout");
            } else if (calibratingMeter) {
                openStep->click();
                expectToldBusy(window);
            } else if (scenario == "Preamplifier during the calibration") {
                if (preamp->isEnabled())
                    printMarker("CONTROL ENABLED");
                QMetaObject::invokeMethod(window, "on_pbPA_clicked");
            } else {
                if (start->isEnabled())
                    printMarker("CONTROL ENABLED");
                QMetaObject::invokeMethod(calibration, "on_pbCorr_clicked");
            }
        });
        start->click();
        runEnd = device.calls.size();
        const int from = device.calls.indexOf("#SACL*");
        run = from < 0 ? QStringList() : device.calls.mid(from);
        std::printf("LOG %s\n", fileBytes(Calibratore::calibrationLogPath()).toPercentEncoding().constData());
        // The meter keeps the front end out of use while it is open.
        if (!start->isEnabled() || (!meter && !preamp->isEnabled()))
            printMarker("CONTROL LEFT DISABLED");
        // A refused step is not taken: its tick goes back.
        if (calibratingMeter && openStep->isChecked())
            printMarker("STEP TICK LEFT");
        if (meter)
            meter->findChild<QTimer *>("det_timer")->stop();
        // After whatever waited for the run's end.
        QTimer::singleShot(0, window, [=] { window->close(); });
    });
    printList("RUN", run);
    reportEnd(device.calls.mid(runEnd), result);
}

// --- the parent's side -------------------------------------------------------------------------

QStringList printedList(const QByteArray &output, const char *tag)
{
    QStringList items;
    const QByteArray prefix = QByteArray(tag) + ' ';
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith(prefix))
            items << QString::fromUtf8(line.mid(prefix.size()));
    }
    return items;
}

QByteArray printedLog(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("LOG "))
            return QByteArray::fromPercentEncoding(line.mid(4));
    }
    return QByteArray();
}

} // namespace

class TestInterleavings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void interleaving_data();
    void interleaving();

private:
    // The rows spend their time waiting on the instrument, not computing: their children
    // run side by side, and each row then checks what its own child did. A row's child is
    // under way before the row's function runs, so the child sets up all it needs itself.
    ChildBatch m_children{2 * QThread::idealThreadCount(), 120000};
};

void TestInterleavings::initTestCase()
{
    // All rows start at once, unless rows are named on the command line: those start when
    // their turn comes.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const bool rowsNamed = std::any_of(arguments.begin(), arguments.end(), [](const QString &a) {
        return a.startsWith("interleaving");
    });
    if (childScenario().isEmpty() && !rowsNamed) {
        for (const QString &tag : dataTags("interleaving"))
            m_children.add("interleaving:" + tag, tag);
    }
}

void TestInterleavings::interleaving_data()
{
    QTest::addColumn<QString>("family");  // which program the child runs
    QTest::addColumn<QStringList>("run"); // the commands of the run the event fell into
    // (for the calibration: from "#SACL*" to the end of the run)
    QTest::addColumn<QStringList>("after");  // what went out after it, to the program's end
    QTest::addColumn<QStringList>("boxes");  // the first words of each box shown, in order
    QTest::addColumn<int>("exitStatus");     // 0: the orderly close; 6: the fatal path
    // The calibration log holds its first lines (0: no log; inHand: those of the read in hand,
    // at least the first and not the closing one: a busy machine may read two at once)
    QTest::addColumn<int>("logLines");

    const QStringList closeOnly = {switchOffQuestion};
    const int wholeLog = calibrationSteps + 1;
    QTest::newRow("double click on Connect")
        << "connection" << connectionCommands << QStringList{"#SIPA ON*", "#SOFF*"}
        << closeOnly << 0 << 0;
    QTest::newRow("Connect again during the initialisation")
        << "connection" << connectionCommands << QStringList{"#SIPA ON*", "#SOFF*"}
        << closeOnly << 0 << 0;
    QTest::newRow("main window closed during the initialisation")
        << "connection" << connectionCommands << QStringList{"#SOFF*"} << closeOnly << 0
        << 0;
    QTest::newRow("main window closed during a battery check")
        << "main" << QStringList{"#?BAT*"} << QStringList{"#SOFF*"} << closeOnly << 0 << 0;
    QTest::newRow("generator closed while 50 Ohm is sent")
        << "main"
        << QStringList{"#?TGF*", "#?TGA*", "#?ITG*", "#SITG 1*", "#SIAT 10*", "#SIPS 0*",
                       "#SIRO ON*"}
        << QStringList{"#STGS Off*", "#SITG 0*", "#SMODA*", "#SOFF*"}
        << QStringList{generatorCloseQuestion, switchOffQuestion} << 0 << 0;
    QTest::newRow("generator closed while Adapter is sent")
        << "main" << QStringList{"#?TGF*", "#?TGA*", "#?ITG*", "#SITG 2*", "#STGA 0*"}
        << QStringList{"#STGS Off*", "#SITG 0*", "#SMODA*", "#SOFF*"}
        << QStringList{generatorCloseQuestion, switchOffQuestion} << 0 << 0;
    // The refusal closes the window inside the run; the operator's close that waited must
    // not close it a second time.
    QTest::newRow("generator closed while Adapter is refused")
        << "main"
        << QStringList{"#?TGF*", "#?TGA*", "#?ITG*", "#SITG 2*", "#STGA 0*", "#STGS Off*",
                       "#SITG 0*", "#SMODA*"}
        << QStringList{"#SOFF*"} << QStringList{fatalWarning, switchOffQuestion} << 0 << 0;
    QTest::newRow("attenuator and preselector clicked during the wake-up")
        << "main" << QStringList{"<WAKEUP>", "#SIAT 10*"} << QStringList{"#SOFF*"}
        << QStringList{switchOnQuestion, switchOffQuestion} << 0 << 0;
    QTest::newRow("generator entries and clicks during a battery check")
        << "main" << QStringList{"#?TGF*", "#?TGA*", "#?ITG*", "#?BAT*"}
        << QStringList{"#STGS Off*", "#SITG 0*", "#SOFF*"} << closeOnly << 0 << 0;
    // The initialisation after the switch-on finds the instrument's meter on and switches it
    // off; the readings go on all the same, as after any switch-on.
    QStringList switchOnQueries = initQueries;
    switchOnQueries.insert(switchOnQueries.indexOf("#?ICM*") + 1, "#SICM OFF*");
    QTest::newRow("meter open across Switch off and on")
        << "main"
        << meterOpening + QStringList{"#SOFF*", "<WAKEUP>"} + switchOnQueries + meterOpening
        << meterSwitchOff + QStringList{"#SOFF*"} << QStringList{turnOffQuestion, switchOffQuestion}
        << 0 << 0;
    // The generator drives the output: opening it restricts the panel, and so does reading
    // it again after the switch-on; then the click switches it off.
    const QStringList generatorOutput = {"#?TGF*", "#?TGA*", "#?ITG*", "#SIAT 10*", "#SIPS 0*"};
    // The attenuator and band clicked stay shown, next to the restrictions of the wake-up.
    const QStringList generatorOpening = generatorOutput + QStringList{"#SIRO ON*"};
    const QStringList generatorWakeUp =
        generatorOpening + QStringList{"#SOFF*", "<WAKEUP>"} + generatorOutput;
    const QList<QPair<const char *, QStringList>> wakingClicks = {
        {"generator button", {"#STGS OFF*", "#SITG 0*"}},
        {"attenuator", {"#SIAT 0*"}},
        {"preselector band", {"#SIPS 3*"}}};
    for (const auto &click : wakingClicks) {
        QTest::newRow(qPrintable(QString("%1 after Switch off with the generator driving the output")
                                     .arg(click.first)))
            << "main" << generatorWakeUp + click.second
            << QStringList{"#STGS Off*", "#SITG 0*", "#SOFF*"}
            << QStringList{turnOffQuestion, switchOnQuestion, switchOffQuestion} << 0 << 0;
    }
    // The click meant "off" even where the generator read after the switch-on is off already.
    QTest::newRow("generator button after Switch off with the generator driving the output, "
                  "waking with it off")
        << "main"
        << generatorOpening + QStringList{"#SOFF*", "<WAKEUP>", "#?TGF*", "#?TGA*", "#?ITG*",
                                          "#STGS OFF*", "#SITG 0*"}
        << QStringList{"#STGS Off*", "#SITG 0*", "#SOFF*"}
        << QStringList{turnOffQuestion, switchOnQuestion, switchOffQuestion} << 0 << 0;
    // The close goes on orderly without a word to the sleeping instrument.
    QTest::newRow("meter window closed after Switch off")
        << "main" << meterOpening + QStringList{"#SOFF*"} << QStringList{}
        << QStringList{turnOffQuestion, "Closing this window the CapMeter"} << 0 << 0;
    QTest::newRow("generator window closed after Switch off")
        << "main" << generatorOpening + QStringList{"#SOFF*"} << QStringList{}
        << QStringList{turnOffQuestion, generatorCloseQuestion} << 0 << 0;
    // The opening downloads every table, over the serial link as over USB.
    QTest::newRow("calibration window closed after Switch off")
        << "main" << QStringList{"#?ADC*", "#?CAL*"} + factorQueries() + QStringList{"#SOFF*"}
        << QStringList{}
        << QStringList{"Downloading correction factors...", turnOffQuestion,
                       calibrationCloseQuestion}
        << 0 << 0;
    QTest::newRow("main window closed after Switch off with the meter open")
        << "main" << meterOpening + QStringList{"#SOFF*"} << QStringList{}
        << QStringList{turnOffQuestion} << 0 << 0;
    QTest::newRow("main window closed after Switch off with the generator open")
        << "main" << generatorOpening + QStringList{"#SOFF*"} << QStringList{}
        << QStringList{turnOffQuestion} << 0 << 0;
    QTest::newRow("F.O. link when the wake-up fails")
        << "main" << QStringList{} << QStringList{} << QStringList{switchOnQuestion} << 0 << 0;
    // The run's rod check takes the meter mode away: the meter sets itself up again once the
    // run has ended, before its readings go on.
    QTest::newRow("meter reading during the calibration")
        << "calibration" << QStringList{"#SACL*", "#?CAL*"}
        << meterOpening + meterSwitchOff + QStringList{"#SOFF*", "<CLOSE>"}
        << QStringList{notCalibrated, rodMustBeRemoved, notCalibrated, switchOffQuestion} << 0
        << wholeLog;
    QTest::newRow("Preamplifier during the calibration")
        << "calibration" << QStringList{"#SACL*", "#?CAL*"} << QStringList{"#SOFF*", "<CLOSE>"}
        << QStringList{notCalibrated, rodMustBeRemoved, notCalibrated, switchOffQuestion} << 0
        << wholeLog;
    QTest::newRow("Start autocalibration again during a run")
        << "calibration" << QStringList{"#SACL*", "#?CAL*"} << QStringList{"#SOFF*", "<CLOSE>"}
        << QStringList{notCalibrated, rodMustBeRemoved, notCalibrated, switchOffQuestion} << 0
        << wholeLog;
    // A step of the meter's own calibration would read the detector inside the log stream.
    QTest::newRow("meter calibration step during the calibration")
        << "calibration" << QStringList{"#SACL*", "#?CAL*"}
        << meterOpening + meterSwitchOff + QStringList{"#SOFF*", "<CLOSE>"}
        << QStringList{calibrateMeterQuestion, notCalibrated, rodMustBeRemoved, notCalibrated,
                       switchOffQuestion}
        << 0 << wholeLog;
    // The close question comes at once and stops the log after the read in hand; the run then
    // ends without asking for the factors of a window the operator has closed, and the main
    // window's stop and antenna-mode commands wait for the run's end.
    QTest::newRow("calibration window closed during its run")
        << "calibration" << QStringList{"#SACL*"}
        << QStringList{"#SSTP*", "#SMODA*", "#SOFF*", "<CLOSE>"}
        << QStringList{notCalibrated, rodMustBeRemoved, calibrationCloseQuestion,
                       switchOffQuestion}
        << 0 << inHand;
    // A close during the rod check: the instrument's calibration is not started at all.
    QTest::newRow("calibration window closed during the rod check")
        << "calibration" << QStringList{} << QStringList{"#SSTP*", "#SMODA*", "#SOFF*", "<CLOSE>"}
        << QStringList{notCalibrated, rodMustBeRemoved, calibrationCloseQuestion,
                       switchOffQuestion}
        << 0 << 0;
    QTest::newRow("battery tick while the fatal box is up")
        << "main" << initQueries + QStringList{"#SIPA ON*"} << QStringList{}
        << QStringList{fatalWarning} << 6 << 0;
    QTest::newRow("battery tick while the initialisation gives up")
        << "main" << QStringList{"#?BAT*", "#?IPS*"} << QStringList{}
        << QStringList{initialisationGivesUp} << 6 << 0;
    for (const char *entry : {"Temperature", "Version", "Diagnostic"}) {
        const QStringList asked = QString(entry) == "Temperature" ? QStringList{"#?TMP*"}
                                  : QString(entry) == "Version"   ? QStringList{"#?IDN*", "#?FPGA*"}
                                                                  : QStringList{"#?DGN*"};
        // The information box itself is modeless and shows up among the boxes too.
        const QString shownBox = QString(entry) == "Temperature" ? "Temperature = "
                                 : QString(entry) == "Version"   ? "QX7710Utility ver.: "
                                                                 : QString();
        QTest::newRow(qPrintable(QString("%1 after Switch off").arg(entry)))
            << "main" << QStringList{"#SOFF*", "<WAKEUP>"} + asked << QStringList{"#SOFF*"}
            << QStringList{turnOffQuestion, switchOnQuestion, shownBox, switchOffQuestion}
            << 0 << 0;
    }
    // The enforcement of the rule itself: the call never reaches the wire; the checked build
    // stops at once and names the caller.
    QTest::newRow("device call from an event inside a battery check")
        << "enforcement" << QStringList{} << QStringList{} << QStringList{} << 0 << 0;
    QTest::newRow("device call from an entry point without a conversation")
        << "enforcement" << QStringList{} << QStringList{} << QStringList{} << 0 << 0;
    // A nested event loop that skips the yield: the checked build stops as it begins, naming
    // the run's function; a release build says so in the link's log.
    QTest::newRow("box opened without the yield inside a run")
        << "unyielded loop" << QStringList{} << QStringList{} << QStringList{} << 0 << 0;
    QTest::newRow("a skipped battery tick is taken again")
        << "main" << initQueries + meterOpening
        << QStringList{"#?BAT*"} + meterSwitchOff + QStringList{"#SOFF*"} << closeOnly << 0
        << 0;
}

void TestInterleavings::interleaving()
{
    QFETCH(QString, family);
    QFETCH(QStringList, run);
    QFETCH(QStringList, after);
    QFETCH(QStringList, boxes);
    QFETCH(int, exitStatus);
    QFETCH(int, logLines);
    const QString tag = QTest::currentDataTag();

    if (!childScenario().isEmpty()) {
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        if (family == "connection")
            connectionScenario(tag);
        else if (family == "calibration")
            calibrationScenario(tag);
        else
            mainWindowScenario(tag);
        endProcess(98); // a scenario always ends the program itself
    }

    const ChildResult result = m_children.result("interleaving:" + tag, tag);
    if (family == "enforcement" || family == "unyielded loop") {
        const bool loop = family == "unyielded loop";
        const QStringList wire =
            printedList(result.output, "RUN") + printedList(result.output, "AFTER");
#ifdef QX_LINK_STRICT
        QVERIFY2(!wire.contains("#?TMP*"), result.output.right(3000).constData());
        QVERIFY2(result.crashed, result.output.right(3000).constData());
        const QString expected =
            loop ? "Event dispatch inside a conversation that has not yielded, from "
                   "runAsksWithoutYielding("
                 : "Device call outside its conversation: query(\"#?TMP*\") from " +
                       QString(tag.contains("entry point") ? "entryPointAsksTemperature("
                                                           : "bystanderAsksTemperature(");
        QVERIFY2(result.output.contains(expected.toUtf8()),
                 result.output.right(3000).constData());
        QCOMPARE(printedList(result.output, "RUN"), run);
#else
        // What a bare loop delivers passes for the run's own: only the log tells.
        QVERIFY2(loop || !wire.contains("#?TMP*"), result.output.right(3000).constData());
        QVERIFY2(!result.crashed, result.output.right(3000).constData());
        QVERIFY2(result.output.contains(
                     loop ? "qx.link: event dispatch inside a conversation that has not yielded"
                          : "REFUSED -203"),
                 result.output.right(3000).constData());
#endif
        return;
    }
    QVERIFY2(result.finished && !result.crashed, result.output.right(3000).constData());
    // Under the sanitizers a use after free ends the child with a report of its own.
    QVERIFY2(!result.output.contains("ERROR: AddressSanitizer"), result.output.right(3000).constData());
    // Markers only a broken run prints: a second main window, a trigger never reached, ...
    QVERIFY2(!result.output.contains("MARK "), result.output.right(3000).constData());
    QCOMPARE(printedList(result.output, "RUN"), run);
    QCOMPARE(printedList(result.output, "AFTER"), after);
    const QList<PrintedBox> shown = printedBoxes(result.output);
    QStringList shownTexts;
    for (const PrintedBox &box : shown)
        shownTexts << box.text;
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(shownTexts.at(i).startsWith(boxes.at(i)), qPrintable(shownTexts.join(" | ")));
    QCOMPARE(result.exitCode, exitStatus);
    if (exitStatus == 0)
        QVERIFY2(result.output.split('\n').contains("SAVED"), "the orderly close wrote no settings");
    const QList<QByteArray> lines = expectedCalibrationLog(calibrationSteps).split('\n');
    if (logLines > 0)
        QCOMPARE(printedLog(result.output), lines.mid(0, logLines).join('\n') + '\n');
    if (logLines == inHand) {
        const QByteArray log = printedLog(result.output);
        const int count = log.count('\n');
        QVERIFY2(count >= 1 && count < calibrationSteps + 1 &&
                     log == lines.mid(0, count).join('\n') + '\n',
                 log.constData());
    }
}

QTEST_MAIN(TestInterleavings)
#include "test_interleavings.moc"
