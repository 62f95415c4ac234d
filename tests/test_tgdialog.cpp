// The tracking generator window on its own, against the simulator on a pseudo-terminal.
//
// Failed exchanges are mostly scripted through ScriptedDevice (instant, exact codes); the
// instrument's own refusals, where what it carried out matters, go through the simulator.
// `device.calls` is what the window asked for; the wire log is what reached the instrument.

#include "buttonstyle.h"
#include "calibration.h"
#include "capmodel.h"
#include "frontend.h"
#include "linkconversation.h"
#include "modalanswerer.h"
#include "parallelmain.h"
#include "scripteddevice.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "sportqx7710.h"
#include "testenv.h"
#include "tgdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QtTest>

namespace
{

// Builds the text the window is expected to show for a failed exchange: errorText(-102, "RS232
// error") gives "Error number -102 - RS232 error". The prefix must equal the one init() puts into
// errorPrefix.
QString errorText(int code, const QString &text)
{
    return QStringLiteral("Error number %1 - %2").arg(code).arg(text);
}

// What failureReport() expects in both the box and the status label, as it scripts code -102 in
// every row.
const QString noAck = errorText(-102, "RS232 error");

// A window on the simulated instrument, with its four signals logged in order.
class Rig
{
public:
    // The device wraps the port, so a call goes through the script first and reaches the simulator
    // only if no scripted answer takes it.
    Rig() : device(&port)
    {
        // The settings must be in place before openDevice(), because they carry the name of the
        // pseudo-terminal.
        device.setPortSettings(sim.comPortName() + ",115200,8,N,1");
        opened = device.openDevice();
        // Whatever opening the port put on the wire is dropped, so the wire log and device.calls
        // start level.
        sim.server().clearLog();
    }
    // The window goes first, because it works on the device by pointer. If it has already been
    // deleted, the QPointer is null and the delete does nothing. The port is closed only if it is
    // still connected.
    ~Rig()
    {
        delete dialog.data();
        answerer.closeModeless();
        if (port.connected)
            port.closeDevice();
    }

    // As the main window opens it: construct, read the state, show unless it closed itself.
    TGDialog *open(bool readState = true)
    {
        dialog = new TGDialog(&device);
        // The signals are connected before the state is read, because readGeneratorState() already
        // emits some of them. The window is also the context object, so the connections end with
        // it.
        QObject::connect(dialog, &TGDialog::setAttEnabled, dialog, [this](bool on) {
            signalLog << QStringLiteral("setAttEnabled(%1)").arg(on ? "true" : "false");
        });
        QObject::connect(dialog, &TGDialog::setHpfEnabled, dialog, [this](bool on) {
            signalLog << QStringLiteral("setHpfEnabled(%1)").arg(on ? "true" : "false");
        });
        QObject::connect(dialog, &TGDialog::setRfOutEnabled, dialog, [this](bool on) {
            signalLog << QStringLiteral("setRfOutEnabled(%1)").arg(on ? "true" : "false");
        });
        QObject::connect(dialog, &TGDialog::TGClose, dialog,
                         [this] { signalLog << QStringLiteral("TGClose()"); });
        // levelEntry() passes false to get a window that has sent no query yet.
        if (readState)
            dialog->readGeneratorState();
        // A failed read closes the window and sets tgClosing. Showing it regardless would bring a
        // closed window back.
        if (!tgClosing)
            dialog->show();
        return dialog;
    }

    // Looks a widget up by object name and type. The result is null if either does not match, and
    // the callers use it without a check, so renaming a widget in the window means renaming it
    // here.
    template <class T> T *child(const char *name) const { return dialog->findChild<T *>(name); }
    QLineEdit *freqField() const { return child<QLineEdit>("leTGFreq"); }
    QLineEdit *levelField() const { return child<QLineEdit>("leTGAtt"); }
    QPushButton *generatorButton() const { return child<QPushButton>("pbTG"); }
    QString status() const { return child<QLabel>("lbStatus")->text(); }
    // Which of the three load buttons is selected: 0, 1, 2, or -1 for none.
    int selectedLoad() const
    {
        // The button index is not the number sent to the instrument: rbTG_0 is the 50 Ohm load
        // (#SITG 1*), rbTG_1 the Adapter (#SITG 2*), and the hidden rbTG_2 stands for no load
        // (#SITG 0*).
        for (int i = 0; i < 3; ++i) {
            if (child<QRadioButton>(qPrintable(QString("rbTG_%1").arg(i)))->isChecked())
                return i;
        }
        return -1;
    }

    // The logs are cleared together because checkCommands() compares two of them with the same
    // list. The count of answered boxes is not reset here.
    void resetLogs()
    {
        sim.server().clearLog();
        device.calls.clear();
        signalLog.clear();
    }

    // What the window asked for, and what of it reached the instrument (all but the
    // commands whose answers were scripted).
    void checkCommands(const QStringList &expected, const QStringList &scripted = {})
    {
        // A failing QCOMPARE returns from this helper only. The failure is recorded, but the
        // calling test runs on, so later failures in the same row may just follow from this one.
        QCOMPARE(device.calls, expected);
        // Each scripted entry takes out one occurrence. With "#STGA 0*" scripted, the expected
        // "#SITG 2*", "#STGA 0*", "#STGS Off*", "#SITG 0*" leaves three commands for the wire, in
        // the same order.
        QStringList wire = expected;
        for (const QString &command : scripted)
            wire.removeOne(command);
        QCOMPARE(sim.server().commands(), wire);
    }

    // A closed window is hidden and kept, not deleted: code that emitted its signals may
    // still be running on it.
    bool closedAndKept()
    {
        // Deletions requested with deleteLater() would otherwise wait for the event loop, and a
        // window about to vanish would still count as kept.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The null test has to come first, since isHidden() on a deleted window would go through a
        // null pointer.
        return !dialog.isNull() && dialog->isHidden();
    }

    // Members are built in this order and destroyed in reverse. The port exists before the device
    // that takes its address, and the simulator outlives both.
    SimFixture sim;
    SPortQx7710 port;
    ScriptedDevice device;
    ModalAnswerer answerer;
    // Becomes null by itself when the window is deleted, which the destructor and closedAndKept()
    // both rely on.
    QPointer<TGDialog> dialog;
    QStringList signalLog;
    // Kept as a flag because a constructor cannot end the test with QVERIFY. opening() checks it.
    bool opened = false;
};

// The order is frequency, level, state. The window stops at the first query that fails, so a
// failed read shows a leading part of this list.
const QStringList stateQueries = {"#?TGF*", "#?TGA*", "#?ITG*"};
// In the order of emission. A close frees the attenuator, high-pass and RF output controls
// whatever load was selected, and announces itself last.
const QStringList closeSignals = {"setAttEnabled(true)", "setHpfEnabled(true)",
                                  "setRfOutEnabled(true)", "TGClose()"};
// What every close sends, also the close after a failure.
const QStringList closeSwitchOff = {"#STGS Off*", "#SITG 0*"};

// Commands the window itself writes to the debug stream, besides the transport's own lines.
QStringList *debugLines = nullptr;
// qInstallMessageHandler() takes a plain function, which cannot capture anything, so the target
// list is reached through debugLines. Messages are dropped while that pointer is null.
void collectDebug(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The leading '#' picks out bare commands. The thread test drops what other threads log, which
    // also means the list is appended to from the main thread alone and needs no lock.
    if (type == QtDebugMsg && debugLines && message.startsWith('#') &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        *debugLines << message;
}

} // namespace

// QtTest runs every private slot without the _data suffix as a test, once per row of its _data
// table, with init() before and cleanup() after each row. Q_OBJECT in a .cpp file is why the moc
// output is included at the very end.
class TestTGDialog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opening_data();
    void opening();
    void failedOpeningQuery_data();
    void failedOpeningQuery();
    void frequencyEntry_data();
    void frequencyEntry();
    void levelEntry_data();
    void levelEntry();
    void switchOn_data();
    void switchOn();
    void switchOff();
    void loadButtons_data();
    void loadButtons();
    void failureReport_data();
    void failureReport();
    void refusalSwitchesTheGeneratorOff_data();
    void refusalSwitchesTheGeneratorOff();
    void closing_data();
    void closing();
    void debugStream();
};

// The window keeps its state in globals that outlive it, so each row has to set them back or it
// would depend on the rows run before it.
void TestTGDialog::init()
{
    // The error texts built by errorText() only match with exactly this prefix.
    errorPrefix = "Error number";
    debugMode = true;
    tgFreq = 0.0f;
    tgLevel = 0.0f;
    tgState = 0;
    tgMode = 1;
    // Rig::open() shows the window only while this is false, so a value left by an earlier failed
    // row would matter here.
    tgClosing = false;
    // The program's picture of the generator, which every accepted command changes.
    generatorOn = false;
    generatorLoad = 0;
}

void TestTGDialog::cleanup()
{
    debugMode = false;
}

// The rows pin down how the state word is read. "Off", "TGout" and "TGin" are recognised in
// exactly that spelling, and "Off" wins if two are present. With any other word the window falls
// back on previousState.
void TestTGDialog::opening_data()
{
    // Put into tgState before the window reads the instrument: 0 is off, 1 is output, 2 is
    // calibration. It shows through only in the rows with an unknown word.
    QTest::addColumn<int>("previousState");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<int>("load");
    QTest::addColumn<bool>("levelEnabled");
    QTest::addColumn<QString>("levelText");
    // Commands that follow the three state queries within the same read.
    QTest::addColumn<QStringList>("extraCommands");
    QTest::addColumn<QStringList>("signalsEmitted");
    // Empty: the window's first read. Otherwise the word of that first read, after which a
    // calibration's rod check switches the generator on and off as a run of its own, and
    // the window reads the generator again.
    QTest::addColumn<QByteArray>("readBefore");

    // With the generator off no RF output signal is emitted, so this list has two entries and not
    // three.
    const QStringList released = {"setAttEnabled(true)", "setHpfEnabled(true)"};
    const QStringList restricted = {"setAttEnabled(false)", "setHpfEnabled(false)",
                                    "setRfOutEnabled(true)"};
    const QStringList calibration = released + QStringList{"setRfOutEnabled(true)"};

    // The previous state 1 would mean output. The recognised word overrides it.
    QTest::newRow("Off") << 1 << QByteArray("Off") << "OFF" << 2 << true << "80.0" << QStringList()
                         << released << QByteArray();
    QTest::newRow("TGout") << 0 << QByteArray("TGout") << "ON" << 0 << true << "80.0"
                           << QStringList() << restricted << QByteArray();
    // Calibration fixes the level at 95.0 dBuV whatever was read (80.0 here) and sends it as
    // attenuation: 95 - 95 = 0, hence "#STGA 0*".
    QTest::newRow("TGin") << 0 << QByteArray("TGin") << "ON" << 1 << false << "95.0"
                          << QStringList{"#STGA 0*"} << calibration << QByteArray();
    // Both words are in the reply, and the previous state 2 speaks for calibration, yet the window
    // must show the generator as off.
    QTest::newRow("Off wins over TGout") << 2 << QByteArray("OffTGout") << "OFF" << 2 << true
                                         << "80.0" << QStringList() << released << QByteArray();
    QTest::newRow("unknown word keeps output")
        << 1 << QByteArray("?????") << "ON" << 0 << true << "80.0" << QStringList() << restricted
        << QByteArray();
    // "tgout" is not "TGout", so the previous state 2 decides and the window takes the calibration
    // path, including its level command.
    QTest::newRow("lower case keeps calibration")
        << 2 << QByteArray("tgout") << "ON" << 1 << false << "95.0" << QStringList{"#STGA 0*"}
        << calibration << QByteArray();
    // "OFF" is not recognised either. The button reads OFF because the previous state was 0, not
    // because of the word.
    QTest::newRow("unknown word keeps off") << 0 << QByteArray("OFF") << "OFF" << 2 << true
                                            << "80.0" << QStringList() << released << QByteArray();
    // The rod check leaves the generator off, at 75 dBuV: the level field is the operator's
    // again, whatever the earlier read fixed.
    QTest::newRow("Off after Adapter and a rod check")
        << 0 << QByteArray("Off") << "OFF" << 2 << true << "75.0" << QStringList() << released
        << QByteArray("TGin");
}

// Prepares the instrument, opens the window, optionally lets another run use the generator in
// between, and then checks commands, signals and widgets. Both kinds of row share the checks at
// the end.
void TestTGDialog::opening()
{
    QFETCH(int, previousState);
    QFETCH(QByteArray, word);
    QFETCH(QString, buttonText);
    QFETCH(int, load);
    QFETCH(bool, levelEnabled);
    QFETCH(QString, levelText);
    QFETCH(QStringList, extraCommands);
    QFETCH(QStringList, signalsEmitted);
    QFETCH(QByteArray, readBefore);

    Rig rig;
    QVERIFY(rig.opened);
    // Set before the window opens, since the first read happens inside rig.open().
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        qx.tgFrequencyHz = 15e6;
        qx.tgLevel = 80.0;
        // With a readBefore word, the final word is not set here. The simulator has to arrive at
        // it through the switching the rod check does.
        qx.tgStateWord = readBefore.isEmpty() ? word : readBefore;
        // On-state and mode are made to agree with the word, so "TGin" gives a generator that is
        // on in mode 2.
        if (!readBefore.isEmpty()) {
            qx.tgOn = readBefore != "Off";
            qx.tgMode = readBefore == "TGout" ? 1 : readBefore == "TGin" ? 2 : 0;
        }
    });
    tgState = quint8(previousState);
    // The serial link delivers no more than the ten bytes the window waits for, which would
    // cut the frequency short; the reply is given whole here, as the USB link delivers it.
    rig.device.script("#?TGF*", ScriptedDevice::replies("TGF= 15000000\r\n"),
                      readBefore.isEmpty() ? 1 : 2);

    rig.open();
    if (!readBefore.isEmpty()) {
        // Set ahead of the rod check, which runs as though from another window of the program.
        deviceOn = true;
        {
            // Another window's run, through the same link: the window reads the generator
            // again once it has ended.
            LinkConversation run(LinkConversation::guard(&rig.device));
            // If the link were already taken, the measurement would not be a run of its own and
            // the row would prove nothing.
            QVERIFY(run.owns());
            const CalValues record = {84.0f, 88.0f, 87.0f, calDoneCheckcode};
            measureAntennaCapacitance(record, run.device(), nullptr);
            // Cleared while the run still holds the link. The window's second read comes after the
            // closing brace, so nothing of it is lost and stateQueries fits this case too.
            rig.resetLogs();
        }
        // The state query is the last of the three, so once it has been asked the earlier two are
        // in the log. The re-read starts from the event loop, which this macro keeps running.
        QTRY_VERIFY_WITH_TIMEOUT(rig.device.calls.contains("#?ITG*"), 30000);
        // Asking the last query is not the end of the read. Waiting for the link to be free lets
        // the window finish with the answer before the widgets are checked.
        QTRY_VERIFY_WITH_TIMEOUT(!LinkConversation::busy(), 30000);
        QByteArray wordNow;
        rig.sim.server().withInstrument([&](SimInstrument &qx) { wordNow = qx.tgStateWord; });
        // Confirms that the instrument itself ended up at the word the row names, so the widget
        // checks below rest on a true state.
        QCOMPARE(wordNow, word);
    }
    // The frequency query was answered by the script, so it is in device.calls but must be missing
    // from the wire.
    rig.checkCommands(stateQueries + extraCommands, {"#?TGF*"});
    QVERIFY(rig.dialog->isVisible());
    QCOMPARE(rig.answerer.count(), 0);
    QCOMPARE(rig.signalLog, signalsEmitted);

    // The reply is in Hz and the field in MHz with six decimals: 15000000 becomes 15.000000.
    QCOMPARE(rig.freqField()->text(), QString("15.000000"));
    // The instrument reports the level in dBuV: shown as read.
    QCOMPARE(rig.levelField()->text(), levelText);
    QCOMPARE(rig.levelField()->isEnabled(), levelEnabled);
    QCOMPARE(rig.generatorButton()->text(), buttonText);
    QCOMPARE(rig.generatorButton()->styleSheet(),
             buttonText == "ON" ? buttonOnStyle : buttonOffStyle);
    QCOMPARE(rig.selectedLoad(), load);
    // The third button serves as the "no load" selection and is never offered to the operator.
    QVERIFY(!rig.child<QRadioButton>("rbTG_2")->isVisible());
    QCOMPARE(rig.dialog->focusWidget(), rig.freqField());
}

// Each row fails one query further on, and "asked" ends with the failing query: nothing after it
// may be asked.
void TestTGDialog::failedOpeningQuery_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("asked");
    QTest::newRow("frequency") << "#?TGF*" << QStringList{"#?TGF*"};
    QTest::newRow("level") << "#?TGA*" << QStringList{"#?TGF*", "#?TGA*"};
    QTest::newRow("state") << "#?ITG*" << stateQueries;
}

// A failed read must report once, switch the generator off, close the window unseen and still emit
// the close signals.
void TestTGDialog::failedOpeningQuery()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, asked);

    Rig rig;
    rig.device.script(failing, ScriptedDevice::fails(-103));
    // Queued before open(), because the box comes up inside the read and nothing after that line
    // could answer it.
    rig.answerer.answerNext(QMessageBox::Yes);
    rig.open();

    // The generator may have been left on by an earlier session: it is switched off.
    rig.checkCommands(asked + closeSwitchOff, {failing});
    // One box only: the error. The closing question would have made it two.
    QCOMPARE(rig.answerer.count(), 1);
    const RecordedBox &box = rig.answerer.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, errorText(-103, "RS232 error"));
    // This box offers Yes, unlike the one after a failed command, which offers OK.
    QCOMPARE(box.buttons, QStringList{"&Yes"});
    QCOMPARE(rig.status(), box.text);

    // Closed before it was ever shown: no question, but the close signals.
    QVERIFY(tgClosing);
    QVERIFY(!rig.dialog->isVisible());
    QCOMPARE(rig.signalLog, closeSignals);
    // The field stays empty even in the rows where the frequency query succeeded, so a partial
    // read is not shown.
    QCOMPARE(rig.freqField()->text(), QString());
    QVERIFY(rig.closedAndKept());
}

// The typed MHz value is sent in Hz with six significant digits. 10 becomes 10000000 and is
// written 1e+07, while 0.5 becomes 500000, which still fits into six digits and is written out.
void TestTGDialog::frequencyEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<float>("stored");

    QTest::newRow("10") << "10"
                        << "#STGF 1e+07*"
                        << "10.000000" << 10.0f;
    QTest::newRow("0.5") << "0.5"
                         << "#STGF 500000*"
                         << "0.500000" << 0.5f;
    // The three values differ on purpose. The instrument gets 12.3457 MHz, the field shows six
    // decimals, and tgFreq keeps the float as parsed.
    QTest::newRow("rounded to six digits") << "12.3456789"
                                           << "#STGF 1.23457e+07*"
                                           << "12.345679" << 12.3456789f;
    // Text that is no number is not refused, unlike in the level field: it is sent as 0 and shown
    // as 0.000000.
    QTest::newRow("not a number") << "ten"
                                  << "#STGF 0*"
                                  << "0.000000" << 0.0f;
    QTest::newRow("comma is not a decimal point") << "12,5"
                                                  << "#STGF 0*"
                                                  << "0.000000" << 0.0f;
    // Non-finite input must end up as 0 too, so that neither "nan" nor "inf" is ever written into
    // a command.
    QTest::newRow("nan") << "nan"
                         << "#STGF 0*"
                         << "0.000000" << 0.0f;
    QTest::newRow("infinity") << "inf"
                              << "#STGF 0*"
                              << "0.000000" << 0.0f;
}

// Types a frequency, presses Return, and expects exactly one command and no other effect on the
// generator.
void TestTGDialog::frequencyEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QFETCH(float, stored);

    Rig rig;
    rig.open();
    rig.resetLogs();
    rig.freqField()->setText(typed);
    // Return reaches only the line edit's slot: neither push button is a default button.
    QTest::keyClick(rig.freqField(), Qt::Key_Return);

    rig.checkCommands({command});
    QCOMPARE(rig.freqField()->text(), shown);
    QCOMPARE(tgFreq, stored);
    // The status line repeats the text as typed, not the value sent: "12.3456789" stays unrounded,
    // and "ten" appears as "ten".
    QCOMPARE(rig.status(), "Generator Frequency: " + typed + " MHz");
    // Return moves on to the level field, the next value an operator would enter.
    QCOMPARE(rig.dialog->focusWidget(), rig.levelField());
    QCOMPARE(rig.generatorButton()->text(), QString("OFF"));
    QCOMPARE(rig.answerer.count(), 0);
    QVERIFY(rig.signalLog.isEmpty());
}

// The level is sent as attenuation below 95 dBuV: 70 gives 95 - 70 = 25, and 65 gives 30. Both
// limits are allowed.
void TestTGDialog::levelEntry_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("command"); // empty: refused with the warning
    QTest::addColumn<QString>("shown");

    QTest::newRow("70") << "70"
                        << "#STGA 25*"
                        << "70.0";
    // Guards the formatting: 70.3 has no exact float, and the difference must still be written as
    // 24.7 without stray digits.
    QTest::newRow("70.3") << "70.3"
                          << "#STGA 24.7*"
                          << "70.3";
    QTest::newRow("bottom 65") << "65"
                               << "#STGA 30*"
                               << "65.0";
    QTest::newRow("top 95") << "95"
                            << "#STGA 0*"
                            << "95.0";
    // A refused entry is left in the field as typed, so the operator can correct it.
    QTest::newRow("64.9") << "64.9" << QString() << "64.9";
    QTest::newRow("95.1") << "95.1" << QString() << "95.1";
    QTest::newRow("empty") << "" << QString() << "";
    QTest::newRow("not a number") << "high" << QString() << "high";
    // NaN compares false with everything, so a range test asking only "below 65 or above 95" would
    // let it through. It has to be refused like other text.
    QTest::newRow("nan") << "nan" << QString() << "nan";
}

void TestTGDialog::levelEntry()
{
    QFETCH(QString, typed);
    QFETCH(QString, command);
    QFETCH(QString, shown);

    Rig rig;
    // Without the initial read the level field keeps its constructed state and no reply has filled
    // it.
    rig.open(false);
    rig.resetLogs();
    // Lies outside the permitted 65 to 95, so no accepted entry can produce it and an unwanted
    // store shows up.
    tgLevel = 50.0f;
    // keyClick() delivers the key straight to the level field without moving the focus there, so
    // the focus is given a known place first. It must be on the frequency field afterwards.
    rig.freqField()->setFocus();
    rig.levelField()->setText(typed);
    // An answer is queued only where a box is expected. The accepted rows check that none came.
    if (command.isEmpty())
        rig.answerer.answerNext(QMessageBox::Ok);
    QTest::keyClick(rig.levelField(), Qt::Key_Return);

    QCOMPARE(rig.levelField()->text(), shown);
    QVERIFY(rig.dialog->isVisible());
    QVERIFY(rig.signalLog.isEmpty());
    QCOMPARE(rig.dialog->focusWidget(), rig.freqField());
    if (command.isEmpty()) {
        rig.checkCommands({});
        QCOMPARE(rig.answerer.count(), 1);
        const RecordedBox &box = rig.answerer.last();
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(box.title, QString("QX7710Utility"));
        QCOMPARE(box.text, QString("The generator level must be between 65.0 dBuV to 95.0 dBuV"));
        QCOMPARE(box.buttons, QStringList{"OK"});
        // The refused value must not reach the global either, nor the status line checked next.
        QCOMPARE(tgLevel, 50.0f);
        QCOMPARE(rig.status(), QString());
    } else {
        rig.checkCommands({command});
        QCOMPARE(rig.answerer.count(), 0);
        QCOMPARE(tgLevel, typed.toFloat());
        QCOMPARE(rig.status(), "Generator Level: " + typed + " dB");
    }
}

// Switching on takes two commands, "#STGS ON*" and then the selected load. The last two rows let
// the second one fail and follow how the first is undone.
void TestTGDialog::switchOn_data()
{
    QTest::addColumn<QString>("loadButton");
    QTest::addColumn<QString>("loadCommand");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("statusText");    // empty: the refused load's error text
    QTest::addColumn<QStringList>("refused");   // by the instrument itself, once each
    QTest::addColumn<QStringList>("afterLoad"); // what follows the load command
    QTest::addColumn<bool>("generatorOn");      // at the instrument, and on the button

    const QStringList none;
    QTest::newRow("no load") << "rbTG_2"
                             << "#SITG 0*" << 0 << "Generator OFF enabled" << none << none << true;
    QTest::newRow("50 Ohm") << "rbTG_0"
                            << "#SITG 1*" << 1 << "Generator Output enabled" << none << none
                            << true;
    QTest::newRow("Adapter") << "rbTG_1"
                             << "#SITG 2*" << 2 << "Generator Calibration enabled" << none << none
                             << true;
    // No box and the window stays open, but the switch-on is undone: the button's OFF is
    // what the generator does.
    QTest::newRow("load refused") << "rbTG_0"
                                  << "#SITG 1*" << 1 << QString() << QStringList{"#SITG"}
                                  << QStringList{"#STGS OFF*"} << false;
    // The undo fails as well, so the generator really is still on and the button has to say ON.
    // The fault names the whole "#STGS OFF*", so that the "#STGS ON*" before it is not hit.
    QTest::newRow("load and switch-off refused")
        << "rbTG_0"
        << "#SITG 1*" << 1 << QString() << QStringList{"#SITG", "#STGS OFF*"}
        << QStringList{"#STGS OFF*"} << true;
}

void TestTGDialog::switchOn()
{
    QFETCH(QString, loadButton);
    QFETCH(QString, loadCommand);
    QFETCH(int, mode);
    QFETCH(QString, statusText);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, afterLoad);
    QFETCH(bool, generatorOn);

    Rig rig;
    rig.open();
    // Set directly rather than by a click, since rbTG_2 is hidden. It comes before resetLogs(), so
    // nothing the selection causes is counted.
    rig.child<QRadioButton>(qPrintable(loadButton))->setChecked(true);
    rig.resetLogs();
    SimFault refuse;
    refuse.kind = SimFault::Refuse;
    // One refusal each, so a repeat of the same command would be accepted.
    refuse.count = 1;
    for (const QString &command : refused)
        rig.sim.server().setFault(command, refuse);
    QTest::mouseClick(rig.generatorButton(), Qt::LeftButton);

    rig.checkCommands(QStringList{"#STGS ON*", loadCommand} + afterLoad);
    QCOMPARE(rig.generatorButton()->text(), QString(generatorOn ? "ON" : "OFF"));
    QCOMPARE(rig.generatorButton()->styleSheet(), generatorOn ? buttonOnStyle : buttonOffStyle);
    // Starts at the wrong value, so the comparison can succeed only if the instrument was actually
    // read.
    bool on = !generatorOn;
    rig.sim.server().withInstrument([&](SimInstrument &qx) { on = qx.tgOn; });
    QCOMPARE(on, generatorOn);
    // The expected mode is that of the selected button, also in the rows where the instrument
    // refused the load.
    QCOMPARE(int(tgMode), mode);
    if (statusText.isEmpty()) {
        // Not worth closing the window over: the operator can simply try again.
        QVERIFY(rig.status().startsWith("Error number -10"));
        // The row does not fix the exact code. The prefix limits it, and the full text is compared
        // with what the port itself recorded.
        QCOMPARE(rig.status(), errorText(rig.port.getLastError(), rig.port.getErrorString()));
    } else {
        QCOMPARE(rig.status(), statusText);
    }
    QVERIFY(rig.dialog->isVisible());
    QVERIFY(!tgClosing);
    QVERIFY(rig.signalLog.isEmpty());
    QCOMPARE(rig.answerer.count(), 0);
}

// Starts from a generator that is on with the output load, so the single click on the button is a
// switch-off.
void TestTGDialog::switchOff()
{
    Rig rig;
    rig.sim.server().withInstrument([](SimInstrument &qx) {
        qx.tgOn = true;
        qx.tgMode = 1;
        qx.tgStateWord = "TGout";
    });
    rig.open();
    QCOMPARE(rig.generatorButton()->text(), QString("ON"));
    rig.resetLogs();
    QTest::mouseClick(rig.generatorButton(), Qt::LeftButton);

    // The button's switch-off uses the upper-case word, unlike the close handler.
    rig.checkCommands({"#STGS OFF*", "#SITG 0*"});
    QCOMPARE(rig.generatorButton()->text(), QString("OFF"));
    QCOMPARE(rig.generatorButton()->styleSheet(), buttonOffStyle);
    // The load is taken away together with the generator, so the program's picture returns to "no
    // load".
    QCOMPARE(int(tgMode), 0);
    QCOMPARE(rig.status(), QString("Generator disabled"));
    QVERIFY(rig.signalLog.isEmpty());
}

// A load button sends its load at once, without "#STGS ON*". The Adapter also fixes the level, so
// it has a second command and a disabled field.
void TestTGDialog::loadButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("signalsEmitted");
    QTest::addColumn<bool>("levelEnabled");
    QTest::addColumn<QString>("levelText");
    QTest::addColumn<QString>("statusText");
    // Before the click the generator is switched on with the hidden load selected, and the
    // window reads the generator again: the instrument reports it "Off".
    QTest::addColumn<bool>("onWithoutLoad");

    // Output mode locks the attenuator and high-pass controls and keeps the RF output control on.
    const QStringList output = {"setAttEnabled(false)", "setHpfEnabled(false)",
                                "setRfOutEnabled(true)"};
    // The status text spells OUTPUT in capitals here. The generator button's text for the same
    // load, in switchOn_data(), does not.
    QTest::newRow("50 Ohm") << "rbTG_0" << QStringList{"#SITG 1*"} << output << true << "70.0"
                            << "Generator OUTPUT enabled" << false;
    // The instrument holds 70 dBuV, but the Adapter needs 95: the field changes to 95.0 and the
    // attenuation goes to 0.
    QTest::newRow("Adapter") << "rbTG_1" << QStringList{"#SITG 2*", "#STGA 0*"}
                             << QStringList{"setAttEnabled(true)", "setHpfEnabled(true)",
                                            "setRfOutEnabled(true)"}
                             << false << "95.0"
                             << "Generator Calibration enabled" << false;
    QTest::newRow("50 Ohm after a switch-on without a load and a re-read")
        << "rbTG_0" << QStringList{"#SITG 1*"} << output << true << "70.0"
        << "Generator OUTPUT enabled" << true;
}

void TestTGDialog::loadButtons()
{
    QFETCH(QString, button);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, signalsEmitted);
    QFETCH(bool, levelEnabled);
    QFETCH(QString, levelText);
    QFETCH(QString, statusText);
    QFETCH(bool, onWithoutLoad);

    Rig rig;
    // A value other than the Adapter's 95, so that the rows can tell a level kept from one
    // overwritten.
    rig.sim.server().withInstrument([](SimInstrument &qx) { qx.tgLevel = 70.0; });
    rig.open();
    if (onWithoutLoad) {
        rig.resetLogs();
        // No visible load is selected after opening, so the click uses the hidden button and sends
        // "#SITG 0*".
        QTest::mouseClick(rig.generatorButton(), Qt::LeftButton);
        rig.checkCommands({"#STGS ON*", "#SITG 0*"});
        // The instrument answers "Off" to this read because no load is connected, although it was
        // switched on. Taking the word literally would turn the button to OFF over a running
        // generator.
        rig.dialog->readGeneratorState();
        // As before the read: ON, and no visible load.
        QCOMPARE(rig.generatorButton()->text(), QString("ON"));
        QCOMPARE(rig.generatorButton()->styleSheet(), buttonOnStyle);
        QCOMPARE(rig.selectedLoad(), 2);
    }
    // Puts the focus elsewhere first, so that the move to the frequency field is really seen.
    rig.levelField()->setFocus();
    rig.resetLogs();
    QTest::mouseClick(rig.child<QRadioButton>(qPrintable(button)), Qt::LeftButton);

    // The load follows the operator whether or not the generator is on.
    rig.checkCommands(commands);
    QCOMPARE(rig.signalLog, signalsEmitted);
    QCOMPARE(rig.levelField()->isEnabled(), levelEnabled);
    QCOMPARE(rig.levelField()->text(), levelText);
    QCOMPARE(rig.status(), statusText);
    QCOMPARE(rig.dialog->focusWidget(), rig.freqField());
    QCOMPARE(rig.generatorButton()->text(), QString(onWithoutLoad ? "ON" : "OFF"));
    QCOMPARE(rig.answerer.count(), 0);
    // The generator drives a load only under a button that reads ON.
    const SimFrontEnd qx = rig.sim.server().frontEnd();
    // In the first two rows the load is set but the generator is off, so this is false. In the
    // third it was already on, and choosing 50 Ohm makes it drive the load.
    QCOMPARE(qx.tgOn && qx.tgMode != 0, onWithoutLoad);
}

// In every row one command fails with a scripted code. "commands" ends with the failing one, and
// the close adds its own two after it.
void TestTGDialog::failureReport_data()
{
    QTest::addColumn<QByteArray>("stateWord"); // generator state at opening
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QString>("buttonText"); // pbTG after the failure
    QTest::addColumn<QStringList>("signalsBefore");

    const QStringList none;

    QTest::newRow("switch-on refused") << QByteArray("Off") << "pbTG"
                                       << "#STGS ON*" << QStringList{"#STGS ON*"} << "OFF" << none;
    // The button reads OFF even though the command failed. The close that follows tries the
    // switch-off again.
    QTest::newRow("switch-off refused")
        << QByteArray("TGout") << "pbTG"
        << "#STGS OFF*" << QStringList{"#STGS OFF*"} << "OFF" << none;
    QTest::newRow("load none after switch-off refused")
        << QByteArray("TGout") << "pbTG"
        << "#SITG 0*" << QStringList{"#STGS OFF*", "#SITG 0*"} << "OFF" << none;
    // A refused load button flips the generator button before the box, either way.
    QTest::newRow("50 Ohm refused, generator off")
        << QByteArray("Off") << "rbTG_0"
        << "#SITG 1*" << QStringList{"#SITG 1*"} << "ON" << none;
    QTest::newRow("Adapter refused, generator on")
        << QByteArray("TGout") << "rbTG_1"
        << "#SITG 2*" << QStringList{"#SITG 2*"} << "OFF" << none;
    // The load itself was accepted, so its signals are already out when the level fails, and the
    // button is not flipped as in the two rows above.
    QTest::newRow("level of the Adapter path refused")
        << QByteArray("Off") << "rbTG_1"
        << "#STGA 0*" << QStringList{"#SITG 2*", "#STGA 0*"} << "OFF"
        << QStringList{"setAttEnabled(true)", "setHpfEnabled(true)", "setRfOutEnabled(true)"};
    QTest::newRow("frequency refused")
        << QByteArray("Off") << "leTGFreq"
        << "#STGF 1e+07*" << QStringList{"#STGF 1e+07*"} << "OFF" << none;
    QTest::newRow("level refused") << QByteArray("Off") << "leTGAtt"
                                   << "#STGA 25*" << QStringList{"#STGA 25*"} << "OFF" << none;
}

// Covers each control that can send a command. Whichever it is, the sequence is the same: one
// error box, then an unasked close that switches the generator off.
void TestTGDialog::failureReport()
{
    QFETCH(QByteArray, stateWord);
    QFETCH(QString, action);
    QFETCH(QString, failing);
    QFETCH(QStringList, commands);
    QFETCH(QString, buttonText);
    QFETCH(QStringList, signalsBefore);

    Rig rig;
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        qx.tgOn = stateWord != "Off";
        qx.tgMode = stateWord == "Off" ? 0 : 1;
        qx.tgStateWord = stateWord;
    });
    rig.open();
    // Both fields are filled whatever the action, so the "10" and "70" behind the expected "1e+07"
    // and "25" are in place for either Return.
    rig.freqField()->setText("10");
    rig.levelField()->setText("70");
    rig.resetLogs();
    rig.device.script(failing, ScriptedDevice::fails(-102));
    rig.answerer.answerNext(QMessageBox::Ok);

    // Line edits are named "le..." and react to Return. The rest are buttons, and QAbstractButton
    // covers both the push button and the radio buttons.
    if (action.startsWith("le"))
        QTest::keyClick(rig.child<QLineEdit>(qPrintable(action)), Qt::Key_Return);
    else
        QTest::mouseClick(rig.child<QAbstractButton>(qPrintable(action)), Qt::LeftButton);

    // The box, then the window closes without the question, switching the generator off.
    rig.checkCommands(commands + closeSwitchOff, {failing});
    // A second box would mean that the window asked its closing question after the error.
    QCOMPARE(rig.answerer.count(), 1);
    const RecordedBox &box = rig.answerer.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, noAck);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(rig.status(), noAck);
    QCOMPARE(rig.generatorButton()->text(), buttonText);
    QVERIFY(tgClosing);
    QVERIFY(!rig.dialog->isVisible());
    // Signals of the part that succeeded come first, then the full close sequence.
    QCOMPARE(rig.signalLog, signalsBefore + closeSignals);
    QVERIFY(rig.closedAndKept());
}

// The instrument itself refuses (or leaves a query unanswered): the wire log shows the switch-off after the refused command,
// and the instrument's own state says the generator is off.
void TestTGDialog::refusalSwitchesTheGeneratorOff_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("refused");
    QTest::addColumn<QStringList>("wire");

    QTest::newRow("opening query") << "open"
                                   << "#?ITG*" << stateQueries + closeSwitchOff;
    QTest::newRow("frequency") << "leTGFreq"
                               << "#STGF 1e+07*" << QStringList{"#STGF 1e+07*"} + closeSwitchOff;
    QTest::newRow("level") << "leTGAtt"
                           << "#STGA 25*" << QStringList{"#STGA 25*"} + closeSwitchOff;
    QTest::newRow("load") << "rbTG_1"
                          << "#SITG 2*" << QStringList{"#SITG 2*"} + closeSwitchOff;
    // The button's "#STGS OFF*" is refused, but the close handler's "#STGS Off*" differs in case,
    // so the fault does not catch it and the generator does go off.
    QTest::newRow("switch-off button") << "pbTG"
                                       << "#STGS OFF*" << QStringList{"#STGS OFF*"} + closeSwitchOff;
}

void TestTGDialog::refusalSwitchesTheGeneratorOff()
{
    QFETCH(QString, action);
    QFETCH(QString, refused);
    QFETCH(QStringList, wire);

    Rig rig;
    rig.sim.server().withInstrument([](SimInstrument &qx) {
        qx.tgOn = true;
        qx.tgMode = 1;
        qx.tgStateWord = "TGout";
    });
    // A query the instrument does not answer; any other command refused.
    SimFault refuse;
    // Queries start with "#?" and have no acknowledgement to refuse, so their failure is a missing
    // answer.
    refuse.kind = refused.startsWith("#?") ? SimFault::Silent : SimFault::Refuse;
    // The opening query has to fail during open(), so its fault and answer are set up first. For
    // the other actions the window opens undisturbed, and the fault comes after the logs are
    // cleared.
    if (action == "open") {
        rig.sim.server().setFault(refused, refuse);
        rig.answerer.answerNext(QMessageBox::Yes);
        rig.open();
    } else {
        rig.open();
        rig.freqField()->setText("10");
        rig.levelField()->setText("70");
        rig.resetLogs();
        rig.sim.server().setFault(refused, refuse);
        rig.answerer.answerNext(QMessageBox::Ok);
        if (action.startsWith("le"))
            QTest::keyClick(rig.child<QLineEdit>(qPrintable(action)), Qt::Key_Return);
        else
            QTest::mouseClick(rig.child<QAbstractButton>(qPrintable(action)), Qt::LeftButton);
    }

    QCOMPARE(rig.answerer.count(), 1);
    QCOMPARE(rig.answerer.last().icon, QMessageBox::Critical);
    QVERIFY(tgClosing);
    QStringList sent = rig.sim.server().commands();
    // Keeps the first occurrence, so the order survives. "#STGS OFF*" and "#STGS Off*" are
    // different strings and both stay in the list.
    sent.removeDuplicates(); // the transport sends an unanswered query again
    QCOMPARE(sent, wire);
    // Only the tail is compared, because in the "open" row the logs are never reset and other
    // signals may come first.
    QCOMPARE(rig.signalLog.mid(rig.signalLog.size() - closeSignals.size()), closeSignals);
    // Both start at values the checks below reject, so they must have been overwritten from the
    // instrument.
    bool on = true;
    int mode = -1;
    rig.sim.server().withInstrument([&](SimInstrument &qx) {
        on = qx.tgOn;
        mode = qx.tgMode;
    });
    QVERIFY(!on);
    QCOMPARE(mode, 0);
    QCOMPARE(int(tgMode), 0);
}

// Three ways to close, each leading to the same question. No must leave everything untouched, and
// Yes switches off and closes.
void TestTGDialog::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer"); // QMessageBox::StandardButton
    QTest::addColumn<bool>("refuseOff");
    QTest::addColumn<bool>("staleClosing"); // an earlier window closed itself
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("failed");

    const QStringList offAndNoLoad = {"#STGS Off*", "#SITG 0*"};
    QTest::newRow("close button, No")
        << "pbClose" << int(QMessageBox::No) << false << false << QStringList() << QStringList();
    QTest::newRow("close button, Yes")
        << "pbClose" << int(QMessageBox::Yes) << false << false << offAndNoLoad << QStringList();
    QTest::newRow("window close control, Yes")
        << "close" << int(QMessageBox::Yes) << false << false << offAndNoLoad << QStringList();
    QTest::newRow("Escape, No") << "escape" << int(QMessageBox::No) << false << false
                                << QStringList() << QStringList();
    QTest::newRow("Escape, Yes") << "escape" << int(QMessageBox::Yes) << false << false
                                 << offAndNoLoad << QStringList();
    // After a refused switch-off the load command is not sent, no further box appears, and the
    // window closes all the same.
    QTest::newRow("switch-off refused") << "pbClose" << int(QMessageBox::Yes) << true << false
                                        << QStringList{"#STGS Off*"} << QStringList{"#STGS Off*"};
    // tgClosing is already true from before. It must not suppress the question in a new window.
    QTest::newRow("asks again after an earlier failure")
        << "pbClose" << int(QMessageBox::Yes) << false << true << offAndNoLoad << QStringList();
}

void TestTGDialog::closing()
{
    QFETCH(QString, how);
    QFETCH(int, answer);
    QFETCH(bool, refuseOff);
    QFETCH(bool, staleClosing);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, failed);

    Rig rig;
    // Has to be set before open(), as it stands for what an earlier window left behind.
    tgClosing = staleClosing;
    rig.sim.server().withInstrument([](SimInstrument &qx) {
        qx.tgOn = true;
        qx.tgMode = 2;
        qx.tgStateWord = "TGin";
    });
    rig.open();
    // Gives tgMode a known nonzero value: No must leave it at 2, and an accepted switch-off must
    // bring it to 0.
    tgMode = 2;
    rig.resetLogs();
    if (refuseOff)
        rig.device.script("#STGS Off*", ScriptedDevice::fails(-102));
    rig.answerer.answerNext(QMessageBox::StandardButton(answer));

    // The close button, the Escape key and QWidget::close() are separate paths into the window,
    // and Escape would by default hide a dialog without a close event.
    if (how == "pbClose")
        QTest::mouseClick(rig.child<QPushButton>("pbClose"), Qt::LeftButton);
    else if (how == "escape")
        QTest::keyClick(rig.dialog, Qt::Key_Escape);
    else
        rig.dialog->close();

    QCOMPARE(rig.answerer.count(), 1);
    const RecordedBox &box = rig.answerer.last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text,
             QString("Closing this window the generator will be switched off,\nare you sure?"));
    QVERIFY(box.buttons.contains("&Yes"));
    QCOMPARE(box.buttons.size(), 2);

    rig.checkCommands(commands, failed);
    if (answer == QMessageBox::No) {
        QVERIFY(rig.dialog->isVisible());
        QVERIFY(rig.signalLog.isEmpty());
        QCOMPARE(int(tgMode), 2);
        // The window is still visible, which was checked above, so this is false for that reason
        // and not because it was deleted.
        QVERIFY(!rig.closedAndKept());
    } else {
        QCOMPARE(rig.signalLog, closeSignals);
        // With the switch-off refused the load was never changed, so the mode keeps its 2.
        QCOMPARE(int(tgMode), refuseOff ? 2 : 0);
        QVERIFY(rig.closedAndKept());
    }
}

void TestTGDialog::debugStream()
{
    // Switches the transport's own wire lines on as well, so the test also shows that the filter
    // keeps them apart from the window's.
    const ScopedLogRules trace("qx.wire.debug=true");
    QStringList lines;
    // Set before the handler is installed, so nothing is missed between the two steps.
    debugLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(collectDebug);
    {
        // The inner block destroys the rig while the handler is still in place, so output during
        // its destruction is collected too.
        Rig rig;
        rig.open();
        rig.freqField()->setText("10");
        QTest::keyClick(rig.freqField(), Qt::Key_Return);
        rig.levelField()->setText("70");
        QTest::keyClick(rig.levelField(), Qt::Key_Return);
        rig.answerer.answerNext(QMessageBox::Yes);
        rig.dialog->close();
    }
    // The handler is restored before the pointer is cleared. Both must happen before "lines" goes
    // out of scope, or a later message would be written to a dead list.
    qInstallMessageHandler(previous);
    debugLines = nullptr;

    // The state queries are not written; the level command twice, the second after its OK.
    QCOMPARE(lines,
             QStringList({"#STGF 1e+07*", "#STGA 25*", "#STGA 25*", "#STGS Off*", "#SITG 0*"}));
}

QX_TEST_MAIN_PARALLEL(TestTGDialog)
#include "test_tgdialog.moc"
