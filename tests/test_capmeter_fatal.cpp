// The capacitance meter's readings that end the program (exit code -10000, seen as 240),
// each run in a child process.

#include "processexit.h"
#include "test_capmeter_rig.h"
#include "childreport.h"
#include "testenv.h"

namespace
{
// In the child: the simulator's log at each box, as one line "WIRE <command>|<command>...",
// so that the parent sees what went out before the program ended.
class WireAtBox : public QObject
{
public:
    explicit WireAtBox(SimServer &server) : m_server(server) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (qobject_cast<QMessageBox *>(watched) && event->type() == QEvent::Show) {
            std::printf("WIRE %s\n", m_server.commands().join('|').toUtf8().constData());
            std::fflush(stdout);
        }
        return false;
    }

private:
    SimServer &m_server;
};

QList<QStringList> printedWires(const QByteArray &output)
{
    QList<QStringList> wires;
    for (const QByteArray &line : output.split('\n')) {
        if (line.startsWith("WIRE "))
            wires << QString::fromUtf8(line.mid(5)).split('|');
    }
    return wires;
}
} // namespace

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
    QTest::addColumn<QStringList>("wire"); // the simulator's log when the box shows

    const QString noResponse = "The QX7710 do not respond,\n please check your device.\nThe QX7710 "
                               "Utility will be closed.";
    // The link is gone: nothing more is sent (the failed query is the test's, not the wire's).
    QTest::newRow("failed query") << noResponse << QStringList(openingCommands.mid(0, 12));
    QTest::newRow("reads as -999.9") << noResponse << openingCommands;
    // The instrument still answers: the generator and the meter mode go off before the end.
    QTest::newRow("inactive detector")
        << "The selected detector is not active, please contact your dealer."
        << openingCommands + QStringList{"#SITG 0*", "#STGS OFF*", "#SICM OFF*"};
}

void TestCapMeterFatal::readingEndsProgram()
{
    QFETCH(QString, text);
    QFETCH(QStringList, wire);
    const QString tag = QTest::currentDataTag();

    if (!childScenario().isEmpty()) {
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        MeterRig rig;
        WireAtBox wireAtBox(rig.sim.server());
        qApp->installEventFilter(&wireAtBox);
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
    QCOMPARE(printedWires(result.output), QList<QStringList>{wire});
}

QTEST_MAIN(TestCapMeterFatal)
#include "test_capmeter_fatal.moc"
