// The main window's side of the automatic calibration: opening, the two connections, and the
// stop and antenna-mode commands after the window closes.

#include "calibratore.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "parallelmain.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace
{

// The file this program writes beside itself; every test program has a folder of its own
// (tests/CMakeLists.txt), so test programs run side by side.
void removeProgramFolderFiles()
{
    QFile::remove(Calibratore::factorFilePath());
}

// The enabled states of three actions, held as one value so that a single QCOMPARE covers them
// together.
struct ToolActions {
    bool generator, capMeter, autoCal;
    bool operator==(const ToolActions &o) const
    {
        return generator == o.generator && capMeter == o.capMeter && autoCal == o.autoCal;
    }
};

ToolActions toolActions(MainWindowFixture &f)
{
    return {f.action("actionTracking_generator")->isEnabled(),
            f.action("actionCap_meter")->isEnabled(), f.action("actionCalibratore")->isEnabled()};
}

// Time of the first log entry with this command, or -1 when it was not sent. A difference of two
// such times means something only once both commands are known to be in the log.
qint64 sentAt(const QList<SimLogEntry> &log, const QByteArray &command)
{
    for (const SimLogEntry &entry : log) {
        if (entry.command == command)
            return entry.ms;
    }
    return -1;
}

} // namespace

// Each test builds its own MainWindowFixture on the stack, so the fixture is already gone when
// cleanup() deletes the calibration windows.
class TestCalibratoreWiring : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openAndClose_data();
    void openAndClose();
    void batteryPolling();
    void secondOpeningBuildsAFreshWindow();

private:
    // Opens the window from the menu, with short tables so that they come whole over the
    // serial link.
    Calibratore *open(MainWindowFixture &f, const QList<double> &frequencies = {1.0, 2.0});
};

void TestCalibratoreWiring::init()
{
    removeProgramFolderFiles();
}

void TestCalibratoreWiring::cleanup()
{
    // The calibration window has no parent and is still alive after close(), so neither the
    // fixture nor closing it frees it.
    qDeleteAll(topLevelWindows<Calibratore>());
    removeProgramFolderFiles();
}

// Returns the one window that the menu action added, or null if it added none or several.
// Comparing with the list taken beforehand matters because an earlier window, though closed, is
// still among the top-level ones.
Calibratore *TestCalibratoreWiring::open(MainWindowFixture &f, const QList<double> &frequencies)
{
    deviceOn = true;
    // Set before the trigger: the tables are downloaded while the window opens, and callers check
    // the rows without waiting.
    f.server().withInstrument([&](SimInstrument &qx) { qx.tableFrequenciesMHz = frequencies; });
    const QList<Calibratore *> before = topLevelWindows<Calibratore>();
    f.action("actionCalibratore")->trigger();
    Calibratore *opened = nullptr;
    for (Calibratore *window : topLevelWindows<Calibratore>()) {
        if (!before.contains(window)) {
            if (opened)
                return nullptr; // more than one new window
            opened = window;
        }
    }
    return opened;
}

void TestCalibratoreWiring::openAndClose_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestCalibratoreWiring::openAndClose()
{
    QFETCH(bool, confirm);

    MainWindowFixture f;
    Calibratore *window = open(f);
    QVERIFY(window);

    QStringList queries = {"#?ADC*", "#?CAL*"};
    for (int n = 0; n <= 57; ++n) {
        // The query numbers have gaps: 0-17, 24-25, 32-49 and 56-57 give 18 + 2 + 18 + 2 = 40
        // queries, expected in ascending order.
        if (n <= 17 || n == 24 || n == 25 || (n >= 32 && n <= 49) || n == 56 || n == 57)
            queries << QString("#?FCT %1*").arg(n);
    }
    QCOMPARE(f.commands(), queries);
    QVERIFY(window->isVisible());
    QVERIFY(!window->parentWidget());
    QCOMPARE(window->tables().at(0)->rowCount(), 2);
    QCOMPARE(toolActions(f), (ToolActions{false, false, false}));
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);

    // Taken before closing, to show afterwards that the antenna command left the mode flag and
    // both button styles alone.
    const bool hiz = hizMode;
    const QString antennaStyle = f.button("pbAntenna")->styleSheet();
    const QString hizStyle = f.button("pbHiZ")->styleSheet();
    f.server().clearLog();
    f.answerer().clear();
    // Queued before the click, since the question comes up inside click() and would otherwise find
    // no answer waiting.
    f.answerer().answerNext(confirm ? QMessageBox::Yes : QMessageBox::No);
    QElapsedTimer clock;
    clock.start();
    window->findChild<QPushButton *>("pbClose")->click();
    const qint64 took = clock.elapsed();

    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(window->isVisible(), !confirm);
    if (!confirm) {
        QCOMPARE(f.commands(), QStringList());
        QCOMPARE(toolActions(f), (ToolActions{false, false, false}));
        return;
    }
    // Stop, 200 ms, antenna input, 200 ms; the panel's own picture of the mode stays.
    const QList<SimLogEntry> log = f.server().wireLog();
    // Checked before the times: if "#SSTP*" were absent, its -1 could make the gap below look long
    // enough.
    QCOMPARE(f.commands(), QStringList({"#SSTP*", "#SMODA*"}));
    QVERIFY(sentAt(log, "#SMODA*") - sentAt(log, "#SSTP*") >= 195);
    // The click returns only after both pauses: 2 x 200 ms, less 5 ms of tolerance.
    QVERIFY(took >= 395);
    QCOMPARE(toolActions(f), (ToolActions{true, true, true}));
    QCOMPARE(hizMode, hiz);
    QCOMPARE(f.button("pbAntenna")->styleSheet(), antennaStyle);
    QCOMPARE(f.button("pbHiZ")->styleSheet(), hizStyle);
}

void TestCalibratoreWiring::batteryPolling()
{
    MainWindowFixture f;
    f.window()->initDevice(); // starts the battery timer
    QTimer *battery = nullptr;
    for (QTimer *timer : f.window()->findChildren<QTimer *>()) {
        // The timer is recognised by its 30-second interval alone.
        if (timer->interval() == 30000)
            battery = timer;
    }
    QVERIFY(battery);
    QVERIFY(battery->isActive());

    Calibratore *window = open(f);
    QVERIFY(window);
    // Emitting the window's signal by hand tests the main window's connection without running a
    // calibration.
    emit window->setBatteryCheckEnabled(false);
    QVERIFY(!battery->isActive());
    emit window->setBatteryCheckEnabled(true);
    QVERIFY(battery->isActive());
    QCOMPARE(battery->interval(), 30000);
}

void TestCalibratoreWiring::secondOpeningBuildsAFreshWindow()
{
    MainWindowFixture f;
    Calibratore *first = open(f, {1.0, 2.0});
    QVERIFY(first);
    f.answerer().answerNext(QMessageBox::Yes);
    first->close();
    QVERIFY(!first->isVisible());

    Calibratore *second = open(f, {5.0});
    QVERIFY(second);
    // The first window still exists, so a different pointer proves a new object and not a reused
    // address.
    QVERIFY(second != first);
    QVERIFY(second->isVisible());
    // The second download must leave the first window's tables untouched: two rows ending at 2.000
    // there, a single row at 5.000 here.
    for (int t = 0; t < 12; ++t) {
        QCOMPARE(first->tables().at(t)->rowCount(), 2);
        QCOMPARE(first->tables().at(t)->item(1, 0)->text(), QString("2.000"));
        QCOMPARE(second->tables().at(t)->rowCount(), 1);
        QCOMPARE(second->tables().at(t)->item(0, 0)->text(), QString("5.000"));
    }
}

QX_TEST_MAIN_PARALLEL(TestCalibratoreWiring)
#include "test_calibratore_wiring.moc"
