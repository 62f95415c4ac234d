// The capacitance meter window on its own, against the simulator: the start-up sequence,
// the calibration choice, the display of a reading and the window heights.
//
// The instrument set-up takes its fixed pauses (about two seconds) at every opening, so the
// display and height tables share one window each.

#include "frontend.h"
#include "parallelmain.h"
#include "test_capmeter_rig.h"

class TestCapMeter : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void openingSequence();
    void refusedSetUp_data();
    void refusedSetUp();
    void calibrationChoice_data();
    void calibrationChoice();
    void display_data();
    void display();
    void noRealSolution_data();
    void noRealSolution();
    void heights_data();
    void heights();
    void cleanupTestCase();

private:
    // The window the rows of one table share; it lives while that table runs, so that its
    // timer and its answerer never meet another test's window.
    std::unique_ptr<MeterRig> shared;
    QByteArray sharedFor;
    // The typical calibration is the worked example unless one is given.
    MeterRig &sharedRig(const CalValues *typical = nullptr);
};

void TestCapMeter::init()
{
    if (sharedFor != QTest::currentTestFunction())
        shared.reset();
}

MeterRig &TestCapMeter::sharedRig(const CalValues *typical)
{
    if (!shared) {
        sharedFor = QTest::currentTestFunction();
        shared = std::make_unique<MeterRig>();
        if (typical)
            writeCalFile(fileTypiCal, Finished, typical->calOpen, typical->calCalibrator,
                         typical->calFixture);
        shared->open();
        // The tables drive every reading themselves.
        shared->timer()->stop();
    }
    return *shared;
}

void TestCapMeter::openingSequence()
{
    MeterRig rig;
    QVERIFY(rig.opened);
    rig.sim.server().withInstrument([](SimInstrument &qx) { qx.setDetectorLevel(87.0); });
    CapMeterDialog *meter = rig.open();

    QCOMPARE(rig.sim.server().commands(), openingCommands);
    QCOMPARE(rig.answerer.count(), 0);
    QVERIFY(meter->isVisible());
    QVERIFY(!meter->isClosed());
    QCOMPARE(rig.reading()->text(), QString("15.50 pF"));
    QVERIFY(rig.timer() && rig.timer()->isActive());
    QCOMPARE(rig.timer()->interval(), 2000);
    QVERIFY(!rig.child<QLabel>("lbStatus")->isVisible());
    QVERIFY(rig.child<QRadioButton>("rbTypiCal")->isChecked());
    QVERIFY(!rig.box("ckbCal")->isVisible());
    QVERIFY(!useUserCal);
    // The window is centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QCOMPARE(meter->geometry().x(), (screen.width() - 1) / 2 - (meter->width() - 1) / 2);

    // The next reading comes from the timer.
    rig.sim.server().clearLog();
    rig.sim.server().withInstrument([](SimInstrument &qx) { qx.setDetectorLevel(88.0); });
    QVERIFY(waitUntil([&] { return rig.reading()->text() == "19.60 pF"; }, 5000));
    QCOMPARE(rig.sim.server().commands(), QStringList{"#?DET*"});
}

namespace
{
// What the meter sends to leave nothing transmitting when its set-up has failed.
const QStringList generatorAndMeterOff = {"#SITG 0*", "#STGS OFF*", "#SICM OFF*"};

// The commands the window has given by the time each box shows.
class CallsAtBox : public QObject
{
public:
    explicit CallsAtBox(const ScriptedDevice &device) : m_device(device)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (qobject_cast<QMessageBox *>(watched) && event->type() == QEvent::Show)
            calls << m_device.calls;
        return false;
    }
    QList<QStringList> calls;

private:
    const ScriptedDevice &m_device;
};
} // namespace

void TestCapMeter::refusedSetUp_data()
{
    QTest::addColumn<QString>("refused");
    QTest::addColumn<int>("sent");          // commands of the set-up on the wire
    QTest::addColumn<bool>("silentOff");    // the switch-off's commands find no answer
    QTest::addColumn<QString>("again"); // the set-up again: after another run's, a switch-on

    QTest::newRow("meter mode") << "#SICM ON*" << 1 << false << "";
    QTest::newRow("analyser frequency") << "#SMAF" << 7 << false << "";
    QTest::newRow("hold time") << "#SMHT" << 12 << false << "";
    // Each step of the switch-off is tried whatever the one before gave.
    QTest::newRow("generator load, its removal refused too") << "#SITG" << 4 << false << "";
    // Nothing of the switch-off is reported: the box tells the refusal that led to it.
    QTest::newRow("switch-off unanswered") << "#SMAF" << 7 << true << "";
    QTest::newRow("set up again after another run") << "#SMAF" << 7 << false << "foreign run";
    QTest::newRow("set up again after a switch-on") << "#SMAF" << 7 << false << "switch-on";
}

void TestCapMeter::refusedSetUp()
{
    QFETCH(QString, refused);
    QFETCH(int, sent);
    QFETCH(bool, silentOff);
    QFETCH(QString, again);
    const bool setUpAgain = !again.isEmpty();

    MeterRig rig;
    SimFault refuse;
    refuse.kind = SimFault::Refuse;
    if (setUpAgain) {
        rig.open();
        QVERIFY(!rig.meter->isClosed());
        QObject::connect(FrontEnd::instance(), &FrontEnd::devicePowerChanged, rig.meter,
                         &CapMeterDialog::followInstrumentPower);
        rig.timer()->stop();
        rig.sim.server().clearLog();
        rig.device.calls.clear();
    }
    rig.sim.server().setFault(refused, refuse);
    // A code of its own, which the box must not show.
    if (silentOff) {
        for (const QString &command : generatorAndMeterOff)
            rig.device.script(command, ScriptedDevice::fails(-1));
    }
    rig.answerer.answerNext(QMessageBox::Ok);
    CallsAtBox atBox(rig.device);
    if (again == "foreign run") {
        // Another window's run has taken the meter mode away; once it has ended the meter
        // sets itself up again.
        deviceOn = true;
        capMeterOn = false;
        FrontEnd::notify();
        QTRY_VERIFY_WITH_TIMEOUT(rig.meter->isClosed(), 20000);
    } else if (again == "switch-on") {
        // The program has switched the instrument off and on again.
        FrontEnd::setDeviceOn(false);
        FrontEnd::setDeviceOn(true);
        QVERIFY(rig.meter->isClosed());
    } else {
        rig.open();
    }
    CapMeterDialog *meter = rig.meter;

    // Closed without the closing question, never shown again; the generator and the meter
    // mode switched off before the box.
    QVERIFY(meter->isClosed());
    QVERIFY(!meter->isVisible());
    const QStringList setUp = openingCommands.mid(0, sent);
    QCOMPARE(rig.device.calls, setUp + generatorAndMeterOff);
    QCOMPARE(rig.sim.server().commands(), silentOff ? setUp : setUp + generatorAndMeterOff);
    QCOMPARE(atBox.calls, QList<QStringList>{setUp + generatorAndMeterOff});
    QCOMPARE(rig.answerer.count(), 1);
    QCOMPARE(rig.answerer.last().icon, QMessageBox::Critical);
    QCOMPARE(rig.answerer.last().title, QString("QX7710Utility"));
    // (closed within the construction, before anything could be connected to it)
    QCOMPARE(rig.closeSignals, setUpAgain ? 1 : 0);
    QVERIFY(!rig.timer()->isActive());
    // The box tells the refusal, as the transport reports it.
    QVERIFY(!rig.port.sendCommand(setUp.last()));
    QCOMPARE(rig.answerer.last().text, exchangeErrorText(&rig.port));
    if (silentOff)
        return;
    const SimFrontEnd qx = rig.sim.server().frontEnd();
    QVERIFY2(!qx.tgOn && qx.tgMode == 0 && !qx.capMeterOn, qx.describe().constData());
}

void TestCapMeter::calibrationChoice_data()
{
    QTest::addColumn<int>("typical"); // FileState
    QTest::addColumn<int>("user");
    QTest::addColumn<QList<int>>("answers"); // QMessageBox::StandardButton, in order
    QTest::addColumn<QStringList>("texts");  // every box, in order
    QTest::addColumn<bool>("closed");
    QTest::addColumn<bool>("userSelected");
    QTest::addColumn<bool>("calibrating");
    QTest::addColumn<int>("height");

    const int yes = QMessageBox::Yes, no = QMessageBox::No, ok = QMessageBox::Ok;
    QTest::newRow("typical finished") << int(Finished) << int(NoFile) << QList<int>{}
                                      << QStringList{} << false << false << false << 258;
    // The record rebuilt from the parameters can't be read right here (no fixture level, or
    // one too close to the open level): a calibration is needed.
    QTest::newRow("typical missing, No")
        << int(NoFile) << int(Finished) << QList<int>{no, ok}
        << QStringList{typicalQuestion, calibrationNeeded} << true << false << false << 0;
    QTest::newRow("typical unfinished, No")
        << int(Unfinished) << int(Finished) << QList<int>{no, ok}
        << QStringList{typicalQuestion, calibrationNeeded} << true << false << false << 0;
    QTest::newRow("typical missing, Yes, user finished")
        << int(NoFile) << int(Finished) << QList<int>{yes} << QStringList{typicalQuestion} << false
        << true << false << 258;
    // Warned twice, then offered the calibration at once.
    QTest::newRow("neither, calibration declined")
        << int(NoFile) << int(Unfinished) << QList<int>{yes, ok, ok, no}
        << QStringList{typicalQuestion, userWarning, userWarning, calibrateQuestion} << false
        << true << false << 258;
    QTest::newRow("neither, calibration accepted")
        << int(NoFile) << int(NoFile) << QList<int>{yes, ok, ok, yes}
        << QStringList{typicalQuestion, userWarning, userWarning, calibrateQuestion} << false
        << true << true << 390;
}

void TestCapMeter::calibrationChoice()
{
    QFETCH(int, typical);
    QFETCH(int, user);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, texts);
    QFETCH(bool, closed);
    QFETCH(bool, userSelected);
    QFETCH(bool, calibrating);
    QFETCH(int, height);

    MeterRig rig;
    writeCalFile(fileTypiCal, FileState(typical), 83.0f, 87.5f, 86.5f);
    writeCalFile(fileUserCal, FileState(user), 84.0f, 88.0f, 87.0f);
    // Something else in the parameters than in the file, to see which one is written.
    paramCalOpen = 83.5f;
    paramCalCalibrator = 88.5f;
    useUserCal = true;
    for (int a : answers)
        rig.answerer.answerNext(QMessageBox::StandardButton(a));

    CapMeterDialog *meter = rig.open();

    QStringList shownTexts;
    for (const RecordedBox &b : rig.answerer.boxes())
        shownTexts << b.text;
    QCOMPARE(shownTexts, texts);
    QCOMPARE(rig.answerer.unexpected(), 0);
    for (const RecordedBox &b : rig.answerer.boxes()) {
        QCOMPARE(b.title, QString("QX7710Utility"));
        QCOMPARE(b.icon, QMessageBox::Warning);
        QCOMPARE(b.buttons, b.text == userWarning || b.text == calibrationNeeded
                                ? QStringList{"OK"}
                                : QStringList({"&Yes", "&No"}));
    }
    QCOMPARE(meter->isClosed(), closed);
    QCOMPARE(meter->isVisible(), !closed);
    QCOMPARE(useUserCal, userSelected);

    if (closed) {
        // Nothing reached the instrument, and no typical file is marked finished (a rebuild
        // that can be read right is in test_capmeter_cal).
        QVERIFY(rig.sim.server().commands().isEmpty());
        const FileLevels t = readCalFile(fileTypiCal);
        QCOMPARE(t.exists, typical != NoFile);
        QCOMPARE(t.checkcode, 0);
        return;
    }
    QCOMPARE(rig.sim.server().commands(), openingCommands);
    QCOMPARE(rig.child<QRadioButton>("rbUserCal")->isChecked(), userSelected);
    QCOMPARE(rig.box("ckbCal")->isVisible(), userSelected);
    QCOMPARE(rig.box("ckbCal")->isChecked(), calibrating);
    QCOMPARE(meter->height(), height);
    // Measuring starts even when the opening has entered calibration mode.
    QVERIFY(rig.timer()->isActive());
}

void TestCapMeter::display_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("monopole");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<bool>("arial"); // the font has been set back to Arial by now
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("raw");

    // The rows run in order on one window: some are about what the row before left.
    QTest::newRow("fixture level, Total") << detReply("87.00") << false << "15.50 pF" << blackStyle
                                          << 24 << false << "No counterpoise"
                                          << "87.00 dBuV";
    QTest::newRow("fixture level, Monopole")
        << detReply("87.00") << true << "8.20 pF" << blackStyle << 24 << false << "No counterpoise"
        << "87.00 dBuV";
    // Below the offset the difference is clamped; the status uses the full value.
    QTest::newRow("6.3 pF, Monopole")
        << detReply("85.00") << true << "0.00 pF" << blackStyle << 24 << false << "Antenna err."
        << "85.00 dBuV";
    // Nothing is connected below the open level: the reading stays red, the input is bare.
    QTest::newRow("below the open level")
        << detReply("83.00") << false << "0 pF" << redStyle << 24 << false << "No antenna"
        << "83.00 dBuV";
    QTest::newRow("plain after 0 pF")
        << detReply("88.00") << false << "19.60 pF" << blackStyle << 24 << true << "Antenna OK"
        << "88.00 dBuV";
    QTest::newRow("above 100 pF") << detReply("110.00") << false << ">100 pF" << redStyle << 20
                                  << true << "Short"
                                  << "110.00 dBuV";
    QTest::newRow("font back after >100 pF")
        << detReply("87.00") << false << "15.50 pF" << blackStyle << 24 << true << "No counterpoise"
        << "87.00 dBuV";
    QTest::newRow("over-range reply")
        << detReply("84.00", "OVER") << false << ">100 pF" << redStyle << 20 << true << "Short"
        << "84.00 dBuV";
    QTest::newRow("over-range cleared")
        << detReply("84.00") << false << "0.00 pF" << blackStyle << 24 << true << "No antenna"
        << "84.00 dBuV";
    QTest::newRow("level that is no number")
        << detReply("abc") << false << "0 pF" << redStyle << 24 << true << "No antenna"
        << "0.00 dBuV";
}

void TestCapMeter::display()
{
    QFETCH(QString, reply);
    QFETCH(bool, monopole);
    QFETCH(QString, text);
    QFETCH(QString, style);
    QFETCH(int, pointSize);
    QFETCH(bool, arial);
    QFETCH(QString, status);
    QFETCH(QString, raw);

    MeterRig &rig = sharedRig();
    capmeasMode = true;
    rig.box("ckbExtend")->setChecked(true);
    rig.child<QRadioButton>(monopole ? "rbMonopoleCap" : "rbTotalCap")->setChecked(true);

    rig.readWith(reply);

    QLabel *label = rig.reading();
    QCOMPARE(label->text(), text);
    QCOMPARE(label->styleSheet(), style);
    QCOMPARE(label->font().pointSize(), pointSize);
    QVERIFY(label->font().bold());
    if (arial)
        QCOMPARE(label->font().family(), QString("Arial"));
    QCOMPARE(rig.child<QLabel>("lbExtInfo")->text(), status);
    if (!status.isEmpty())
        QCOMPARE(rig.child<QLabel>("lbExtInfo")->styleSheet(),
                 status == "Antenna OK" ? blackStyle : redStyle);
    QCOMPARE(rig.child<QLabel>("lbMeas")->text(), raw);
    QCOMPARE(rig.answerer.count(), 0);
}

// A record whose model bends down beyond the range (at about 127 pF, 93.7 dBuV), admitted all
// the same: above that it has no real solution, which is a capacitance beyond its peak.
void TestCapMeter::noRealSolution_data()
{
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<QString>("status");

    QTest::newRow("top of the model") << "93.70"
                                      << ">100 pF" << 20 << "Short";
    QTest::newRow("just beyond the peak") << "93.80"
                                          << ">100 pF" << 20 << "Short";
    QTest::newRow("far beyond the peak") << "96.00"
                                         << ">100 pF" << 20 << "Short";
    QTest::newRow("infinite level") << "inf"
                                    << ">100 pF" << 20 << "Short";
    // Nothing connected, or nothing read: no capacitance at all.
    QTest::newRow("below the open level") << "83.00"
                                          << "0 pF" << 24 << "No antenna";
    QTest::newRow("level that is not a number") << "nan"
                                                << "0 pF" << 24 << "";
}

void TestCapMeter::noRealSolution()
{
    QFETCH(QString, level);
    QFETCH(QString, text);
    QFETCH(int, pointSize);
    QFETCH(QString, status);

    CalValues bendingDown;
    bendingDown.calOpen = 84.0f;
    bendingDown.calCalibrator = 88.0f;
    bendingDown.calFixture = 87.35f;
    QVERIFY(calibrationAdmissible(bendingDown));
    MeterRig &rig = sharedRig(&bendingDown);
    dispExtended = true;
    QLabel *line = rig.child<QLabel>("lbExtInfo");
    line->setText("before");

    rig.readWith(detReply(level));

    QCOMPARE(rig.reading()->text(), text);
    QCOMPARE(rig.reading()->styleSheet(), redStyle);
    QCOMPARE(rig.reading()->font().pointSize(), pointSize);
    // No class for not-a-number: the status line is emptied.
    QCOMPARE(line->text(), status);
    if (!status.isEmpty())
        QCOMPARE(line->styleSheet(), redStyle);
    QCOMPARE(rig.answerer.count(), 0);
}

void TestCapMeter::heights_data()
{
    QTest::addColumn<bool>("calibration");
    QTest::addColumn<bool>("extended");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("meterHeight"); // gbCapMeter
    QTest::addColumn<int>("measureY");    // gbMeasureCap
    QTest::addColumn<int>("closeY");      // pbClose
    QTest::addColumn<int>("calGroupY");   // gbCal

    QTest::newRow("measuring") << false << false << 258 << 94 << 105 << 226 << 246;
    QTest::newRow("measuring, extended") << false << true << 288 << 128 << 135 << 256 << 276;
    QTest::newRow("calibrating") << true << false << 390 << 94 << 105 << 226 << 246;
    QTest::newRow("calibrating, extended") << true << true << 420 << 128 << 135 << 256 << 276;
}

void TestCapMeter::heights()
{
    QFETCH(bool, calibration);
    QFETCH(bool, extended);
    QFETCH(int, height);
    QFETCH(int, meterHeight);
    QFETCH(int, measureY);
    QFETCH(int, closeY);
    QFETCH(int, calGroupY);

    MeterRig &rig = sharedRig();
    CapMeterDialog *meter = rig.meter;
    rig.box("ckbCal")->setVisible(true);
    rig.box("ckbExtend")->setChecked(extended);
    if (calibration)
        rig.answerer.answerNext(QMessageBox::Yes);
    rig.box("ckbCal")->setChecked(calibration);
    const QPoint where = meter->geometry().topLeft();

    // Whatever height the compact call sets, the mode's height follows.
    meter->setCompactHeight();

    QCOMPARE(meter->height(), height);
    QCOMPARE(meter->geometry().topLeft(), where);
    QCOMPARE(rig.child<QGroupBox>("gbCapMeter")->height(), meterHeight);
    const QRect typUser = rig.child<QGroupBox>("gbTypUser")->geometry();
    QCOMPARE(typUser.y(), measureY + 58);
    QCOMPARE(rig.child<QGroupBox>("gbMeasureCap")->geometry(),
             QRect(typUser.x(), measureY, typUser.width(), typUser.height()));
    QCOMPARE(rig.child<QPushButton>("pbClose")->y(), closeY);
    QCOMPARE(rig.box("ckbCal")->y(), closeY + 2);
    QCOMPARE(rig.child<QGroupBox>("gbCal")->y(), calGroupY);
    // Outside calibration mode the window ends 12 px into the group: none of it shows.
    QCOMPARE(rig.child<QGroupBox>("gbCal")->isVisible(), calibration);
    QCOMPARE(dispExtended, extended);
    QCOMPARE(rig.answerer.unexpected(), 0);

    rig.box("ckbCal")->setChecked(false);
    QCOMPARE(meter->height(), extended ? 288 : 258);
    QVERIFY(!rig.child<QGroupBox>("gbCal")->isVisible());
}

void TestCapMeter::cleanupTestCase()
{
    shared.reset();
}

QX_TEST_MAIN_PARALLEL(TestCapMeter)
#include "test_capmeter.moc"
