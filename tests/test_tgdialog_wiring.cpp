// The main window's side of the tracking generator: opening, the four connections and the
// closing slot, against the simulator.

#include "linkconversation.h"
#include "mainwindowfixture.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "tgdialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace
{

// Drives the real main window against the simulated instrument and compares the exact commands
// that opening and closing the tracking generator put on the line. Each test builds its own
// fixture, prepares the simulator's generator fields where it needs them, triggers the action and
// then reads the command log, the enabled states and the recorded message boxes. An answer has to
// be queued before the step that raises its question. tgState and tgClosing are globals that
// outlive a test, so they are reset before each one, and generator windows left behind are deleted
// after it.
void flushDeferredDeletes()
{
    // A test function runs without an event loop of its own, so an object that called
    // deleteLater() would otherwise linger. The null receiver covers the pending deletions of all
    // objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct ToolActions {
    bool generator, capMeter, autoCal;
};

ToolActions toolActions(MainWindowFixture &f)
{
    // The order must follow the member order of ToolActions: all three are bool, so a swap would
    // compile unnoticed.
    return {f.action("actionTracking_generator")->isEnabled(),
            f.action("actionCap_meter")->isEnabled(), f.action("actionCalibratore")->isEnabled()};
}

} // namespace

class TestTGDialogWiring : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void openAndClose_data();
    void openAndClose();
    void failedOpeningQuery();
    void mainWindowClosing_data();
    void mainWindowClosing();
};

void TestTGDialogWiring::init()
{
    tgState = 0;
    tgClosing = false;
}

void TestTGDialogWiring::cleanup()
{
    // The fixture was a local of the test and is already gone. Once the pending deletions have
    // run, what is still found are windows that were merely hidden; left alone, they would be
    // counted by the next test's size checks.
    flushDeferredDeletes();
    qDeleteAll(topLevelWindows<TGDialog>());
}

void TestTGDialogWiring::openAndClose_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QStringList>("panelCommands"); // sent by the main window on opening
    QTest::addColumn<bool>("restricted");

    QTest::newRow("generator off") << QByteArray("Off") << QStringList() << false;
    // The generator drives the output: 10 dB, preselector off, RF output on.
    QTest::newRow("generator on the output")
        << QByteArray("TGout") << QStringList{"#SIAT 10*", "#SIPS 0*", "#SIRO ON*"} << true;
}

void TestTGDialogWiring::openAndClose()
{
    QFETCH(QByteArray, word);
    QFETCH(QStringList, panelCommands);
    QFETCH(bool, restricted);

    MainWindowFixture f;
    deviceOn = true;
    f.server().withInstrument([&](SimInstrument &qx) {
        // The word decides all three fields: "Off" gives tgOn false and tgMode 0, "TGout" gives
        // true and 1. They must be set before the action is triggered, because opening queries
        // them.
        qx.tgOn = word != "Off";
        qx.tgMode = word == "Off" ? 0 : 1;
        qx.tgStateWord = word;
    });
    f.action("actionTracking_generator")->trigger();

    // Both rows start with the same three queries; "TGout" adds its three panel commands, six in
    // all. Comparing whole lists also catches an extra or reordered command.
    QCOMPARE(f.commands(), QStringList({"#?TGF*", "#?TGA*", "#?ITG*"}) + panelCommands);
    ToolActions actions = toolActions(f);
    QVERIFY(!actions.generator);
    QVERIFY(!actions.capMeter);
    QVERIFY(actions.autoCal);
    const QList<TGDialog *> windows = topLevelWindows<TGDialog>();
    QCOMPARE(windows.size(), 1);
    // A QPointer becomes null when its window is destroyed, so the last check can tell a hidden
    // window from a deleted one.
    QPointer<TGDialog> tg = windows.first();
    QVERIFY(tg->isVisible());
    // Without a parent the window is not deleted along with the main window, hence the sweep in
    // cleanup().
    QVERIFY(!tg->parentWidget());
    QCOMPARE(f.button("rbAtt_2")->isEnabled(), !restricted);
    QCOMPARE(f.button("rbAtt_3")->isEnabled(), !restricted);
    QCOMPARE(f.child<QGroupBox>("gbHPF")->isEnabled(), !restricted);
    QVERIFY(f.child<QGroupBox>("gbOutput")->isEnabled());
    QCOMPARE(f.answerer().count(), 0);

    // From here the log holds the closing commands alone.
    f.server().clearLog();
    f.answerer().answerNext(QMessageBox::Yes);
    QTest::mouseClick(tg->findChild<QPushButton *>("pbClose"), Qt::LeftButton);

    QCOMPARE(f.commands(), QStringList({"#STGS Off*", "#SITG 0*", "#SMODA*"}));
    actions = toolActions(f);
    QVERIFY(actions.generator);
    QVERIFY(actions.capMeter);
    QVERIFY(actions.autoCal);
    // Closing lifts the restrictions of the "TGout" row; in the other row these controls were
    // enabled all along.
    QVERIFY(f.button("rbAtt_2")->isEnabled());
    QVERIFY(f.button("rbAtt_3")->isEnabled());
    QVERIFY(f.child<QGroupBox>("gbHPF")->isEnabled());
    // Hidden, not deleted.
    flushDeferredDeletes();
    QVERIFY(!tg.isNull() && tg->isHidden());
}

void TestTGDialogWiring::failedOpeningQuery()
{
    MainWindowFixture f;
    deviceOn = true;
    // The wrapper passes calls on to the fixture's device, except the one scripted to fail with
    // -103.
    ScriptedDevice scripted(f.device());
    scripted.script("#?TGA*", ScriptedDevice::fails(-103));
    f.window()->device = LinkConversation::guard(&scripted);
    f.answerer().answerNext(QMessageBox::Yes);

    f.action("actionTracking_generator")->trigger();

    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(f.answerer().last().icon, QMessageBox::Critical);
    QCOMPARE(f.answerer().last().buttons, QStringList{"&Yes"});
    QCOMPARE(f.answerer().last().text, QString("Error number -103 - RS232 error"));
    // No question, but the generator is switched off; then the closing slot puts the
    // instrument back to antenna.
    QCOMPARE(scripted.calls,
             QStringList({"#?TGF*", "#?TGA*", "#STGS Off*", "#SITG 0*", "#SMODA*"}));
    // The failing "#?TGA*" is among the wrapper's calls but did not reach the simulator. "#?ITG*"
    // is in neither list: opening stops at the first failed query.
    QCOMPARE(f.commands(), QStringList({"#?TGF*", "#STGS Off*", "#SITG 0*", "#SMODA*"}));
    for (TGDialog *tg : topLevelWindows<TGDialog>())
        QVERIFY(!tg->isVisible());
    const ToolActions actions = toolActions(f);
    QVERIFY(actions.generator);
    QVERIFY(actions.capMeter);
    QVERIFY(actions.autoCal);
    flushDeferredDeletes();
    QCOMPARE(topLevelWindows<TGDialog>().size(), 1);
    QVERIFY(topLevelWindows<TGDialog>().first()->isHidden());
    // The wrapper was declared after the fixture and is destroyed before it, so the window gets
    // the real device back while both still exist.
    f.window()->device = LinkConversation::guard(f.device());
}

// The program ends through the main window while the generator window is open: the
// generator goes off before the link is closed, without the window's own question, whether
// or not the instrument is then switched off.
void TestTGDialogWiring::mainWindowClosing_data()
{
    QTest::addColumn<int>("answer"); // to the main window's switch-off question
    QTest::addColumn<bool>("earlierWindow"); // a generator window was opened and closed before
    QTest::newRow("instrument left on") << int(QMessageBox::No) << false;
    QTest::newRow("instrument switched off") << int(QMessageBox::Yes) << false;
    QTest::newRow("after an earlier window") << int(QMessageBox::No) << true;
}

void TestTGDialogWiring::mainWindowClosing()
{
    QFETCH(int, answer);
    QFETCH(bool, earlierWindow);

    MainWindowFixture f;
    deviceOn = true;
    f.server().withInstrument([](SimInstrument &qx) {
        qx.tgOn = true;
        qx.tgMode = 2;
        qx.tgStateWord = "TGin";
    });
    if (earlierWindow) {
        // The same window is closed twice: No leaves the generator on, Yes switches it off.
        f.action("actionTracking_generator")->trigger();
        f.answerer().answerNext(QMessageBox::No); // the generator stays on
        topLevelWindows<TGDialog>().first()->close();
        f.answerer().answerNext(QMessageBox::Yes);
        topLevelWindows<TGDialog>().first()->close();
        flushDeferredDeletes();
        // The Yes above has turned the generator off. It is turned on again so that the final
        // check depends on the main window's closing.
        f.server().withInstrument([](SimInstrument &qx) {
            qx.tgOn = true;
            qx.tgMode = 2;
        });
    }
    f.action("actionTracking_generator")->trigger();
    // Opening and the earlier window have left commands and questions behind; without clearing
    // both, the counts below would include them.
    f.server().clearLog();
    f.answerer().clear();

    f.answerer().answerNext(QMessageBox::StandardButton(answer));
    QCOMPARE(closeInEventLoop(f.window()), 0);

    QStringList expected = {"#STGS Off*", "#SITG 0*"};
    if (answer == QMessageBox::Yes)
        expected << "#SOFF*";
    // The pattern keeps commands that begin with "#S" and drops the "#?" queries. It would also
    // keep "#SMODA*", so the comparison shows that this closing does not send it.
    QCOMPARE(f.commands().filter(QRegularExpression("^#S")), expected);
    QCOMPARE(f.answerer().count(), 1); // only the main window's question
    // Starts as true, so the check fails unless the simulator's value was really read as off.
    bool on = true;
    f.server().withInstrument([&](SimInstrument &qx) { on = qx.tgOn; });
    QVERIFY(!on);
}

QTEST_MAIN(TestTGDialogWiring)
#include "test_tgdialog_wiring.moc"
