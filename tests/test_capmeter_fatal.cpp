// The capacitance meter's readings that end the program (exit code -10000, seen as 240),
// each run in a child process.

#include "processexit.h"
#include "test_capmeter_rig.h"
#include "childreport.h"
#include "testenv.h"

class TestCapMeterFatal : public QObject
{
    Q_OBJECT
private slots:
    void readingEndsProgram_data();
    void readingEndsProgram();
};

void TestCapMeterFatal::readingEndsProgram_data()
{
    QTest::addColumn<QString>("text");

    const QString noResponse = "The QX7710 do not respond,\n please check your device.\nThe QX7710 "
                               "Utility will be closed.";
    QTest::newRow("failed query") << noResponse;
    QTest::newRow("reads as -999.9") << noResponse;
    QTest::newRow("inactive detector")
        << "The selected detector is not active, please contact your dealer.";
}

void TestCapMeterFatal::readingEndsProgram()
{
    QFETCH(QString, text);
    const QString tag = QTest::currentDataTag();

    if (!childScenario().isEmpty()) {
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        MeterRig rig;
        rig.answerer.setDefaultAnswer(QMessageBox::Ok);
        if (tag == "failed query")
            rig.device.script("#?DET*", ScriptedDevice::fails(-103), -1);
        rig.sim.server().withInstrument([&](SimInstrument &qx) {
            if (tag == "reads as -999.9")
                qx.setDetectorLevel(-999.9);
            else if (tag == "inactive detector")
                qx.detMode = SimInstrument::Inactive;
        });
        printMarker("OPENING");
        rig.open();
        printMarker("RETURNED");
        endProcess(99);
    }

    const ChildResult result = runChild("readingEndsProgram:" + tag, tag);
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QVERIFY2(printedMarker(result.output, "OPENING"), result.output.constData());
    QCOMPARE(result.exitCode, 240);
    const QList<PrintedBox> boxes = printedBoxes(result.output);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, int(QMessageBox::Critical));
    QCOMPARE(boxes.first().title, QString("QX7710Utility"));
    QCOMPARE(boxes.first().text, text);
}

QTEST_MAIN(TestCapMeterFatal)
#include "test_capmeter_fatal.moc"
