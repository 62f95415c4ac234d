// The capacitance meter's calibration mode, its three steps and "Done", the choice of the
// typical calibration when none is usable, and the records that can't give right readings.

#include "test_capmeter_rig.h"
#include "parallelmain.h"

class TestCapMeterCal : public QObject
{
    Q_OBJECT
private slots:
    void calibrationProcedure_data();
    void calibrationProcedure();
    void calibrationDeclined();
    void typicalSelectedWithoutAnyCalibration_data();
    void typicalSelectedWithoutAnyCalibration();
    void rebuiltTypicalCalibration_data();
    void rebuiltTypicalCalibration();
    void unusableLevelsAtDone_data();
    void unusableLevelsAtDone();
    void unusableFinishedFile_data();
    void unusableFinishedFile();
};

namespace
{
QStringList boxTexts(const ModalAnswerer &answerer)
{
    QStringList texts;
    for (const RecordedBox &b : answerer.boxes())
        texts << b.text;
    return texts;
}

// Puts a folder in the place of a file while a box with the given text is up: the file was
// there to be read, and is gone when the program writes it.
class FolderWhileAsked : public QObject
{
public:
    FolderWhileAsked(const QString &file, const QString &question)
        : m_file(file), m_question(question)
    {
        qApp->installEventFilter(this);
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show && box->text() == m_question && !done)
            done = QFile::remove(m_file) && QDir().mkdir(m_file);
        return false;
    }
    bool done = false;

private:
    QString m_file;
    QString m_question;
};
} // namespace

void TestCapMeterCal::calibrationProcedure_data()
{
    QTest::addColumn<bool>("user");
    QTest::addColumn<bool>("folder"); // a folder has the name of the file to write

    QTest::newRow("user calibration writes UserCal.dat") << true << false;
    QTest::newRow("typical calibration writes TypiCal.dat") << false << false;
    // Not saved: the operator is told, and the calibration is in force all the same.
    QTest::newRow("UserCal.dat a folder") << true << true;
}

void TestCapMeterCal::calibrationProcedure()
{
    QFETCH(bool, user);
    QFETCH(bool, folder);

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

    if (folder) {
        QVERIFY(QFile::remove(written));
        QVERIFY(QDir().mkdir(written));
    }
    rig.answerer.answerNext(QMessageBox::Yes);
    if (folder)
        rig.answerer.answerNext(QMessageBox::Ok);
    done->click();
    QCOMPARE(rig.answerer.unexpected(), 0);
    if (folder) {
        QCOMPARE(rig.answerer.last().text, notSavedInFolder(written));
        QCOMPARE(rig.answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(rig.answerer.last().title, QString("QX7710Utility"));
        QCOMPARE(rig.answerer.last().buttons, QStringList{"OK"});
        QVERIFY(QFileInfo(written).isDir());
        QVERIFY(QDir(written).isEmpty());
    } else {
        const FileLevels saved = readCalFile(written);
        QCOMPARE(saved.open, 83.5f);
        QCOMPARE(saved.calibrator, 88.2f);
        QCOMPARE(saved.fixture, 86.9f);
        QCOMPARE(saved.checkcode, int(calDoneCheckcode));
    }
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

// No typical calibration and No to the user one: the typical record is rebuilt from the
// parameters' levels (84 and 88 dBuV here) with whatever fixture level the record held. Only
// a rebuilt record that the meter can read is written as finished.
void TestCapMeterCal::rebuiltTypicalCalibration_data()
{
    QTest::addColumn<int>("typical"); // FileState of "TypiCal.dat" before
    QTest::addColumn<float>("fixture");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("folder"); // a folder takes the file's place during the question

    QTest::newRow("no file: no fixture level") << int(NoFile) << 0.0f << false << false;
    QTest::newRow("unfinished file with a fixture level")
        << int(Unfinished) << 87.0f << true << false;
    QTest::newRow("unfinished file, fixture above the calibrator")
        << int(Unfinished) << 89.0f << false << false;
    // Worth saving, but it can't be: the operator is told.
    QTest::newRow("unfinished file, then a folder in its place")
        << int(Unfinished) << 87.0f << false << true;
}

void TestCapMeterCal::rebuiltTypicalCalibration()
{
    QFETCH(int, typical);
    QFETCH(float, fixture);
    QFETCH(bool, saved);
    QFETCH(bool, folder);

    MeterRig rig;
    writeCalFile(fileTypiCal, FileState(typical), 83.0f, 87.5f, fixture);
    const QByteArray before = fileBytes(fileTypiCal);
    std::unique_ptr<FolderWhileAsked> folderWhileAsked;
    if (folder)
        folderWhileAsked = std::make_unique<FolderWhileAsked>(fileTypiCal, typicalQuestion);
    rig.answerer.answerNext(QMessageBox::No);
    if (!saved)
        rig.answerer.answerNext(QMessageBox::Ok);
    rig.open();

    QVERIFY(rig.meter->isClosed());
    QVERIFY(rig.sim.server().commands().isEmpty());
    QCOMPARE(rig.answerer.unexpected(), 0);
    if (folder) {
        QVERIFY(folderWhileAsked->done);
        QCOMPARE(boxTexts(rig.answerer),
                 QStringList({typicalQuestion, notSavedInFolder(fileTypiCal)}));
        const RecordedBox &warning = rig.answerer.last();
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.title, QString("QX7710Utility"));
        QCOMPARE(warning.buttons, QStringList{"OK"});
        QVERIFY(QFileInfo(fileTypiCal).isDir());
    } else if (saved) {
        QCOMPARE(boxTexts(rig.answerer), QStringList{typicalQuestion});
        const FileLevels t = readCalFile(fileTypiCal);
        QCOMPARE(t.open, 84.0f);
        QCOMPARE(t.calibrator, 88.0f);
        QCOMPARE(t.fixture, fixture);
        QCOMPARE(t.checkcode, int(calDoneCheckcode));
    } else {
        // Told that a calibration is needed; the file stays as it was, not finished.
        QCOMPARE(boxTexts(rig.answerer), QStringList({typicalQuestion, calibrationNeeded}));
        const RecordedBox &warning = rig.answerer.last();
        QCOMPARE(warning.icon, QMessageBox::Warning);
        QCOMPARE(warning.title, QString("QX7710Utility"));
        QCOMPARE(warning.buttons, QStringList{"OK"});
        QCOMPARE(fileBytes(fileTypiCal), before);
    }
    folderWhileAsked.reset();

    // The next opening: a saved record is in force, so an open input reads 0 pF; otherwise
    // the question comes again.
    delete rig.meter.data();
    rig.answerer.clear();
    if (!saved) {
        rig.answerer.answerNext(QMessageBox::No);
        rig.answerer.answerNext(QMessageBox::Ok);
    }
    rig.open();
    QCOMPARE(rig.meter->isClosed(), !saved);
    if (saved) {
        QCOMPARE(rig.answerer.count(), 0);
        rig.readWith(detReply("84.00"));
        QCOMPARE(rig.reading()->text(), QString("0.00 pF"));
    } else {
        QCOMPARE(boxTexts(rig.answerer), QStringList({typicalQuestion, calibrationNeeded}));
    }
}

// "Done" with levels that can't make a model: nothing is written, the active record stays,
// and the window stays in calibration mode for the steps to be taken again.
void TestCapMeterCal::unusableLevelsAtDone_data()
{
    QTest::addColumn<QStringList>("levels"); // open, calibrator, fixture

    QTest::newRow("standards not connected") << QStringList{"85.00", "85.00", "85.00"};
    QTest::newRow("fixture above the calibrator") << QStringList{"84.00", "88.00", "89.00"};
    QTest::newRow("calibrator below the open level") << QStringList{"88.00", "84.00", "86.00"};
}

void TestCapMeterCal::unusableLevelsAtDone()
{
    QFETCH(QStringList, levels);

    MeterRig rig;
    writeCalFile(fileUserCal, Finished, 84.0f, 88.0f, 87.0f);
    rig.open();
    rig.child<QRadioButton>("rbUserCal")->setChecked(true);
    const QByteArray before = fileBytes(fileUserCal);
    rig.answerer.answerNext(QMessageBox::Yes);
    rig.box("ckbCal")->setChecked(true);
    rig.takeStep("ckbOpen", levels.at(0));
    rig.takeStep("ckbCalibrator", levels.at(1));
    rig.takeStep("ckbFix", levels.at(2));
    rig.answerer.clear();
    rig.answerer.answerNext(QMessageBox::Ok);

    rig.child<QPushButton>("pbCalDone")->click();

    QCOMPARE(boxTexts(rig.answerer), QStringList{calibrationNeeded});
    QCOMPARE(rig.answerer.last().icon, QMessageBox::Warning);
    QCOMPARE(rig.answerer.last().buttons, QStringList{"OK"});
    QCOMPARE(fileBytes(fileUserCal), before);
    QVERIFY(rig.box("ckbCal")->isChecked());
    QVERIFY(rig.child<QPushButton>("pbCalDone")->isEnabled());

    // The calibration in force is still the one from the file.
    rig.answerer.clear();
    rig.box("ckbCal")->setChecked(false);
    rig.readWith(detReply("87.00"));
    QCOMPARE(rig.reading()->text(), QString("15.50 pF"));
}

// A file marked finished by an earlier version, with levels the meter can't read, counts as
// missing or corrupt, with the boxes the window gives for that.
void TestCapMeterCal::unusableFinishedFile_data()
{
    QTest::addColumn<bool>("user"); // the unusable file is "UserCal.dat", else "TypiCal.dat"
    QTest::addColumn<float>("open");
    QTest::addColumn<float>("calibrator");
    QTest::addColumn<float>("fixture");

    QTest::newRow("typical rebuilt without a fixture") << false << 84.0f << 88.0f << 0.0f;
    QTest::newRow("typical with three equal levels") << false << 85.0f << 85.0f << 85.0f;
    QTest::newRow("user with three equal levels") << true << 85.0f << 85.0f << 85.0f;
}

void TestCapMeterCal::unusableFinishedFile()
{
    QFETCH(bool, user);
    QFETCH(float, open);
    QFETCH(float, calibrator);
    QFETCH(float, fixture);

    MeterRig rig;
    writeCalFile(user ? fileUserCal : fileTypiCal, Finished, open, calibrator, fixture);
    if (user) {
        rig.open();
        QCOMPARE(rig.answerer.count(), 0);
        rig.answerer.answerNext(QMessageBox::Ok);
        rig.child<QRadioButton>("rbUserCal")->setChecked(true);
        QCOMPARE(boxTexts(rig.answerer), QStringList{userWarning});
        QVERIFY(!userCalValid);
        return;
    }
    rig.answerer.answerNext(QMessageBox::No);
    rig.answerer.answerNext(QMessageBox::Ok);
    rig.open();
    QVERIFY(!typiCalValid);
    QCOMPARE(boxTexts(rig.answerer), QStringList({typicalQuestion, calibrationNeeded}));
    QVERIFY(rig.meter->isClosed());
}

QX_TEST_MAIN_PARALLEL(TestCapMeterCal)
#include "test_capmeter_cal.moc"
