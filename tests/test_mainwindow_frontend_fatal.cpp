// The front-end paths that end the program, each run in a child process: a command the
// instrument refuses, and the answer No to the switch-on question.

#include "linkconversation.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "processexit.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "childreport.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace
{

const QString switchOnQuestionText = "The QX7710 do not respond.\n Would you like to switch on the "
                                     "device?.\nIf 'No' the QX7710 Utility will be closed.";

// Reports the transport's closing, which comes after the last box and before the end.
class ReportingDevice : public ScriptedDevice
{
public:
    using ScriptedDevice::ScriptedDevice;
    bool closeDevice() override
    {
        printMarker("CLOSED");
        return ScriptedDevice::closeDevice();
    }
};

} // namespace

class TestMainWindowFrontendFatal : public QObject
{
    Q_OBJECT
private slots:
    void refusedCommand_data();
    void refusedCommand();
    void switchOnQuestion();
    void switchOnQuestionClosed();
};

void TestMainWindowFrontendFatal::refusedCommand_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("failing"); // the exchange that fails
    QTest::addColumn<bool>("onWire");     // refused by the simulator, else scripted
    QTest::addColumn<bool>("startOn");    // HiZ mode, preamplifier on before the click
    QTest::addColumn<QString>("errorText");

    const QString timeout = "Error number -103 - RS232 error";
    QTest::newRow("attenuator, refused on the wire") << "rbAtt_3"
                                                     << "#SIAT" << true << false << timeout;
    QTest::newRow("preselector") << "rbPres_4"
                                 << "#SIPS 4*" << false << false << timeout;
    QTest::newRow("preselector read-back") << "rbPres_2"
                                           << "#?IPS*" << false << false << timeout;
    QTest::newRow("preamplifier") << "pbPA"
                                  << "#SIPA ON*" << false << false << timeout;
    QTest::newRow("filter") << "pbHPF"
                            << "#SIHP ON*" << false << false << timeout;
    QTest::newRow("output") << "pbOutput"
                            << "#SIRO ON*" << false << false << timeout;
    QTest::newRow("antenna mode") << "pbAntenna"
                                  << "#SMODA*" << false << true << timeout;
    QTest::newRow("HiZ mode") << "pbHiZ"
                              << "#SMODH*" << false << false << timeout;
    QTest::newRow("HiZ, a step on the wire") << "pbHiZ"
                                             << "#SIPA OFF*" << true << true << timeout;
    // The code a refusal leaves is the transport's: the text carries whatever it is.
    QTest::newRow("no acknowledgement")
        << "rbAtt_0"
        << "#SIAT 0*" << false << false << "Error number -102 - RS232 error";
}

void TestMainWindowFrontendFatal::refusedCommand()
{
    QFETCH(QString, control);
    QFETCH(QString, failing);
    QFETCH(bool, onWire);
    QFETCH(bool, startOn);
    QFETCH(QString, errorText);
    const QString tag = QTest::currentDataTag();

    if (!childScenario().isEmpty()) {
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        MainWindowFixture f;
        ReportingDevice device(f.device());
        f.window()->device = LinkConversation::guard(&device);
        f.server().withInstrument([&](SimInstrument &i) {
            // In HiZ mode only the antenna button sends; the HiZ row needs it off.
            i.hizMode = startOn && control == "pbAntenna";
            i.preampOn = startOn;
        });
        f.window()->initDevice();
        if (onWire) {
            SimFault refuse;
            refuse.kind = SimFault::Refuse;
            f.server().setFault(failing, refuse);
        } else {
            device.script(failing, ScriptedDevice::fails(errorText.contains("-102") ? -102 : -103));
        }
        f.button(qPrintable(control))->click();
        printMarker("RETURNED");
        endProcess(99);
    }

    const ChildResult result = runChild("refusedCommand:" + tag, tag);
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    const QList<PrintedBox> boxes = printedBoxes(result.output);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().icon, int(QMessageBox::Warning));
    QCOMPARE(boxes.first().title, QString("QX7710Utility"));
    QCOMPARE(boxes.first().text, connectionErrorText(errorText));
    QVERIFY2(printedMarker(result.output, "CLOSED"), result.output.constData());
}

// Yes with an instrument that sleeps through the burst: nothing happens and the instrument
// stays marked off, so the next click asks again; No then ends the program.
void TestMainWindowFrontendFatal::switchOnQuestion()
{
    if (!childScenario().isEmpty()) {
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        MainWindowFixture f;
        f.window()->initDevice();
        deviceOn = false;
        f.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
        SimFault silent;
        silent.kind = SimFault::Silent;
        f.server().setFault("<WAKEUP>", silent);
        f.server().clearLog();
        f.answerer().answerNext(QMessageBox::Yes);
        f.answerer().answerNext(QMessageBox::No);

        f.button("rbAtt_2")->click();

        // Only the bursts of the one wake-up query went out; the selection the click made
        // is taken back, and the window is not left looking busy.
        const QStringList sent = f.commands();
        const bool onlyBursts = !sent.isEmpty() && sent.count("<WAKEUP>") == sent.size();
        if (onlyBursts && !deviceOn && attenuationDb == 0 &&
            f.child<QRadioButton>("rbAtt_0")->isChecked() &&
            f.window()->cursor().shape() == Qt::ArrowCursor)
            printMarker("NOTHING DONE");

        f.button("pbOutput")->click();
        printMarker("RETURNED");
        endProcess(99);
    }

    const ChildResult result = runChild("switchOnQuestion", "yes-then-no");
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(printedMarker(result.output, "NOTHING DONE"), result.output.constData());
    const QList<PrintedBox> boxes = printedBoxes(result.output);
    QCOMPARE(boxes.size(), 2);
    for (const PrintedBox &box : boxes) {
        QCOMPARE(box.icon, int(QMessageBox::Warning));
        QCOMPARE(box.title, QString("QX7710Utility"));
        QCOMPARE(box.text, switchOnQuestionText);
    }
}

// Closing the switch-on question with the box's own close button is the answer No.
void TestMainWindowFrontendFatal::switchOnQuestionClosed()
{
    if (!childScenario().isEmpty()) {
        TempWorkDir dir;
        BoxPrinter printer;
        qApp->installEventFilter(&printer);
        resetProgramState();
        MainWindow window; // no transport: nothing may be sent before the answer
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->close();
        });
        closer.start(10);

        window.findChild<QAbstractButton *>("rbAtt_1")->click();
        printMarker("RETURNED");
        endProcess(99);
    }

    const ChildResult result = runChild("switchOnQuestionClosed", "closed");
    QVERIFY2(result.finished && !result.crashed, result.output.constData());
    QCOMPARE(result.exitCode, 6);
    QVERIFY2(!printedMarker(result.output, "RETURNED"), result.output.constData());
    const QList<PrintedBox> boxes = printedBoxes(result.output);
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().text, switchOnQuestionText);
}

QX_TEST_MAIN_PARALLEL(TestMainWindowFrontendFatal)
#include "test_mainwindow_frontend_fatal.moc"
