// The capacitance meter's calibration mode, its three steps and "Done", and the choice
// of the typical calibration when none is usable.

#include "test_capmeter_rig.h"

class TestCapMeterCal : public QObject
{
    Q_OBJECT
private slots:
    void calibrationProcedure_data();
    void calibrationProcedure();
    void calibrationDeclined();
    void typicalSelectedWithoutAnyCalibration_data();
    void typicalSelectedWithoutAnyCalibration();
};

void TestCapMeterCal::calibrationProcedure_data()
{
    QTest::addColumn<bool>("user");
    QTest::newRow("user calibration writes UserCal.dat") << true;
    QTest::newRow("typical calibration writes TypiCal.dat") << false;
}

void TestCapMeterCal::calibrationProcedure()
{
    QFETCH(bool, user);

    MeterRig rig;
    writeCalFile(fileUserCal, Finished, 84.0f, 88.0f, 87.0f);
    rig.open();
    rig.child<QRadioButton>("rbUserCal")->setChecked(true);
    QVERIFY(rig.box("ckbCal")->isVisible());
    const QString written = user ? fileUserCal : fileTypiCal;
    const QString kept = user ? fileTypiCal : fileUserCal;
    const QByteArray keptBefore = fileBytes(kept);
    const QByteArray writtenBefore = fileBytes(written);

    rig.answerer.answerNext(QMessageBox::Yes);
    rig.box("ckbCal")->setChecked(true);
    QVERIFY(!rig.timer()->isActive());
    QCOMPARE(rig.meter->height(), 390);
    if (!user) {
        // Switching to the typical calibration in calibration mode makes it the one calibrated.
        rig.child<QRadioButton>("rbTypiCal")->setChecked(true);
        QVERIFY(!useUserCal);
    }

    QPushButton *done = rig.child<QPushButton>("pbCalDone");
    QVERIFY(!done->isEnabled());
    rig.takeStep("ckbOpen", "83.50");
    QVERIFY(!done->isEnabled());
    rig.takeStep("ckbCalibrator", "88.20");
    QVERIFY(!done->isEnabled());
    rig.takeStep("ckbFix", "86.00");
    QVERIFY(done->isEnabled());
    rig.box("ckbFix")->setChecked(false);
    QVERIFY(!done->isEnabled());
    QVERIFY(rig.box("ckbFix")->styleSheet().contains("red"));
    rig.takeStep("ckbFix", "86.90");
    QVERIFY(done->isEnabled());
    QVERIFY(rig.box("ckbFix")->styleSheet().contains("black"));

    rig.answerer.answerNext(QMessageBox::No);
    done->click();
    QCOMPARE(fileBytes(written), writtenBefore);
    QVERIFY(rig.box("ckbCal")->isChecked());

    rig.answerer.answerNext(QMessageBox::Yes);
    done->click();
    const FileLevels saved = readCalFile(written);
    QCOMPARE(saved.open, 83.5f);
    QCOMPARE(saved.calibrator, 88.2f);
    QCOMPARE(saved.fixture, 86.9f);
    QCOMPARE(saved.checkcode, int(calDoneCheckcode));
    QCOMPARE(fileBytes(kept), keptBefore);
    // Back to measuring, with the steps cleared.
    QVERIFY(!rig.box("ckbCal")->isChecked());
    QVERIFY(!rig.box("ckbOpen")->isChecked() && !rig.box("ckbCalibrator")->isChecked() &&
            !rig.box("ckbFix")->isChecked());
    QVERIFY(rig.timer()->isActive());
    QCOMPARE(rig.meter->height(), 258);
    QStringList questions;
    for (const RecordedBox &b : rig.answerer.boxes())
        questions << b.text;
    QCOMPARE(questions.filter(doneQuestion).size(), 2);
    QCOMPARE(rig.answerer.pendingAnswers(), 0);

    // The new calibration is in force: its fixture level reads as 15.5 pF.
    rig.readWith(detReply("86.90"));
    QCOMPARE(rig.reading()->text(), QString("15.50 pF"));
}

void TestCapMeterCal::calibrationDeclined()
{
    MeterRig rig;
    writeCalFile(fileUserCal, Finished, 84.0f, 88.0f, 87.0f);
    rig.open();
    rig.child<QRadioButton>("rbUserCal")->setChecked(true);

    rig.answerer.answerNext(QMessageBox::No);
    rig.box("ckbCal")->setChecked(true);

    QCOMPARE(rig.answerer.count(), 1);
    QCOMPARE(rig.answerer.last().text, calibrateQuestion);
    QVERIFY(!rig.box("ckbCal")->isChecked());
    QVERIFY(rig.timer()->isActive());
    QCOMPARE(rig.meter->height(), 258);
}

void TestCapMeterCal::typicalSelectedWithoutAnyCalibration_data()
{
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("typicalShown"); // "Typical" checked afterwards
    QTest::addColumn<bool>("userActive");
    QTest::addColumn<bool>("calVisible");

    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok;
    // Stays with the user calibration; "Cal" ends hidden.
    QTest::newRow("user, then not the typical one")
        << QList<int>{yes, ok, no, ok} << false << false << true << false;
    QTest::newRow("user, then the typical one after all")
        << QList<int>{yes, ok, yes} << false << true << false << false;
    // No to the offer, then No to closing: the window shows the calibration still in force.
    QTest::newRow("not the user one, not closed")
        << QList<int>{no, no} << false << false << true << true;
    QTest::newRow("not the user one, closed")
        << QList<int>{no, yes} << true << false << true << true;
}

void TestCapMeterCal::typicalSelectedWithoutAnyCalibration()
{
    QFETCH(QList<int>, answers);
    QFETCH(bool, closed);
    QFETCH(bool, typicalShown);
    QFETCH(bool, userActive);
    QFETCH(bool, calVisible);

    MeterRig rig;
    writeCalFile(fileTypiCal, NoFile, 0, 0, 0);
    // The opening: Yes to the user calibration, its two warnings, no calibration now.
    for (int a : {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::No})
        rig.answerer.answerNext(QMessageBox::StandardButton(a));
    rig.open();
    QVERIFY(useUserCal);
    rig.answerer.clear();
    rig.sim.server().clearLog();

    for (int a : answers)
        rig.answerer.answerNext(QMessageBox::StandardButton(a));
    rig.child<QRadioButton>("rbTypiCal")->setChecked(true);

    QCOMPARE(rig.answerer.pendingAnswers(), 0);
    QCOMPARE(rig.answerer.unexpected(), 0);
    QCOMPARE(rig.meter->isClosed(), closed);
    QCOMPARE(rig.closeSignals, closed ? 1 : 0);
    // (a timed reading may come in between)
    QCOMPARE(rig.sim.server().commands().filter(QRegularExpression("^#S")),
             closed ? switchOffCommands : QStringList());
    if (closed)
        return;
    QCOMPARE(rig.child<QRadioButton>("rbTypiCal")->isChecked(), typicalShown);
    QCOMPARE(rig.child<QRadioButton>("rbUserCal")->isChecked(), !typicalShown);
    QCOMPARE(useUserCal, userActive);
    QCOMPARE(rig.box("ckbCal")->isVisible(), calVisible);
}

QTEST_MAIN(TestCapMeterCal)
#include "test_capmeter_cal.moc"
