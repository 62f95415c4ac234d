// The front-end controls of the main window, clicked as the operator would, against the
// simulator: the command on the wire, the state the panel keeps, the look of the buttons and
// the status text. Each test starts from a panel initialised from the simulated instrument.
// The paths that end the program are in test_mainwindow_frontend_fatal.cpp.

#include "buttonstyle.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QAction>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <functional>

namespace
{

using Setup = std::function<void(SimInstrument &)>;

// The panel as after a connection to an instrument in the given state; the log starts empty.
void initialise(MainWindowFixture &f, const Setup &setup = {})
{
    // An empty std::function throws when called, so the default argument has to be tested here;
    // wakeUpBeforeCommand() relies on it.
    if (setup)
        f.server().withInstrument(setup);
    // The instrument state has to be set before this call, which reads it into the panel. The log
    // is cleared afterwards, so that the tests can compare complete command lists without the
    // exchanges of the initialisation.
    f.window()->initDevice();
    f.server().clearLog();
    f.answerer().clear();
}

// Returns the names of the disabled controls, so an empty list means that all those checked are
// usable. The order is that of the loop, with gbHPF last, and expected lists must follow it. In Qt
// a child of a disabled parent counts as disabled too, so a name does not tell which widget was
// switched off itself.
QStringList enabledStates(MainWindowFixture &f)
{
    QStringList disabled;
    for (const char *name : {"rbAtt_0", "rbAtt_1", "rbAtt_2", "rbAtt_3", "rbPres_0", "pbPA",
                             "pbHPF", "pbOutput", "pbAntenna", "pbHiZ"}) {
        if (!f.button(name)->isEnabled())
            disabled << name;
    }
    if (!f.child<QGroupBox>("gbHPF")->isEnabled())
        disabled << "gbHPF";
    return disabled;
}

// Milliseconds between the first pair of neighbouring log entries that match; an entry in between
// breaks the pair. Without a pair the result is -1, so a check for a minimum gap also fails when a
// command is missing or out of order.
qint64 gapBetween(const QList<SimLogEntry> &log, const QByteArray &first, const QByteArray &second)
{
    for (int i = 0; i + 1 < log.size(); ++i) {
        if (log.at(i).command == first && log.at(i + 1).command == second)
            return log.at(i + 1).ms - log.at(i).ms;
    }
    return -1;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the type in a QVariant. The macro specialises a Qt
// template, so it must stand at global scope and before the first use in
// restrictionsCompose_data().
Q_DECLARE_METATYPE(PanelRestrictions)

class TestMainWindowFrontend : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs the slots by name: the one with the suffix _data fills the table, then its
    // partner runs once per row. Renaming one without the other loses the rows.
    void attenuator_data();
    void attenuator();
    void preselector_data();
    void preselector();
    void onOffButtons_data();
    void onOffButtons();
    void modeAlreadySet_data();
    void modeAlreadySet();
    void highImpedanceAndBack_data();
    void highImpedanceAndBack();
    void languageChangeKeepsButtons_data();
    void languageChangeKeepsButtons();
    void wakeUpBeforeCommand();
    void restrictionsCompose_data();
    void restrictionsCompose();
};

void TestMainWindowFrontend::attenuator_data()
{
    QTest::addColumn<int>("startDb");
    QTest::addColumn<bool>("filterOn");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("db");
    QTest::addColumn<QString>("status");

    // Starts from 30 dB, so that the click has something to change. The last row does the
    // opposite: it starts at its own target of 20 dB and still expects the command. The space at
    // the end of the status is part of the text when the filter is off.
    QTest::newRow("0 dB") << 30 << false << "rbAtt_0" << 0 << "Attenuator 0dB ";
    QTest::newRow("10 dB, filter on")
        << 0 << true << "rbAtt_1" << 10 << "Attenuator 10dB with HPF (150 kHz)";
    QTest::newRow("20 dB") << 0 << false << "rbAtt_2" << 20 << "Attenuator 20dB ";
    QTest::newRow("30 dB, filter on")
        << 0 << true << "rbAtt_3" << 30 << "Attenuator 30dB with HPF (150 kHz)";
    QTest::newRow("selected again") << 20 << false << "rbAtt_2" << 20 << "Attenuator 20dB ";
}

void TestMainWindowFrontend::attenuator()
{
    QFETCH(int, startDb);
    QFETCH(bool, filterOn);
    QFETCH(QString, button);
    QFETCH(int, db);
    QFETCH(QString, status);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    initialise(f, [&](SimInstrument &i) {
        i.attenuationDb = startDb;
        i.hpfOn = filterOn;
    });

    f.button(qPrintable(button))->click();

    // The whole list is compared, so an extra query or a repeated command fails as well. For the
    // row "20 dB" it must be exactly "#SIAT 20*".
    QCOMPARE(f.commands(), QStringList{QString("#SIAT %1*").arg(db)});
    QCOMPARE(attenuationDb, db);
    QVERIFY(f.button(qPrintable(button))->isChecked());
    QCOMPARE(f.statusText(), status);
    // No row uses -1, so the comparison cannot pass by accident if the value is not read from the
    // simulator.
    int simDb = -1;
    f.server().withInstrument([&](SimInstrument &i) { simDb = i.attenuationDb; });
    QCOMPARE(simDb, db);
}

void TestMainWindowFrontend::preselector_data()
{
    QTest::addColumn<int>("band");
    QTest::addColumn<QString>("status");

    QTest::newRow("off") << 0 << "Preselector OFF";
    QTest::newRow("band 1") << 1 << "Preselector 0.009 - 5.67 MHz ON";
    QTest::newRow("band 3") << 3 << "Preselector 11.19 - 16.71 MHz ON";
    QTest::newRow("band 4") << 4 << "Preselector 16.71 - 22.23 MHz ON";
    QTest::newRow("band 5") << 5 << "Preselector 22.23 - 30.00 MHz ON";
    // The instrument's own reply, as far as the five bytes the query waits for.
    QTest::newRow("band 2 reads back") << 2 << "IPS=2\r\n";
}

void TestMainWindowFrontend::preselector()
{
    QFETCH(int, band);
    QFETCH(QString, status);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    // The start always differs from the target: band 0 starts from 3, the others from 0. Otherwise
    // the state could match without the click having done anything.
    initialise(f, [&](SimInstrument &i) { i.preselectorBand = band == 0 ? 3 : 0; });

    f.button(qPrintable(QString("rbPres_%1").arg(band)))->click();

    const QString command = QString("#SIPS %1*").arg(band);
    // Band 2 is the one selection followed by a query; its status text is then the reply and not a
    // fixed frequency range.
    if (band == 2) {
        QCOMPARE(f.commands(), (QStringList{command, "#?IPS*"}));
        // The query must come at least 490 ms after the command. gapBetween() gives -1 if the two
        // are not neighbours, which fails here too.
        QVERIFY(gapBetween(f.server().wireLog(), command.toLatin1(), "#?IPS*") >= 490);
    } else {
        QCOMPARE(f.commands(), QStringList{command});
    }
    QCOMPARE(preselectorBand, band);
    QCOMPARE(f.statusText(), status);
}

void TestMainWindowFrontend::onOffButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("startOn");
    // Commands and texts are in click order, so a row that starts on has OFF first. The status
    // column leaves out the ending "enabled" or "disabled", which the test adds after each click.
    QTest::addColumn<QStringList>("commands"); // first click, second click
    QTest::addColumn<QStringList>("texts");    // after each click
    QTest::addColumn<QString>("status");       // the first part

    const QString preamp = preampOnText();
    QTest::newRow("preamplifier") << "pbPA" << false << QStringList{"#SIPA ON*", "#SIPA OFF*"}
                                  << QStringList{preamp, "OFF"} << "Preamplifer ";
    // The text the initialisation gives an active preamplifier is the one the toggle knows.
    QTest::newRow("preamplifier found on")
        << "pbPA" << true << QStringList{"#SIPA OFF*", "#SIPA ON*"} << QStringList{"OFF", preamp}
        << "Preamplifer ";
    QTest::newRow("filter") << "pbHPF" << false << QStringList{"#SIHP ON*", "#SIHP OFF*"}
                            << QStringList{"150 kHz", "9 kHz"} << "High pass filter (150 kHz) ";
    QTest::newRow("filter found on")
        << "pbHPF" << true << QStringList{"#SIHP OFF*", "#SIHP ON*"}
        << QStringList{"9 kHz", "150 kHz"} << "High pass filter (150 kHz) ";
    QTest::newRow("output") << "pbOutput" << false << QStringList{"#SIRO ON*", "#SIRO OFF*"}
                            << QStringList{"ON", "OFF"} << "RF output ";
}

void TestMainWindowFrontend::onOffButtons()
{
    QFETCH(QString, button);
    QFETCH(bool, startOn);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, texts);
    QFETCH(QString, status);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    // All three settings get the same start, whichever button the row clicks, so one setup serves
    // all rows.
    initialise(f, [&](SimInstrument &i) { i.preampOn = i.hpfOn = i.rfOutputOn = startOn; });
    auto *pb = f.child<QPushButton>(qPrintable(button));
    // A reference, so that each comparison in the loop reads the panel's current value; a copy
    // would keep the one from before the first click.
    bool &state = button == "pbPA" ? preampOn : button == "pbHPF" ? hpfOn : rfOutputOn;

    for (int click = 0; click < 2; ++click) {
        // The first click inverts the start and the second restores it. With startOn false this
        // gives true, then false; with startOn true, false, then true.
        const bool nowOn = (click == 0) != startOn;
        pb->click();
        // The log is not cleared between clicks. On the second pass mid(1) drops the first
        // command, and exactly one must remain.
        QCOMPARE(f.commands().mid(click), QStringList{commands.at(click)});
        QCOMPARE(pb->text(), texts.at(click));
        QCOMPARE(pb->styleSheet(), nowOn ? buttonOnStyle : buttonOffStyle);
        QCOMPARE(state, nowOn);
        QCOMPARE(f.statusText(), status + (nowOn ? "enabled" : "disabled"));
    }
    // Preset to the opposite of the expected result, so the check depends on the value read from
    // the simulator. Two clicks must bring the instrument back to its start.
    bool simOn = !startOn;
    f.server().withInstrument([&](SimInstrument &i) {
        simOn = button == "pbPA" ? i.preampOn : button == "pbHPF" ? i.hpfOn : i.rfOutputOn;
    });
    QCOMPARE(simOn, startOn);
}

void TestMainWindowFrontend::modeAlreadySet_data()
{
    QTest::addColumn<bool>("hiz");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("status");

    QTest::newRow("antenna in antenna mode") << false << "pbAntenna"
                                             << "Mode Antenna ";
    QTest::newRow("HiZ in HiZ mode") << true << "pbHiZ"
                                     << "Mode HiZ Receiver ";
}

void TestMainWindowFrontend::modeAlreadySet()
{
    QFETCH(bool, hiz);
    QFETCH(QString, button);
    QFETCH(QString, status);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    // The 30 dB serve as a witness: a real change to HiZ mode sets 10 dB, as
    // highImpedanceAndBack() shows, so finding 30 afterwards means that the mode sequence did not
    // run.
    initialise(f, [&](SimInstrument &i) {
        i.hizMode = hiz;
        i.attenuationDb = 30;
    });

    f.button(qPrintable(button))->click();

    QCOMPARE(f.commands(), QStringList());
    QCOMPARE(f.statusText(), status);
    QCOMPARE(hizMode, hiz);
    QCOMPARE(attenuationDb, 30);
    QCOMPARE(enabledStates(f), QStringList());
}

void TestMainWindowFrontend::highImpedanceAndBack_data()
{
    QTest::addColumn<bool>("allToUndo");
    QTest::addColumn<QStringList>("commands");

    // The mode command comes first, then attenuation and preselector in both rows. The filter,
    // preamplifier and output commands follow just in the row where those settings have to change.
    QTest::newRow("30 dB, band 3, filter and preamplifier on, output off")
        << true
        << QStringList{"#SMODH*", "#SIAT 10*", "#SIPS 0*", "#SIHP OFF*", "#SIPA OFF*", "#SIRO ON*"};
    // 10 dB and preselector off are sent again although in force.
    QTest::newRow("nothing to undo") << false << QStringList{"#SMODH*", "#SIAT 10*", "#SIPS 0*"};
}

void TestMainWindowFrontend::highImpedanceAndBack()
{
    QFETCH(bool, allToUndo);
    QFETCH(QStringList, commands);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    // The output is set the other way round from the rest because HiZ mode ends with it on: off is
    // the state that needs a command.
    initialise(f, [&](SimInstrument &i) {
        i.attenuationDb = allToUndo ? 30 : 10;
        i.preselectorBand = allToUndo ? 3 : 0;
        i.hpfOn = i.preampOn = allToUndo;
        i.rfOutputOn = !allToUndo;
    });

    f.button("pbHiZ")->click();

    QCOMPARE(f.commands(), commands);
    // From here on both rows expect the same result, whatever the start was.
    QVERIFY(hizMode);
    QCOMPARE(attenuationDb, 10);
    QCOMPARE(preselectorBand, 0);
    QVERIFY(!hpfOn);
    QVERIFY(!preampOn);
    QVERIFY(rfOutputOn);
    QVERIFY(f.button("rbAtt_1")->isChecked());
    QVERIFY(f.button("rbPres_0")->isChecked());
    QCOMPARE(f.button("pbHPF")->text(), QString("9 kHz"));
    QCOMPARE(f.button("pbPA")->text(), QString("OFF"));
    QCOMPARE(f.button("pbOutput")->text(), QString("ON"));
    // The 20 and 30 dB steps and the filter are locked, while 0 and 10 dB stay usable. The names
    // are in the order in which enabledStates() collects them.
    QCOMPARE(enabledStates(f), (QStringList{"rbAtt_2", "rbAtt_3", "pbHPF", "gbHPF"}));
    QCOMPARE(f.child<QPushButton>("pbHiZ")->styleSheet(), buttonOnStyle);
    QCOMPARE(f.child<QPushButton>("pbAntenna")->styleSheet(), buttonOffStyle);
    QCOMPARE(f.button("pbHiZ")->text(), QString("HiZ"));
    QCOMPARE(f.button("pbAntenna")->text(), QString("Antenna"));
    QCOMPARE(f.statusText(), QString("Mode HiZ Receiver enabled"));

    // Back to the antenna: the restriction goes, the settings stay.
    f.server().clearLog();
    f.button("pbAntenna")->click();

    // A single command: the row that began with 30 dB stays at 10 dB, since the way back does not
    // restore earlier settings.
    QCOMPARE(f.commands(), QStringList{"#SMODA*"});
    QVERIFY(!hizMode);
    QCOMPARE(attenuationDb, 10);
    QVERIFY(rfOutputOn);
    QCOMPARE(enabledStates(f), QStringList());
    QCOMPARE(f.child<QPushButton>("pbHiZ")->styleSheet(), buttonOffStyle);
    QCOMPARE(f.child<QPushButton>("pbAntenna")->styleSheet(), buttonOnStyle);
    QCOMPARE(f.statusText(), QString("Mode Antenna enabled"));
    QCOMPARE(f.answerer().count(), 0);
}

// The form's retranslation puts back its own texts ("OFF", "9 KHz", "OFF"); the buttons
// must show the panel state again, and the next click must still flip them right.
void TestMainWindowFrontend::languageChangeKeepsButtons_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("all on") << true;
    QTest::newRow("all off") << false;
}

void TestMainWindowFrontend::languageChangeKeepsButtons()
{
    QFETCH(bool, on);

    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    initialise(f, [&](SimInstrument &i) { i.preampOn = i.hpfOn = i.rfOutputOn = on; });

    // sendEvent() delivers at once and does not take ownership, so the event can live on the stack
    // and the checks can follow directly.
    QEvent change(QEvent::LanguageChange);
    QCoreApplication::sendEvent(f.window(), &change);

    const QString look = on ? buttonOnStyle : buttonOffStyle;
    QCOMPARE(f.button("pbPA")->text(), on ? preampOnText() : QString("OFF"));
    // The spelling matters: the form's own text is "9 KHz", the panel's is "9 kHz". In the row
    // "all off" this is the one text that tells a restored button from a merely retranslated one.
    QCOMPARE(f.button("pbHPF")->text(), QString(on ? "150 kHz" : "9 kHz"));
    QCOMPARE(f.button("pbOutput")->text(), QString(on ? "ON" : "OFF"));
    for (const char *name : {"pbPA", "pbHPF", "pbOutput"})
        QCOMPARE(f.child<QPushButton>(name)->styleSheet(), look);

    f.button("pbHPF")->click();
    // The log was last cleared in initialise(), so this also shows that the language change itself
    // sent nothing.
    QCOMPARE(f.commands(), QStringList{on ? "#SIHP OFF*" : "#SIHP ON*"});
    QCOMPARE(f.button("pbHPF")->text(), QString(on ? "9 kHz" : "150 kHz"));
    QCOMPARE(hpfOn, !on);
}

// The one case with the real pause after the wake-up burst.
void TestMainWindowFrontend::wakeUpBeforeCommand()
{
    MainWindowFixture f;
    QVERIFY(f.sim().isValid());
    initialise(f);
    // The panel's flag and the simulator's power are separate and must both be set. This comes
    // after initialise(), which needs an instrument that answers.
    deviceOn = false;
    f.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    // A blank icon makes the later comparison meaningful: the switched-on icon can then only come
    // from the click.
    f.action("actionSwitch_off")->setIcon(QIcon());
    // The answer must be queued beforehand, because click() does not return until the question is
    // answered and the command has gone out.
    f.answerer().answerNext(QMessageBox::Yes);

    QElapsedTimer clock;
    clock.start();
    f.button("rbAtt_2")->click();

    QCOMPARE(f.answerer().count(), 1);
    const RecordedBox &box = f.answerer().last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, QString("The QX7710 do not respond.\n Would you like to switch on the "
                               "device?.\nIf 'No' the QX7710 Utility will be closed."));
    QVERIFY2(box.buttons.contains("&Yes") && box.buttons.size() == 2,
             qPrintable(box.buttons.join(',')));
    QCOMPARE(box.pressed, QString("&Yes"));

    // One burst, the pause, then the command itself: no initialisation on the way.
    QCOMPARE(f.commands(), (QStringList{"<WAKEUP>", "#SIAT 20*"}));
    QVERIFY(gapBetween(f.server().wireLog(), "<WAKEUP>", "#SIAT 20*") >= 4990);
    // Measured around click(), so it shows that the pause is spent inside the click and not in a
    // later timer.
    QVERIFY(clock.elapsed() >= 5000);
    QVERIFY(deviceOn);
    QCOMPARE(attenuationDb, 20);
    QCOMPARE(f.statusText(), QString("Attenuator 20dB "));
    // QIcon has no comparison operator; copies of an icon share the cache key, so equal keys mean
    // the same icon.
    QCOMPARE(f.action("actionSwitch_off")->icon().cacheKey(), deviceOnIcon.cacheKey());
    QCOMPARE(f.window()->cursor().shape(), Qt::ArrowCursor);

    // Marked on now: the next click asks nothing.
    f.server().clearLog();
    f.button("pbOutput")->click();
    QCOMPARE(f.commands(), QStringList{"#SIRO ON*"});
    // The answerer was not cleared after the first question, so a count still at 1 means that no
    // second box appeared.
    QCOMPARE(f.answerer().count(), 1);
}

// Which controls stay usable, from every restriction at once. Columns: high attenuation
// steps, pbHPF, gbHPF, gbOutput, the meter's groups, the panel, and the Generator, Cap meter
// and Auto calibration actions.
void TestMainWindowFrontend::restrictionsCompose_data()
{
    QTest::addColumn<PanelRestrictions>("restrictions");
    QTest::addColumn<QString>("enabled"); // one digit per column above

    // Starts from default restrictions, applies the given change and returns the result, so that
    // rows can combine the named cases below.
    auto with = [](std::function<void(PanelRestrictions &)> set) {
        PanelRestrictions r;
        set(r);
        return r;
    };
    const auto hiz = [](PanelRestrictions &r) { r.hizMode = true; };
    // A generator window with its generator driving the output.
    const auto generatorOutput = [](PanelRestrictions &r) {
        r.generatorOpen = true;
        r.generatorLimitsAttenuation = r.generatorLimitsHpf = true;
    };
    QTest::newRow("nothing") << PanelRestrictions() << "111111111";
    QTest::newRow("high impedance") << with(hiz) << "000111111";
    QTest::newRow("generator on the output") << with(generatorOutput) << "000111001";
    // The generator window with its generator off lifts nothing the mode imposes.
    QTest::newRow("high impedance, generator window open")
        << with([&](PanelRestrictions &r) {
               hiz(r);
               r.generatorOpen = true;
           })
        << "000111001";
    QTest::newRow("meter open") << with([](PanelRestrictions &r) { r.capMeterOpen = true; })
                                << "110001001";
    // Restrictions add up: a control is usable if each cause alone would allow it. High impedance
    // gives 000111111 and the open meter 110001001, which leaves 000001001.
    QTest::newRow("meter open in high impedance")
        << with([&](PanelRestrictions &r) {
               hiz(r);
               r.capMeterOpen = true;
           })
        << "000001001";
    // A calibration window beside the generator: closing either leaves the other's limits.
    QTest::newRow("calibration beside the generator")
        << with([&](PanelRestrictions &r) {
               generatorOutput(r);
               r.calibrationOpen = true;
           })
        << "000111000";
    // The panel has its own digit, so the first five stay 1 although the panel as a whole is
    // disabled.
    QTest::newRow("calibration running")
        << with([](PanelRestrictions &r) {
               r.calibrationOpen = r.calibrationRunning = true;
           })
        << "111110000";
}

void TestMainWindowFrontend::restrictionsCompose()
{
    QFETCH(PanelRestrictions, restrictions);
    QFETCH(QString, enabled);

    // The rules are computed from the restrictions alone, so this test needs neither window nor
    // simulator.
    const PanelControls c = panelControls(restrictions);
    // The order must match the column list above restrictionsCompose_data(), because the digits
    // are compared by position.
    const bool shown[] = {c.highAttenuation, c.hpfButton,       c.hpfGroup,
                          c.outputGroup,     c.meterGroups,     c.panel,
                          c.generatorAction, c.capMeterAction,  c.calibrationAction};
    // Joined into one string, so that a failure shows the complete pattern next to the expected
    // one.
    QString got;
    for (const bool on : shown)
        got += on ? '1' : '0';
    QCOMPARE(got, enabled);
}

// The test class is declared in a source file, so its generated moc code has to be included below,
// after the class definition.
QX_TEST_MAIN_PARALLEL(TestMainWindowFrontend)
#include "test_mainwindow_frontend.moc"
