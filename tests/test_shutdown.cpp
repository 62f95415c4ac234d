// The main window taking over the link (setConnection) and ending the program: the orderly
// close, which may switch the instrument off and always saves, and "&Exit", which doesn't.

#include "iqx7710devices.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "sportqx7710.h"
#include "testenv.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace
{
// Both are bare file names, so they resolve against the working directory. The close test and the
// exit test can therefore delete and look for them by the same names the program writes.
const char *const settingsFile = "QX7710Utility";
const char *const parametersFile = "QX7710Init";

} // namespace

// The tests drive the real window and judge it by four traces: the commands the simulated
// instrument received, the message boxes, the shared flags such as deviceOn and deviceConnected,
// and the two files on disk.
class TestShutdown : public QObject
{
    Q_OBJECT
private slots:
    void setConnection_data();
    void setConnection();
    void closeSwitchesOffOnRequestAndSaves_data();
    void closeSwitchesOffOnRequestAndSaves();
    void exitEndsAtOnceWithoutSaving();
};

void TestShutdown::setConnection_data()
{
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("serialNumberAnswered");
    // The exact list of commands expected, so an extra or repeated send fails the row as surely as
    // a missing one.
    QTest::addColumn<QStringList>("wire");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("box");
    QTest::newRow("identified link")
        << true << true << QStringList{"#?S/N*"} << "QX77100042" << false;
    QTest::newRow("not connected") << false << true << QStringList() << "unchanged" << false;
    // The label must end up empty, not "unchanged": a failed read clears the old number as well as
    // raising the box.
    QTest::newRow("no serial number") << true << false << QStringList{"#?S/N*"} << "" << true;
}

void TestShutdown::setConnection()
{
    QFETCH(bool, connected);
    QFETCH(bool, serialNumberAnswered);
    QFETCH(QStringList, wire);
    QFETCH(QString, label);
    QFETCH(bool, box);
    MainWindowFixture f;
    QVERIFY(deviceConnected);
    deviceConnected = connected;
    if (!serialNumberAnswered)
        f.server().setFault("#?S/N*", SimFault{SimFault::Silent});
    auto *lbSN = f.child<QLabel>("lbSN");
    // A marker text tells a label that was never touched ("not connected") from one that was
    // cleared ("no serial number").
    lbSN->setText("unchanged");

    // Both arguments are ignored whatever they are.
    f.window()->setConnection(1, 4242);

    QCOMPARE(f.commands(), wire);
    QCOMPARE(lbSN->text(), label);
    QCOMPARE(deviceConnected, connected);
    QCOMPARE(f.answerer().count(), box ? 1 : 0);
    if (box) {
        const RecordedBox &b = f.answerer().last();
        QCOMPARE(b.icon, QMessageBox::NoIcon);
        QCOMPARE(b.title, QString());
        QCOMPARE(b.text, QString("Connection error %1.\n Check if the ZEB QX7710 is switched "
                                 "on/connected.")
                             .arg(f.device()->getLastError()));
        QCOMPARE(b.buttons, QStringList{"OK"});
    }
}

void TestShutdown::closeSwitchesOffOnRequestAndSaves_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("meterOpen");
    // 0 means that no question is expected, so no answer is queued for that row.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("wire");
    QTest::newRow("on, Yes") << true << false << int(QMessageBox::Yes) << QStringList{"#SOFF*"};
    QTest::newRow("on, No") << true << false << int(QMessageBox::No) << QStringList();
    QTest::newRow("off: no question") << false << false << 0 << QStringList();
    QTest::newRow("meter open, Yes")
        << true << true << int(QMessageBox::Yes) << QStringList{"#SOFF*"};
}

void TestShutdown::closeSwitchesOffOnRequestAndSaves()
{
    QFETCH(bool, on);
    QFETCH(bool, meterOpen);
    QFETCH(int, answer);
    QFETCH(QStringList, wire);
    MainWindowFixture f;
    f.window()->show();
    // The flags are set directly, without any exchange, so the wire list holds just what the close
    // itself sends.
    deviceOn = on;
    capMeterOpen = meterOpen;
    // Read before the file is removed below; the close has to write the same language back into a
    // new file.
    const QString language =
        QSettings(settingsFile, QSettings::IniFormat).value("language").toString();
    // With both files gone beforehand, finding them after the close proves that the close wrote
    // them.
    QFile::remove(settingsFile);
    QFile::remove(parametersFile);
    if (answer)
        f.answerer().answerNext(QMessageBox::StandardButton(answer));
    // The meter must be told before the operator is asked anything.
    int boxesWhenMeterTold = -1;
    QSignalSpy meterTold(f.window(), &MainWindow::forceCapMeterCloseing);
    // The spy only counts emissions. This lambda runs during the emission and notes how many boxes
    // had been shown by then: 0 if the meter was told first, 1 if the question came before it.
    connect(f.window(), &MainWindow::forceCapMeterCloseing,
            [&] { boxesWhenMeterTold = f.answerer().count(); });
    // The service trail of the close: each line must appear (a missing one fails the test).
    const ScopedLogRules trail("qx.ui.debug=true");
    if (meterOpen)
        QTest::ignoreMessage(QtDebugMsg, "close Emitted");
    QTest::ignoreMessage(QtDebugMsg, "closeEvent");

    QCOMPARE(closeInEventLoop(f.window()), 0);

    QVERIFY(!f.window()->isVisible());
    QCOMPARE(f.commands(), wire);
    QCOMPARE(f.answerer().count(), on ? 1 : 0);
    if (on) {
        const RecordedBox &b = f.answerer().last();
        QCOMPARE(b.icon, QMessageBox::Warning);
        QCOMPARE(b.text, QString("The QX7710 will be switched off, are you sure?\nIf 'No' the "
                                 "QX7710 will be left on."));
    }
    QCOMPARE(meterTold.count(), meterOpen ? 1 : 0);
    if (meterOpen)
        QCOMPARE(boxesWhenMeterTold, 0);
    // The link is closed whatever the answer; the instrument is left as it was otherwise.
    QVERIFY(!deviceConnected);
    QVERIFY(!f.device()->connected);
    // Even after "Yes" has sent #SOFF*, the flag keeps the value it had before the close.
    QCOMPARE(deviceOn, on);

    QVERIFY(QFile::exists(parametersFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value("language").toString(), language);
    // restoreGeometry returns false for empty or malformed data, so this also proves that a usable
    // geometry was saved.
    QVERIFY(f.window()->restoreGeometry(settings.value("geometry").toByteArray()));
}

// The child opens the parent's simulator, so that the parent can see what reached the
// instrument, and works in the parent's folder, so that the parent can see what was written.
void TestShutdown::exitEndsAtOnceWithoutSaving()
{
    // This function runs in two processes: the child takes this branch, the parent skips it and
    // starts the child below.
    if (childScenario() == "exit") {
        auto *port = new SPortQx7710();
        port->setPortSettings("COM7,115200,8,N,1");
        QVERIFY(port->openDevice());
        MainWindow window;
        window.device = port;
        deviceOn = deviceConnected = true;
        window.show();
        // Removed after the window is up, so that files written while it started can't pass for a
        // save on exit.
        QFile::remove(settingsFile);
        QFile::remove(parametersFile);
        window.findChild<QAction *>("action_Exit")->trigger();
        // Reached only if trigger() returns, that is, if the action did not end the process.
        QFAIL("still running after \"&Exit\"");
    }

    SimFixture sim;
    QVERIFY(sim.isValid());
    const ChildResult child = runChild("exitEndsAtOnceWithoutSaving", "exit");
    QVERIFY2(child.finished && !child.crashed, child.output.constData());
    QCOMPARE(child.exitCode, 0);
    // A check that fails in the child, such as openDevice, also prints FAIL, so a child that never
    // got as far as "&Exit" can't pass.
    QVERIFY2(!child.output.contains("FAIL"), child.output.constData());
    // deviceOn was true in the child, yet not even #SOFF* may arrive.
    QVERIFY(sim.server().commands().isEmpty());
    QVERIFY(!QFile::exists(settingsFile));
    QVERIFY(!QFile::exists(parametersFile));
}

QTEST_MAIN(TestShutdown)
#include "test_shutdown.moc"
