// Closing the capacitance meter: the question, the switch-off sequence and its failures,
// and the switch-off the main window asks for when it closes.

#include "test_capmeter_rig.h"
#include "parallelmain.h"

class TestCapMeterClose : public QObject
{
    Q_OBJECT
private slots:
    void closing_data();
    void closing();
    void externalClosing();
    void handlerDuringTimedReading_data();
    void handlerDuringTimedReading();
};

void TestCapMeterClose::closing_data()
{
    QTest::addColumn<QString>("how"); // "button", "escape"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("failing"); // scripted to fail
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<bool>("closed");

    QTest::newRow("No") << "button" << int(QMessageBox::No) << "" << QStringList() << false;
    QTest::newRow("Yes") << "button" << int(QMessageBox::Yes) << "" << switchOffCommands << true;
    QTest::newRow("Escape asks too")
        << "escape" << int(QMessageBox::Yes) << "" << switchOffCommands << true;
    // The first refused command ends the sequence; the window closes all the same.
    QTest::newRow("Yes, stop refused")
        << "button" << int(QMessageBox::Yes) << "#SSTP*" << QStringList{"#SSTP*"} << true;
    QTest::newRow("Yes, generator refused") << "button" << int(QMessageBox::Yes) << "#STGS OFF*"
                                            << QStringList(switchOffCommands.mid(0, 3)) << true;
}

void TestCapMeterClose::closing()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(QString, failing);
    QFETCH(QStringList, commands);
    QFETCH(bool, closed);

    MeterRig rig;
    CapMeterDialog *meter = rig.open();
    rig.device.calls.clear();
    if (!failing.isEmpty())
        rig.device.script(failing, ScriptedDevice::fails(-103));
    rig.answerer.answerNext(QMessageBox::StandardButton(answer));
    if (!failing.isEmpty())
        rig.answerer.answerNext(QMessageBox::Ok);

    if (how == "escape")
        QTest::keyClick(meter, Qt::Key_Escape);
    else
        QTest::mouseClick(rig.child<QPushButton>("pbClose"), Qt::LeftButton);

    QVERIFY(rig.answerer.count() > 0);
    QCOMPARE(rig.answerer.boxes().first().text, closeQuestion);
    QCOMPARE(rig.answerer.boxes().first().buttons, QStringList({"&Yes", "&No"}));
    QCOMPARE(rig.device.calls.filter(QRegularExpression("^#S")), commands);
    QCOMPARE(meter->isClosed(), closed);
    QCOMPARE(meter->isVisible(), !closed);
    QCOMPARE(rig.closeSignals, closed ? 1 : 0);
    QCOMPARE(rig.timer()->isActive(), !closed);
    if (!failing.isEmpty()) {
        QCOMPARE(rig.answerer.count(), 2);
        QCOMPARE(rig.answerer.last().icon, QMessageBox::Critical);
        QCOMPARE(rig.answerer.last().text, QString("Error number -103 - RS232 error"));
    } else {
        QCOMPARE(rig.answerer.count(), 1);
    }
}

void TestCapMeterClose::externalClosing()
{
    MeterRig rig;
    CapMeterDialog *meter = rig.open();
    rig.sim.server().clearLog();

    meter->on_externalClosing();
    // Switched off without a question; the window stays and the main window is not told.
    QCOMPARE(rig.sim.server().commands(), switchOffCommands);
    QCOMPARE(rig.answerer.count(), 0);
    QVERIFY(meter->isVisible());
    QCOMPARE(rig.closeSignals, 0);
    QVERIFY(!rig.timer()->isActive());

    // A meter closed before has nothing more to switch off.
    rig.answerer.answerNext(QMessageBox::Yes);
    meter->close();
    rig.sim.server().clearLog();
    meter->on_externalClosing();
    QVERIFY(rig.sim.server().commands().isEmpty());
}

void TestCapMeterClose::handlerDuringTimedReading_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<QStringList>("commands"); // what the timed reading leads to
    QTest::addColumn<bool>("readingsGoOn");

    // The reading lets pending events run before its query. The operator's close arriving
    // there waits for the reading's end, then switches the meter off; the main window's stop
    // (part of the main window's own close) switches it off at once, so no query follows.
    QTest::newRow("closed by the operator")
        << "close" << QStringList("#?DET*") + switchOffCommands << false;
    QTest::newRow("stopped by the main window") << "external" << switchOffCommands << false;
    // Calibration mode entered there holds the readings until it is left.
    QTest::newRow("calibration mode entered") << "calibrate" << QStringList{"#?DET*"} << false;
    QTest::newRow("calibration declined") << "decline" << QStringList{"#?DET*"} << true;
}

void TestCapMeterClose::handlerDuringTimedReading()
{
    QFETCH(QString, handler);
    QFETCH(QStringList, commands);
    QFETCH(bool, readingsGoOn);

    MeterRig rig;
    writeCalFile(fileUserCal, Finished, 84.0f, 88.0f, 87.0f);
    CapMeterDialog *meter = rig.open();
    rig.timer()->stop();
    rig.device.calls.clear();
    if (handler == "calibrate" || handler == "decline")
        rig.child<QRadioButton>("rbUserCal")->setChecked(true);
    rig.answerer.answerNext(handler == "decline" ? QMessageBox::No : QMessageBox::Yes);

    // Queued while the previous exchange blocked the window.
    QTimer::singleShot(0, meter, [&] {
        if (handler == "close")
            meter->close();
        else if (handler == "external")
            meter->on_externalClosing();
        else
            rig.box("ckbCal")->setChecked(true);
    });
    QMetaObject::invokeMethod(meter, "on_det_timer_timeout");
    if (handler == "close")
        QVERIFY(waitUntil([&] { return meter->isClosed(); }, 10000));

    QCOMPARE(rig.answerer.unexpected(), 0);
    QCOMPARE(rig.device.calls, commands);
    QCOMPARE(rig.timer()->isActive(), readingsGoOn);
    QCOMPARE(meter->isClosed(), handler == "close");
}

QX_TEST_MAIN_PARALLEL(TestCapMeterClose)
#include "test_capmeter_close.moc"
