// The main window's battery monitor, switch-off and switch-on, and the fibre-optic link.
//
// Replies the serial link cannot bring whole (the battery reading is longer than the five
// bytes its query waits for) and silent exchanges (four seconds each on the serial link) are
// scripted; everything else goes to the simulator, whose wire log gives the command order.

#include "linkconversation.h"
#include "batterylevel.h"
#include "childreport.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "processexit.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace
{

// The box texts are compared character for character, so their odd spacing and punctuation are
// part of the expectation.
const QString switchOnQuestion =
    "The QX7710 do not respond.\n Would you like to switch on the device?.\nIf 'No' the QX7710 "
    "Utility will be closed.";
const QString switchOffQuestion = "The QX7710 will be turn off, are you sure?";
// Follows an error text in the same box, which is why it starts with a full stop: "Error number
// -102 - RS232 error" and then this.
const QString connectionErrorTail =
    ".\nConnection error.\n Check if the ZEB QX7710 is connected or the battery is charged.\n "
    "The QX7710Utility will be closed";
// The order is part of the expectation: a switch-on must send these right after "<WAKEUP>", with
// nothing between or missing.
const QStringList initQueries = {"#?BAT*", "#?IPS*", "#?IAT*", "#?MOD*", "#?IPA*",
                                 "#?IHP*", "#?IRO*", "#?ICM*", "#?S/N*"};

// Gaps between two logged commands, in ms.
qint64 gapBetween(const QList<SimLogEntry> &log, const QByteArray &first, const QByteArray &second)
{
    // Below zero means the first command has not been seen, so an earlier second command is
    // ignored. A repeated first command restarts the count: first at 100 and 400, second at 900
    // gives 500.
    qint64 start = -1;
    for (const SimLogEntry &entry : log) {
        if (entry.command == first)
            start = entry.ms;
        else if (entry.command == second && start >= 0)
            return entry.ms - start;
    }
    // No such pair in the log. A negative result also fails the callers' ">=" checks, so a missing
    // command cannot pass as a long gap.
    return -1;
}

} // namespace

// Each test drives a window from MainWindowFixture, whose device talks to the simulator. Where a
// reply or failure must be scripted, or calls recorded, a ScriptedDevice is wrapped around that
// device and put in its place. Box answers are queued before the action that opens the box, since
// the call returns only once the box is dealt with. Afterwards device.calls shows what the window
// asked for, and f.commands() what reached the simulator. Paths that end the program run in a
// child process, which enters the same test function again.
class TestMainWindowPower : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void batteryReading_data();
    void batteryReading();
    void unreadableBatteryReply_data();
    void unreadableBatteryReply();
    void silentBatteryRetries_data();
    void silentBatteryRetries();
    void fourthBatteryFailureAsksToSwitchOn();
    void switchOffAnsweredNo();
    void switchOffThenOn();
    void switchOnWithoutReply();
    void powerActionFollowsTheInstrument_data();
    void powerActionFollowsTheInstrument();
    void fibreLinkEnableThenDisable();
    void fibreLinkAsksWhenSwitchedOff();
    void endingPaths_data();
    void endingPaths();
    void batteryEndSavesLikeTheClose();
};

// Runs after a failed test too, so the debug mode silentBatteryRetries() turns on cannot add
// status texts to the tests that follow.
void TestMainWindowPower::cleanup()
{
    debugMode = false;
}

void TestMainWindowPower::batteryReading_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("colour");
    // The numeric expectations in these tests lie on a straight line from 6.65 V at 0 to 8.2 V at
    // 100: (7.425 - 6.65) / 1.55 = 0.5, so 50, and 6.96 V gives 20.
    QTest::newRow("half") << "BAT= 7.425\r" << 50 << "green;";
    QTest::newRow("red limit") << "BAT= 6.96\r" << 20 << "red;";
    QTest::newRow("not a number") << "BAT= -.-\r" << 0 << "red;";
}

void TestMainWindowPower::batteryReading()
{
    QFETCH(QString, reply);
    QFETCH(int, bar);
    QFETCH(QString, colour);

    MainWindowFixture f;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?BAT*", ScriptedDevice::replies(reply));

    f.window()->batteryCheck();

    auto *progress = f.child<QProgressBar>("pbBattery");
    QCOMPARE(progress->value(), bar);
    QCOMPARE(progress->styleSheet(), batteryChunkStyle(bar));
    // The colour is checked on its own as well, since the comparison above uses the program's own
    // style helper and would follow a mistake in it.
    QVERIFY(progress->styleSheet().contains("background-color: " + colour));
    QCOMPARE(batteryVoltage, batteryVoltsFromReply(reply));
    // One query, waiting for five bytes although the scripted reply is longer.
    QCOMPARE(device.lengths, QList<int>{5});
    QCOMPARE(f.answerer().count(), 0);
    // Outside debug mode the reading stays off the status bar.
    QCOMPARE(f.statusText(), QString());
}

void TestMainWindowPower::unreadableBatteryReply_data()
{
    QTest::addColumn<QString>("firstReply"); // empty: no reading before
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("voltageBox");
    // 7.425 V is shown with one decimal, hence 7.4 in the box.
    QTest::newRow("after a reading") << "BAT= 7.425\r" << 50 << "Battery Voltage = 7.4 V";
    QTest::newRow("before any reading") << "" << 0 << "Battery Voltage = 0.0 V";
}

void TestMainWindowPower::unreadableBatteryReply()
{
    QFETCH(QString, firstReply);
    QFETCH(int, bar);
    QFETCH(QString, voltageBox);

    MainWindowFixture f;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    if (!firstReply.isEmpty()) {
        device.script("#?BAT*", ScriptedDevice::replies(firstReply));
        f.window()->batteryCheck();
    }
    // Taken after the optional first reading, so both rows can ask the same thing: the failed
    // check leaves the voltage as it was.
    const float volts = batteryVoltage;

    // The voltage box runs a check of its own first, which gets no reading either.
    device.script("#?BAT*", ScriptedDevice::replies("BAT= ***\r"));
    f.answerer().answerNext(QMessageBox::Ok);
    f.action("actionBattery_voltge")->trigger();

    auto *progress = f.child<QProgressBar>("pbBattery");
    QCOMPARE(progress->value(), bar);
    QCOMPARE(batteryVoltage, volts);
    // Value and colour part company here: the bar keeps the last good level, 50 in the first row,
    // but takes the style of an empty battery.
    QCOMPARE(progress->styleSheet(), batteryChunkStyle(0.0f));
    QCOMPARE(f.answerer().count(), 1);
    const RecordedBox &box = f.answerer().last();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, voltageBox);
    QCOMPARE(box.buttons, QStringList{"OK"});
}

void TestMainWindowPower::silentBatteryRetries_data()
{
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("status");
    QTest::newRow("answered at once") << 0 << false << "";
    QTest::newRow("three failures") << 3 << false << "";
    QTest::newRow("debug, answered at once") << 0 << true << "Battery level: BAT= 8.2\r";
    // The text of the last failure stays in front of the reply.
    QTest::newRow("debug, three failures")
        << 3 << true << "Error number -103 - RS232 errorBAT= 8.2\r";
}

void TestMainWindowPower::silentBatteryRetries()
{
    QFETCH(int, failures);
    QFETCH(bool, debug);
    QFETCH(QString, status);

    MainWindowFixture f;
    debugMode = debug;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    // Entries for one command are used in the order they are scripted: first the failures, then
    // the reply. Three failures therefore make four calls.
    device.script("#?BAT*", ScriptedDevice::fails(), failures);
    device.script("#?BAT*", ScriptedDevice::replies("BAT= 8.2\r"));

    f.window()->batteryCheck();

    QCOMPARE(device.calls, QStringList(QVector<QString>(failures + 1, "#?BAT*").toList()));
    // Up to three failures are retried without asking the user; the fourth brings the question, as
    // fourthBatteryFailureAsksToSwitchOn() shows.
    QCOMPARE(f.answerer().count(), 0);
    QCOMPARE(f.child<QProgressBar>("pbBattery")->value(), 100);
    QCOMPARE(f.statusText(), status);
    // One wait cursor pushed and popped per attempt.
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMainWindowPower::fourthBatteryFailureAsksToSwitchOn()
{
    MainWindowFixture f;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("#?BAT*", ScriptedDevice::fails(), 4);
    device.script("#?BAT*", ScriptedDevice::replies("BAT= 7.27\r"));
    f.answerer().answerNext(QMessageBox::Yes);

    // The wake-up goes to the simulator and is answered; the check then tries again.
    f.window()->batteryCheck();

    // The sixth call belongs to the wake-up, and the last query is the check starting again. Only
    // "<WAKEUP>" appears in the simulator's log below, because the battery queries were answered
    // by the script.
    QCOMPARE(device.calls, QStringList({"#?BAT*", "#?BAT*", "#?BAT*", "#?BAT*", "<WAKEUP>",
                                        "<FLUSH>", "#?BAT*"}));
    QCOMPARE(f.commands(), QStringList{"<WAKEUP>"});
    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(f.answerer().last().text, switchOnQuestion);
    QVERIFY(deviceOn);
    // From 7.27 V: (7.27 - 6.65) / 1.55 = 0.4.
    QCOMPARE(f.child<QProgressBar>("pbBattery")->value(), 40);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestMainWindowPower::switchOffAnsweredNo()
{
    MainWindowFixture f;
    // Set by hand because initDevice() is not run here; with the instrument off the same action
    // would switch it on instead of asking.
    deviceOn = true;
    QAction *action = f.action("actionSwitch_off");
    const QString toolTip = action->toolTip();
    f.answerer().answerNext(QMessageBox::No);

    action->trigger();

    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(f.answerer().last().text, switchOffQuestion);
    QCOMPARE(f.answerer().last().icon, QMessageBox::Warning);
    QVERIFY(f.commands().isEmpty());
    QVERIFY(deviceOn);
    QCOMPARE(action->toolTip(), toolTip);
}

void TestMainWindowPower::switchOffThenOn()
{
    MainWindowFixture f;
    f.window()->initDevice();
    QCOMPARE(batteryTimers(f.window()).size(), 1);
    // Kept so that the switch-on below can be shown to restart this very timer and not to add a
    // second one.
    QTimer *timer = batteryTimers(f.window()).first();
    QVERIFY(timer->isActive());
    // Drops the initialisation's commands, so the next comparison sees the switch-off alone.
    f.server().clearLog();

    QAction *action = f.action("actionSwitch_off");
    f.answerer().answerNext(QMessageBox::Yes);
    action->trigger();

    QCOMPARE(f.commands(), QStringList{"#SOFF*"});
    QVERIFY(!deviceOn);
    QVERIFY(!timer->isActive());
    QCOMPARE(action->toolTip(), QString("Turn on the device"));
    QCOMPARE(action->icon().cacheKey(), deviceOffIcon.cacheKey());
    // The action's text stays the same in both states; the tool tip and the icon tell them apart.
    QCOMPARE(action->text(), QString("Switch off"));
    // Starts as true so that the check fails if the simulator's state is never copied into it.
    bool simOn = true;
    f.server().withInstrument([&](SimInstrument &sim) { simOn = sim.poweredOn; });
    QVERIFY(!simOn);

    // Switching on again: the burst, then the whole initialisation.
    f.server().clearLog();
    action->trigger();

    QCOMPARE(f.commands(), QStringList{"<WAKEUP>"} + initQueries);
    const QList<SimLogEntry> log = f.server().wireLog();
    // A lower bound only: a busy machine can lengthen the pause before the first query but not
    // shorten it.
    QVERIFY(gapBetween(log, "<WAKEUP>", "#?BAT*") >= 4900);
    QVERIFY(deviceOn);
    QVERIFY(batteryTimers(f.window()) == QList<QTimer *>{timer});
    QVERIFY(timer->isActive());
    QCOMPARE(action->toolTip(), QString("Turn off the device"));
    QCOMPARE(action->icon().cacheKey(), deviceOnIcon.cacheKey());
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
    // The one box is the switch-off question; switching on does not ask.
    QCOMPARE(f.answerer().count(), 1);
}

void TestMainWindowPower::switchOnWithoutReply()
{
    MainWindowFixture f;
    deviceOn = false;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    device.script("<WAKEUP>", ScriptedDevice::fails());
    QAction *action = f.action("actionSwitch_off");
    const QString toolTip = action->toolTip();
    f.answerer().answerNext(QMessageBox::Ok);

    action->trigger();

    QCOMPARE(device.calls, QStringList{"<WAKEUP>"});
    // The wake-up waits for a reply of ten bytes.
    QCOMPARE(device.lengths, QList<int>{10});
    QCOMPARE(f.answerer().count(), 1);
    const RecordedBox &box = f.answerer().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, QString("Connection error.\n Check if the ZEB QX7710 is connected or the "
                               "battery is charged."));
    QVERIFY(!deviceOn);
    // A failed wake-up must leave the action as it was, still offering to switch on.
    QCOMPARE(action->toolTip(), toolTip);
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
}

// Wherever the instrument comes on, the switch-off action offers to turn it off and the
// battery is watched; after a switch-off it offers to turn it on and the monitor rests.
void TestMainWindowPower::powerActionFollowsTheInstrument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("on");

    QTest::newRow("switched off from the menu") << "menu off" << false;
    QTest::newRow("woken by a panel click after a switch-off") << "panel wake" << true;
    QTest::newRow("first battery check wakes the instrument") << "battery wake" << true;
}

void TestMainWindowPower::powerActionFollowsTheInstrument()
{
    QFETCH(QString, path);
    QFETCH(bool, on);

    MainWindowFixture f;
    QAction *action = f.action("actionSwitch_off");
    if (path == "battery wake") {
        // The first connection: nothing has given the icons their pictures yet.
        deviceOnIcon = QIcon();
        deviceOffIcon = QIcon();
        ScriptedDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        device.script("#?BAT*", ScriptedDevice::fails(), 4);
        f.answerer().answerNext(QMessageBox::Yes);
        f.window()->initDevice();
        // Only the start is compared, since the battery check is tried again afterwards and the
        // initialisation goes on with its other queries.
        QCOMPARE(device.calls.mid(0, 6),
                 QStringList({"#?BAT*", "#?BAT*", "#?BAT*", "#?BAT*", "<WAKEUP>", "<FLUSH>"}));
        // The scripted device ends with this block, so the window must be given the fixture's
        // device back before that; otherwise it would keep using a destroyed object.
        f.window()->device = LinkConversation::guard(f.device());
    } else {
        f.window()->initDevice();
        f.answerer().answerNext(QMessageBox::Yes);
        action->trigger();
        QVERIFY(!deviceOn);
        if (path == "panel wake") {
            f.server().clearLog();
            f.answerer().answerNext(QMessageBox::Yes);
            f.button("pbOutput")->click();
            // The click first wakes the instrument, then carries out what the button was pressed
            // for, with no initialisation queries in between.
            QCOMPARE(f.commands(), QStringList({"<WAKEUP>", "#SIRO ON*"}));
        }
    }

    QCOMPARE(deviceOn, on);
    // Guards the comparison below: two null icons both have the cache key 0 and would count as
    // equal.
    QVERIFY(!deviceOnIcon.isNull() && !deviceOffIcon.isNull());
    QCOMPARE(action->icon().cacheKey(), (on ? deviceOnIcon : deviceOffIcon).cacheKey());
    QCOMPARE(action->toolTip(), QString(on ? "Turn off the device" : "Turn on the device"));
    QCOMPARE(batteryTimers(f.window()).size(), 1);
    QCOMPARE(batteryTimers(f.window()).first()->isActive(), on);
}

void TestMainWindowPower::fibreLinkEnableThenDisable()
{
    MainWindowFixture f;
    // Without it the action would ask to switch the instrument on first, the case
    // fibreLinkAsksWhenSwitchedOff() covers.
    deviceOn = true;
    ScriptedDevice device(f.device()); // passes everything through; records the waits
    f.window()->device = LinkConversation::guard(&device);
    QAction *action = f.action("actionFO_link_to_6285R");

    action->trigger();

    QCOMPARE(f.commands(), QStringList({"#CHGS*", "#SGTX 100*"}));
    QCOMPARE(device.calls.mid(0, 2), QStringList({"<FLUSH>", "#CHGS*"}));
    // Exactly one wait of its own is recorded for the whole enabling.
    QCOMPARE(device.waits, QList<int>{5000});
    QVERIFY(gapBetween(f.server().wireLog(), "#CHGS*", "#SGTX 100*") >= 190);
    QVERIFY(foLinkOn);
    QVERIFY(action->isChecked());
    QCOMPARE(f.statusText(), QString("Swept mode enabled"));
    bool simLink = false;
    f.server().withInstrument([&](SimInstrument &sim) { simLink = sim.foLinkOn; });
    QVERIFY(simLink);

    // Disabling takes a power cycle: off, a pause, the burst, and a new initialisation.
    f.server().clearLog();
    // The same action undoes the link, since it is now checked.
    action->trigger();

    QCOMPARE(f.commands(), QStringList({"#SOFF*", "<WAKEUP>"}) + initQueries);
    const QList<SimLogEntry> log = f.server().wireLog();
    QVERIFY(gapBetween(log, "#SOFF*", "<WAKEUP>") >= 2900);
    QVERIFY(!foLinkOn);
    QVERIFY(!action->isChecked());
    QVERIFY(deviceOn);
    QCOMPARE(f.statusText(), QString("Swept mode disabled"));
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);
    // The power cycle is part of the command, so neither the switch-off question nor the switch-on
    // question may appear.
    QCOMPARE(f.answerer().count(), 0);
}

void TestMainWindowPower::fibreLinkAsksWhenSwitchedOff()
{
    MainWindowFixture f;
    deviceOn = false;
    ScriptedDevice device(f.device());
    f.window()->device = LinkConversation::guard(&device);
    // The user says yes but the instrument stays silent. Here the program goes on with the link
    // off, whereas the same failure during a battery check ends it, as the "battery-yes" row
    // shows.
    device.script("<WAKEUP>", ScriptedDevice::fails());
    f.answerer().answerNext(QMessageBox::Yes);

    f.action("actionFO_link_to_6285R")->trigger();

    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(f.answerer().last().text, switchOnQuestion);
    QCOMPARE(device.calls, QStringList{"<WAKEUP>"});
    QVERIFY(!foLinkOn);
    QVERIFY(!deviceOn);
}

// Paths that end the program, each run in a child process.
void TestMainWindowPower::endingPaths_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QStringList>("boxes"); // the start of each box's text, in order

    // Agreeing to switch on and then failing ends with code 0; the other rows here end with 6.
    QTest::newRow("battery: yes, no wake-up")
        << "battery-yes" << 0 << QStringList{switchOnQuestion};
    QTest::newRow("battery: no") << "battery-no" << 6 << QStringList{switchOnQuestion};
    QTest::newRow("switch-off refused")
        << "soff-refused" << 6
        << QStringList{switchOffQuestion,
                       ": Error number -103 - RS232 error" + connectionErrorTail};
    QTest::newRow("link enable refused")
        << "chgs-fails" << 6
        << QStringList{"Error number -102 - RS232 error" + connectionErrorTail};
    QTest::newRow("link transmitter refused")
        << "sgtx-fails" << 6
        << QStringList{"Error number -103 - RS232 error" + connectionErrorTail};
}

void TestMainWindowPower::endingPaths()
{
    // The test function runs in two processes. The parent finds no scenario and goes on to
    // runChild(); the child started there comes back into this function with a scenario name and
    // takes this branch.
    const QString child = childScenario();
    if (!child.isEmpty()) {
        BoxPrinter printer;
        // Installed on the application before any box can open, so the texts reach the child's
        // output, where the parent reads them back with printedBoxes().
        qApp->installEventFilter(&printer);
        MainWindowFixture f;
        ScriptedDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        if (child.startsWith("battery-")) {
            // Fails without limit, so however often the check retries it never reaches the
            // simulator, which would answer.
            device.script("#?BAT*", ScriptedDevice::fails(), -1);
            device.script("<WAKEUP>", ScriptedDevice::fails(), -1);
            f.answerer().answerNext(child == "battery-yes" ? QMessageBox::Yes : QMessageBox::No);
            f.window()->batteryCheck();
        } else if (child == "soff-refused") {
            deviceOn = true;
            SimFault refuse;
            refuse.kind = SimFault::Refuse;
            // The fault is set in the simulator and not scripted, so the -103 in the expected box
            // comes from the serial link itself.
            f.server().setFault("#SOFF*", refuse);
            f.answerer().answerNext(QMessageBox::Yes);
            f.action("actionSwitch_off")->trigger();
        } else {
            deviceOn = true;
            device.script(child == "chgs-fails" ? "#CHGS*" : "#SGTX 100*",
                          ScriptedDevice::fails(child == "chgs-fails" ? -102 : -103));
            f.action("actionFO_link_to_6285R")->trigger();
        }
        std::printf("SCENARIO RETURNED\n");
        // Reached only when the scenario did not end the program. 99 is neither 0 nor 6, so the
        // parent's exit code comparison fails.
        endProcess(99);
    }

    QFETCH(QString, scenario);
    QFETCH(int, exitStatus);
    QFETCH(QStringList, boxes);

    const ChildResult result = runChild("endingPaths", scenario);
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, exitStatus);
    const QList<PrintedBox> shown = printedBoxes(result.output);
    // Also keeps shown.at(i) in range: on a mismatch QCOMPARE returns before the loop.
    QCOMPARE(shown.size(), boxes.size());
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(shown.at(i).text.startsWith(boxes.at(i)), qPrintable(shown.at(i).text));
}

// The battery monitor gives up quietly (exit code 0) after a Yes and a failed wake-up:
// that is an ending of the program like the orderly close, so the parameters and the
// application settings are saved as the close saves them.
void TestMainWindowPower::batteryEndSavesLikeTheClose()
{
    if (childScenario() == "battery-yes-save") {
        MainWindowFixture f;
        // The files as they stood before the run's changes; the child's folder outlives it.
        std::printf("DIR %s\n", qPrintable(QDir::currentPath()));
        // Pushes the folder name out now, as an abrupt end of the process may drop buffered output
        // and the parent could not find the files.
        std::fflush(stdout);
        // Removed so that its keys, if the parent finds them, were written by the ending under
        // test.
        QFile::remove("QX7710Utility");
        // Changed in memory only. The parent finds them in the parameters file only if the ending
        // saves it.
        useUserCal = true;
        dispExtended = true;
        ScriptedDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        device.script("#?BAT*", ScriptedDevice::fails(), -1);
        device.script("<WAKEUP>", ScriptedDevice::fails(), -1);
        f.answerer().answerNext(QMessageBox::Yes);
        f.window()->batteryCheck();
        endProcess(99); // not reached
    }

    const ChildResult result = runChild("batteryEndSavesLikeTheClose", "battery-yes-save");
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 0);
    QString dir;
    for (const QByteArray &line : result.output.split('\n')) {
        // Picks the folder out of whatever else the child printed; the four characters cut off are
        // the "DIR " prefix.
        if (line.startsWith("DIR "))
            dir = QString::fromLocal8Bit(line.mid(4));
    }
    QVERIFY2(!dir.isEmpty(), result.output.constData());
    const QDir folder(dir);
    // The parent removes the child's folder, and the guard does so even when a check below fails
    // and returns early.
    const auto removeFolder = qScopeGuard([&] { QDir(dir).removeRecursively(); });
    {
        QSettings parameters(folder.filePath("QX7710Init"), QSettings::IniFormat);
        // The key that holds useUserCal, in spite of its name; the next one holds dispExtended.
        QCOMPARE(parameters.value("para/isTypiCal").toBool(), true);
        QCOMPARE(parameters.value("para/isDispExtended").toBool(), true);
        QSettings application(folder.filePath("QX7710Utility"), QSettings::IniFormat);
        QVERIFY(application.contains("language"));
        QVERIFY(application.contains("geometry"));
    }
}

QX_TEST_MAIN_PARALLEL(TestMainWindowPower)
#include "test_mainwindow_power.moc"
