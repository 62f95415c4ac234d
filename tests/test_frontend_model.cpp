// The main panel and the three tool windows against the instrument they show.
//
// randomWalk: seeded random sequences of an operator's actions over the main window, the
// generator window, the capacitance meter and the automatic calibration, against the
// simulator. After each action, once the program is idle, every control must show what the
// instrument has, and no control may be enabled that the restrictions in force forbid. A
// failure names the seed, the step and the actions so far: the same seed plays the same
// actions again. A walk cut short by the program ending itself shows its actions with
// QT_LOGGING_RULES="qx.test.model.debug=true".
//
// faultsFoundByHand: the faults first seen by hand, one row each, with the commands and the
// controls where each one shows.

#include "buttonstyle.h"
#include "calibration.h"
#include "calibratore.h"
#include "capmeterdialog.h"
#include "commands.h"
#include "linkconversation.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "parallelmain.h"
#include "sharedstate.h"
#include "testenv.h"
#include "tgdialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <random>

Q_LOGGING_CATEGORY(lcModel, "qx.test.model", QtInfoMsg)

namespace
{

// Generous: a switch-on alone pauses five seconds, and the machine may be busy.
constexpr int idleDeadlineMs = 60000;
constexpr int readingDeadlineMs = 15000;
constexpr int stepsPerWalk = 40;

const char *const attenuatorButtons[] = {"rbAtt_0", "rbAtt_1", "rbAtt_2", "rbAtt_3"};
const char *const preselectorButtons[] = {"rbPres_0", "rbPres_1", "rbPres_2",
                                          "rbPres_3", "rbPres_4", "rbPres_5"};
const char *const frontEndButtons[] = {"rbAtt_0",  "rbAtt_1",  "rbAtt_2",  "rbAtt_3",   "rbPres_0",
                                       "rbPres_1", "rbPres_2", "rbPres_3", "rbPres_4",  "rbPres_5",
                                       "pbPA",     "pbHPF",    "pbOutput", "pbAntenna", "pbHiZ"};
const char *const toolActions[] = {"actionTracking_generator", "actionCap_meter",
                                   "actionCalibratore"};

// The boxes are answered by their texts: a walk cannot know in what order they come.
const QString switchOnQuestion = QStringLiteral("Would you like to switch on the device");
const QString switchOffQuestion = QStringLiteral("will be turn off, are you sure");
const QString generatorCloseQuestion = QStringLiteral("Closing this window the generator");
const QString meterCloseQuestion = QStringLiteral("Closing this window the CapMeter");
const QString calibrationCloseQuestion = QStringLiteral("You are closing the calibration");
const QString rodRemovedNotice = QStringLiteral("The Rod must be removed");

bool looksOn(const QAbstractButton *button)
{
    return button->styleSheet() == buttonOnStyle;
}

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

// A message box waits for its answer (the calibration window is window-modal itself, and
// counts for nothing here).
bool boxUp()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr;
}

// The program is idle: no conversation under way, no modal box up, and a few passes of the
// event loop have started none.
bool waitIdle()
{
    int quietPasses = 0;
    return waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents();
            const bool idle = !LinkConversation::busy() && !boxUp();
            quietPasses = idle ? quietPasses + 1 : 0;
            return quietPasses >= 3;
        },
        idleDeadlineMs);
}

template <class T> T *shownWindow()
{
    for (T *window : topLevelWindows<T>()) {
        if (window->isVisible())
            return window;
    }
    return nullptr;
}

struct OpenTools {
    TGDialog *generator = shownWindow<TGDialog>();
    CapMeterDialog *meter = nullptr;
    Calibratore *calibration = shownWindow<Calibratore>();
    OpenTools()
    {
        CapMeterDialog *shown = shownWindow<CapMeterDialog>();
        meter = shown && !shown->isClosed() ? shown : nullptr;
    }
};

// What restricts the panel, from the instrument and the windows open on it.
struct Restrictions {
    bool hiz = false;
    bool generatorOnOutput = false; // a generator window whose generator drives the output
    bool meter = false;
    bool generatorWindow = false;
    bool calibrationWindow = false;
    bool calibrationRunning = false;
};

Restrictions restrictionsOf(const SimFrontEnd &qx, const OpenTools &tools)
{
    Restrictions r;
    r.hiz = qx.hizMode;
    r.generatorOnOutput = tools.generator && qx.tgOn && qx.tgMode == 1;
    r.meter = tools.meter != nullptr;
    r.generatorWindow = tools.generator != nullptr;
    r.calibrationWindow = tools.calibration != nullptr;
    return r;
}

// The controls the rules take out of use, each with the rule:
//  - the high-impedance receiver works with at most 10 dB and without the high-pass filter;
//  - so does the input while the generator drives the output through its 50 Ohm load: the
//    panel must not attenuate or filter the generator's signal;
//  - an open meter needs the bare input: the whole front end but the input mode is locked,
//    and neither a generator nor a second meter can be opened;
//  - an open generator window leaves no room for a meter or a second generator window;
//  - an open calibration window for no other tool;
//  - a running calibration holds the front end and the tools as a whole.
QList<QPair<QString, QString>> forbiddenControls(const Restrictions &r)
{
    QList<QPair<QString, QString>> forbidden;
    const auto forbid = [&](const QString &name, const char *why) {
        forbidden.append({name, QString::fromLatin1(why)});
    };
    for (const char *why : {r.hiz ? "in HiZ mode" : nullptr,
                            r.generatorOnOutput ? "with the generator on the output" : nullptr}) {
        if (!why)
            continue;
        for (const char *name : {"rbAtt_2", "rbAtt_3", "pbHPF"})
            forbid(name, why);
    }
    if (r.meter) {
        for (const char *name : frontEndButtons) {
            if (QByteArray(name) != "pbAntenna" && QByteArray(name) != "pbHiZ")
                forbid(name, "with the meter open");
        }
    }
    if (r.meter || r.generatorWindow) {
        forbid("actionTracking_generator",
               r.meter ? "with the meter open" : "with the generator window open");
        forbid("actionCap_meter",
               r.meter ? "with the meter open" : "with the generator window open");
    }
    if (r.calibrationWindow) {
        for (const char *name : toolActions)
            forbid(name, "with the calibration window open");
    }
    if (r.calibrationRunning) {
        for (const char *name : frontEndButtons)
            forbid(name, "while a calibration runs");
        for (const char *name : toolActions)
            forbid(name, "while a calibration runs");
    }
    return forbidden;
}

bool controlEnabled(MainWindowFixture &f, const QString &name)
{
    const QByteArray n = name.toLatin1();
    if (QAction *action = f.action(n.constData()))
        return action->isEnabled();
    return f.button(n.constData())->isEnabled();
}

// Every way the windows differ from the instrument or break a restriction; empty when none.
QStringList invariantBroken(MainWindowFixture &f, bool calibrationRunning = false)
{
    const SimFrontEnd qx = f.server().frontEnd();
    const OpenTools tools;
    QStringList problems;
    const auto expect = [&](bool holds, const QString &problem) {
        if (!holds)
            problems << problem;
    };

    if (!calibrationRunning) {
        // What the panel shows.
        for (int step = 0; step < 4; ++step) {
            const bool checked = f.button(attenuatorButtons[step])->isChecked();
            expect(checked == (qx.attenuationDb == 10 * step),
                   QString("%1 %2, the instrument has %3 dB")
                       .arg(attenuatorButtons[step], checked ? "selected" : "not selected")
                       .arg(qx.attenuationDb));
        }
        for (int band = 0; band < 6; ++band) {
            const bool checked = f.button(preselectorButtons[band])->isChecked();
            expect(checked == (qx.preselectorBand == band),
                   QString("%1 %2, the instrument has band %3")
                       .arg(preselectorButtons[band], checked ? "selected" : "not selected")
                       .arg(qx.preselectorBand));
        }
        const auto showsSwitch = [&](QAbstractButton *button, bool on, const QString &onText,
                                     const QString &offText, const QString &what) {
            const bool lookOn = looksOn(button);
            expect(lookOn == on && button->text() == (on ? onText : offText),
                   QString("%1 looks %2 with \"%3\", the instrument has the %4 %5")
                       .arg(button->objectName(), onOff(lookOn), button->text(), what, onOff(on)));
        };
        showsSwitch(f.button("pbPA"), qx.preampOn, preampOnText(), "OFF", "preamplifier");
        showsSwitch(f.button("pbHPF"), qx.hpfOn, "150 kHz", "9 kHz", "high-pass filter");
        showsSwitch(f.button("pbOutput"), qx.rfOutputOn, "ON", "OFF", "RF output");
        expect(looksOn(f.button("pbHiZ")) == qx.hizMode &&
                   looksOn(f.button("pbAntenna")) == !qx.hizMode,
               QString("the mode buttons show %1, the instrument is in %2 mode")
                   .arg(looksOn(f.button("pbHiZ")) ? "HiZ" : "antenna",
                        qx.hizMode ? "HiZ" : "antenna"));

        // What the tool windows show.
        if (tools.generator) {
            // Also switched on without a load, which the instrument reports "Off": the program
            // has switched it on, and the window shows it ON.
            auto *pbTG = tools.generator->findChild<QPushButton *>("pbTG");
            showsSwitch(pbTG, qx.tgOn, "ON", "OFF", "generator");
            const bool showsOff = !looksOn(pbTG) || pbTG->text() == "OFF";
            expect(
                !(showsOff && qx.tgOn && qx.tgMode != 0),
                QString("the generator drives load %1 while its window shows OFF").arg(qx.tgMode));
            // The load matters while the generator is on; switched off by its button the
            // window keeps the load for the next switch-on.
            const char *const loads[] = {"rbTG_2", "rbTG_0", "rbTG_1"};
            if (qx.tgOn) {
                for (int load = 0; load < 3; ++load) {
                    const bool checked =
                        tools.generator->findChild<QRadioButton *>(loads[load])->isChecked();
                    expect(checked == (qx.tgMode == load),
                           QString("generator window: %1 %2, the instrument's load is %3")
                               .arg(loads[load], checked ? "selected" : "not selected")
                               .arg(qx.tgMode));
                }
            }
            // Only the calibration load fixes the level.
            const bool adapterShown =
                tools.generator->findChild<QRadioButton *>(loads[2])->isChecked();
            const bool levelEnabled =
                tools.generator->findChild<QLineEdit *>("leTGAtt")->isEnabled();
            expect(levelEnabled == !adapterShown,
                   QString("generator window: leTGAtt %1 with %2 shown")
                       .arg(levelEnabled ? "enabled" : "disabled",
                            adapterShown ? "\"Adapter\"" : "no \"Adapter\""));
        }
        if (tools.meter) {
            expect(qx.capMeterOn, "the meter window is open, the instrument's meter is off");
            expect(qx.tgOn && qx.tgMode == 1,
                   "the meter window is open, the instrument's generator does not drive it");
        }
    }

    // What the restrictions take out of use, and the settings they rule out.
    Restrictions r = restrictionsOf(qx, tools);
    r.calibrationRunning = calibrationRunning;
    for (const auto &control : forbiddenControls(r))
        expect(!controlEnabled(f, control.first),
               QString("%1 enabled %2").arg(control.first, control.second));
    if (!calibrationRunning && (r.hiz || r.generatorOnOutput)) {
        const QString why = r.hiz ? "in HiZ mode" : "with the generator on the output";
        expect(qx.attenuationDb <= 10,
               QString("the instrument is at %1 dB %2").arg(qx.attenuationDb).arg(why));
        expect(!qx.hpfOn, QString("the instrument's high-pass filter is on %1").arg(why));
    }
    return problems;
}

// The main window wired to the simulator, initialised from it, with a finished typical
// calibration for the meter and the rod check, and a calibration log that ends at once.
class Rig
{
public:
    Rig()
    {
        tgState = 0;
        tgMode = 1;
        tgClosing = false;
        useUserCal = false;
        {
            // The simulator's own levels: the open input reads 0 pF.
            QSettings typical(fileTypiCal, QSettings::IniFormat);
            typical.setValue("cal/open", 84.0f);
            typical.setValue("cal/calibrator", 88.0f);
            typical.setValue("cal/fixture", 87.0f);
            typical.setValue("checkcode", int(calDoneCheckcode));
        }
        f.server().withInstrument([](SimInstrument &qx) {
            qx.aclSteps = 0;
            qx.aclStepMs = 0;
            qx.tableFrequenciesMHz = {1.0, 2.0};
        });
        // No would end the program: an operator who means to go on says Yes.
        f.answerer().answerByText(switchOnQuestion, QMessageBox::Yes);
        f.answerer().answerByText(switchOffQuestion, QMessageBox::Yes);
        f.answerer().answerByText("Would you like to calibrate the CapMeter", QMessageBox::Yes);
        f.answerer().answerByText("The old calibration parameter", QMessageBox::Yes);
        f.answerer().answerByText("The Rod is connected", QMessageBox::Yes);
        for (const QString &question :
             {generatorCloseQuestion, meterCloseQuestion, calibrationCloseQuestion})
            f.answerer().answerByText(question, QMessageBox::Yes);
        f.window()->show();
        f.window()->initDevice();
        valid = f.sim().isValid() && waitIdle();
        f.server().clearLog();
    }
    ~Rig()
    {
        // Tool windows have no parent; the next rig must not find them.
        qDeleteAll(topLevelWindows<TGDialog>());
        qDeleteAll(topLevelWindows<CapMeterDialog>());
        qDeleteAll(topLevelWindows<Calibratore>());
    }

    void click(const char *name)
    {
        f.button(name)->click();
        waitIdle();
    }
    void trigger(const char *name)
    {
        f.action(name)->trigger();
        waitIdle();
    }
    template <class T> T *open(const char *action)
    {
        trigger(action);
        return shownWindow<T>();
    }
    // Closes the tool window with its close button and the answer given.
    void close(QWidget *window, const QString &question, QMessageBox::StandardButton answer)
    {
        f.answerer().answerByText(question, answer);
        window->findChild<QPushButton *>("pbClose")->click();
        waitIdle();
    }
    // Waits for the meter's next reading; false when none comes.
    bool awaitReading()
    {
        const int before = f.commands().count("#?DET*");
        return waitUntil([&] { return f.commands().count("#?DET*") > before; },
                         readingDeadlineMs) &&
               waitIdle();
    }
    // What the meter's calibration step reads: the standard connected to the input.
    void connectInput(const QByteArray &what)
    {
        f.server().withInstrument([&](SimInstrument &qx) {
            QByteArray connected, error;
            qx.connectInput(what, &connected, &error);
        });
    }

    MainWindowFixture f;
    bool valid = false;
};

// --- the walk ----------------------------------------------------------------------------

struct Action {
    QString name;
    int weight;
    // Runs the action; gives what went wrong while it ran.
    std::function<QStringList()> run;
};

QStringList clicked(QAbstractButton *button)
{
    button->click();
    return {};
}

// Typed as the operator types it, then Return.
QStringList entered(QLineEdit *field, const QString &text)
{
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
    return {};
}

// A calibration run, watched while it runs: from the moment its notice has been answered
// until it returns, the panel must stay out of use whenever no box is up.
QStringList calibrationRun(Rig &rig, QAbstractButton *start)
{
    QStringList seen;
    const int boxesBefore = rig.f.answerer().count();
    // The notice's own event loop may still pass a tick after its answer: the run counts as
    // under way once a command has gone out after the notice was seen answered.
    int commandsAtNotice = -1;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (boxUp())
            return;
        bool answered = false;
        const QList<RecordedBox> &boxes = rig.f.answerer().boxes();
        for (int i = boxesBefore; i < boxes.size(); ++i)
            answered = answered || boxes.at(i).text.startsWith(rodRemovedNotice);
        if (!answered)
            return;
        const int commands = rig.f.server().commands().size();
        if (commandsAtNotice < 0)
            commandsAtNotice = commands;
        if (commands == commandsAtNotice)
            return;
        for (const QString &problem : invariantBroken(rig.f, true)) {
            if (!seen.contains(problem))
                seen << problem;
        }
    });
    watch.start();
    start->click();
    watch.stop();
    return seen;
}

QList<Action> availableActions(Rig &rig, std::mt19937 &random)
{
    MainWindowFixture &f = rig.f;
    const SimFrontEnd qx = f.server().frontEnd();
    QList<Action> actions;
    const auto add = [&](const QString &name, int weight, std::function<QStringList()> run) {
        actions.append({name, weight, std::move(run)});
    };
    const auto addButton = [&](QWidget *window, const char *name, const QString &label,
                               int weight) {
        auto *button = window->findChild<QAbstractButton *>(name);
        if (button && button->isVisible() && button->isEnabled())
            add(label, weight, [button] { return clicked(button); });
    };
    const auto addClose = [&](QWidget *window, const QString &label, const QString &question) {
        auto *close = window->findChild<QPushButton *>("pbClose");
        if (!close->isEnabled())
            return;
        add(label + ": close, Yes", 4, [&rig, close, question] {
            rig.f.answerer().answerByText(question, QMessageBox::Yes);
            return clicked(close);
        });
        add(label + ": close, No", 1, [&rig, close, question] {
            rig.f.answerer().answerByText(question, QMessageBox::No);
            return clicked(close);
        });
    };

    // The main panel.
    for (const char *name : attenuatorButtons)
        addButton(f.window(), name, QString("panel: %1").arg(name), 3);
    for (const char *name : preselectorButtons)
        addButton(f.window(), name, QString("panel: %1").arg(name), 1);
    for (const char *name : {"pbPA", "pbHPF", "pbOutput"})
        addButton(f.window(), name, QString("panel: %1").arg(name), 3);
    addButton(f.window(), "pbAntenna", "panel: pbAntenna", 4);
    addButton(f.window(), "pbHiZ", "panel: pbHiZ", 4);
    const auto addAction = [&](const char *name, int weight) {
        QAction *action = f.action(name);
        if (action->isEnabled())
            add(QString("menu: %1").arg(name), weight, [action] {
                action->trigger();
                return QStringList();
            });
    };
    addAction("actionTracking_generator", 5);
    addAction("actionCap_meter", 3);
    addAction("actionCalibratore", 3);
    // Each switch-on pauses five seconds: rare, to keep the walk short.
    addAction("actionSwitch_off", 1);

    const OpenTools tools;
    if (TGDialog *tg = tools.generator) {
        addButton(tg, "pbTG", "generator: pbTG", 5);
        addButton(tg, "rbTG_0", "generator: rbTG_0 (50 Ohm)", 4);
        addButton(tg, "rbTG_1", "generator: rbTG_1 (Adapter)", 2);
        auto *frequency = tg->findChild<QLineEdit *>("leTGFreq");
        const QStringList frequencies = {"1", "10", "15.5", "25"};
        const QString mhz = frequencies.at(int(random() % frequencies.size()));
        if (frequency->isEnabled())
            add("generator: frequency " + mhz, 1, [=] { return entered(frequency, mhz); });
        auto *level = tg->findChild<QLineEdit *>("leTGAtt");
        const QStringList levels = {"65", "70", "80.5", "95"};
        const QString dbuv = levels.at(int(random() % levels.size()));
        if (level->isEnabled())
            add("generator: level " + dbuv, 1, [=] { return entered(level, dbuv); });
        addClose(tg, "generator", generatorCloseQuestion);
    }
    if (CapMeterDialog *meter = tools.meter) {
        addButton(meter, "rbUserCal", "meter: rbUserCal", 1);
        addButton(meter, "rbTypiCal", "meter: rbTypiCal", 1);
        addButton(meter, "ckbCal", "meter: ckbCal", 2);
        // Each step reads the standard it names, then the input is left open again.
        const QList<QPair<const char *, QByteArray>> steps = {
            {"ckbOpen", "open"}, {"ckbCalibrator", "calibrator"}, {"ckbFix", "fixture"}};
        for (const auto &step : steps) {
            auto *box = meter->findChild<QCheckBox *>(step.first);
            if (!box->isVisible() || !box->isEnabled())
                continue;
            const QByteArray standard = step.second;
            if (box->isChecked()) {
                add(QString("meter: %1 taken back").arg(step.first), 1,
                    [box] { return clicked(box); });
                continue;
            }
            add(QString("meter: %1 with the %2 connected").arg(step.first, standard.constData()), 2,
                [&rig, box, standard] {
                    rig.connectInput(standard);
                    box->click();
                    rig.connectInput("open");
                    return QStringList();
                });
        }
        addButton(meter, "pbCalDone", "meter: pbCalDone", 2);
        if (qx.poweredOn && !meter->findChild<QCheckBox *>("ckbCal")->isChecked())
            add("meter: a reading", 1, [&rig] {
                return rig.awaitReading() ? QStringList()
                                          : QStringList("the meter took no reading");
            });
        addClose(meter, "meter", meterCloseQuestion);
    }
    if (Calibratore *calibration = tools.calibration) {
        auto *start = calibration->findChild<QPushButton *>("pbCorr");
        if (start->isEnabled())
            add("calibration: pbCorr", 3, [&rig, start] { return calibrationRun(rig, start); });
        addClose(calibration, "calibration", calibrationCloseQuestion);
    }
    return actions;
}

QString walkReport(quint32 seed, int step, const QStringList &actions, const QStringList &problems,
                   const QStringList &commands, const SimFrontEnd &qx)
{
    QString report = QString("seed %1, step %2:\n").arg(seed).arg(step);
    for (const QString &problem : problems)
        report += "  - " + problem + "\n";
    report += "instrument: " + QString::fromLatin1(qx.describe()) + "\n";
    report += "commands of the step: " + commands.join(", ") + "\n";
    report += "actions:\n";
    for (const QString &action : actions)
        report += "  " + action + "\n";
    return report;
}

// --- the faults seen by hand ---------------------------------------------------------------

// The commands in this order, others between them allowed.
bool inOrder(const QStringList &commands, const QStringList &wanted)
{
    int next = 0;
    for (const QString &command : commands) {
        if (next < wanted.size() && command == wanted.at(next))
            ++next;
    }
    return next == wanted.size();
}

void hizThenGeneratorOff(Rig &rig)
{
    rig.click("pbHiZ");
    QVERIFY(rig.open<TGDialog>("actionTracking_generator"));

    for (const char *name : {"rbAtt_2", "rbAtt_3", "pbHPF"})
        QVERIFY2(!rig.f.button(name)->isEnabled(),
                 qPrintable(
                     QString("%1 usable in HiZ mode after the generator window opened").arg(name)));
    rig.f.server().clearLog();
    rig.click("rbAtt_2");
    QVERIFY2(!rig.f.commands().contains("#SIAT 20*"), "20 dB sent in HiZ mode");
    QCOMPARE(rig.f.server().frontEnd().attenuationDb, 10);
}

enum class Tool { Generator, Meter, Calibration };

void hizThenToolClosed(Rig &rig, Tool tool)
{
    rig.click("pbHiZ");
    QWidget *window = nullptr;
    QString question;
    switch (tool) {
    case Tool::Generator:
        window = rig.open<TGDialog>("actionTracking_generator");
        question = generatorCloseQuestion;
        break;
    case Tool::Meter:
        window = rig.open<CapMeterDialog>("actionCap_meter");
        question = meterCloseQuestion;
        break;
    case Tool::Calibration:
        window = rig.open<Calibratore>("actionCalibratore");
        question = calibrationCloseQuestion;
        break;
    }
    QVERIFY(window);
    rig.f.server().clearLog();
    rig.close(window, question, QMessageBox::Yes);
    QVERIFY2(rig.f.commands().contains("#SMODA*"), qPrintable(rig.f.commands().join(", ")));
    QVERIFY(!rig.f.server().frontEnd().hizMode);

    // Antenna mode, shown and in force: the HiZ restrictions are lifted, and HiZ can be
    // chosen again in one click.
    QVERIFY2(looksOn(rig.f.button("pbAntenna")) && !looksOn(rig.f.button("pbHiZ")),
             "the panel still shows HiZ mode after the tool's close sent \"#SMODA*\"");
    for (const char *name : {"rbAtt_2", "rbAtt_3", "pbHPF"})
        QVERIFY2(rig.f.button(name)->isEnabled(),
                 qPrintable(QString("%1 still out of use in antenna mode").arg(name)));
    rig.f.server().clearLog();
    rig.click("pbHiZ");
    QCOMPARE(rig.f.commands().value(0), QString("#SMODH*"));
}

void hizThenGeneratorClosed(Rig &rig)
{
    hizThenToolClosed(rig, Tool::Generator);
}

void hizThenMeterClosed(Rig &rig)
{
    hizThenToolClosed(rig, Tool::Meter);
}

void hizThenCalibrationClosed(Rig &rig)
{
    hizThenToolClosed(rig, Tool::Calibration);
}

// "#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*", then the capacitance measurement, which ends with
// the generator and the meter switched off.
const QStringList rodCheckCommands = {"#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*", "#SICM ON*",
                                      "#?DET*",     "#SITG 0*",   "#STGS OFF*", "#SICM OFF*"};

void runCalibration(Rig &rig)
{
    auto *calibration = rig.open<Calibratore>("actionCalibratore");
    QVERIFY(calibration);
    rig.f.server().clearLog();
    calibration->findChild<QPushButton *>("pbCorr")->click();
    QVERIFY(waitIdle());
    QVERIFY2(inOrder(rig.f.commands(), rodCheckCommands + QStringList{"#SACL*"}),
             qPrintable(rig.f.commands().join(", ")));
}

void generatorOnThenCalibration(Rig &rig)
{
    auto *tg = rig.open<TGDialog>("actionTracking_generator");
    QVERIFY(tg);
    tg->findChild<QAbstractButton *>("rbTG_0")->click();
    tg->findChild<QAbstractButton *>("pbTG")->click();
    QVERIFY(waitIdle());
    QVERIFY(rig.f.server().frontEnd().tgOn);
    QVERIFY(rig.f.server().frontEnd().rfOutputOn);

    runCalibration(rig);
    if (QTest::currentTestFailed())
        return;

    const SimFrontEnd qx = rig.f.server().frontEnd();
    auto *pbTG = tg->findChild<QPushButton *>("pbTG");
    QVERIFY2(looksOn(pbTG) == qx.tgOn && pbTG->text() == (qx.tgOn ? "ON" : "OFF"),
             qPrintable(QString("the generator window shows %1, the instrument's generator is %2")
                            .arg(pbTG->text(), onOff(qx.tgOn))));
    QVERIFY2(looksOn(rig.f.button("pbOutput")) == qx.rfOutputOn,
             qPrintable(QString("pbOutput shows %1, the instrument's RF output is %2")
                            .arg(rig.f.button("pbOutput")->text(), onOff(qx.rfOutputOn))));
}

void preampAndFilterThenCalibration(Rig &rig)
{
    rig.click("pbPA");
    rig.click("pbHPF");
    QVERIFY(rig.f.server().frontEnd().preampOn && rig.f.server().frontEnd().hpfOn);

    runCalibration(rig);
    if (QTest::currentTestFailed())
        return;

    const SimFrontEnd qx = rig.f.server().frontEnd();
    QVERIFY2(looksOn(rig.f.button("pbPA")) == qx.preampOn,
             qPrintable(QString("pbPA shows %1, the instrument's preamplifier is %2")
                            .arg(rig.f.button("pbPA")->text(), onOff(qx.preampOn))));
    QVERIFY2(looksOn(rig.f.button("pbHPF")) == qx.hpfOn,
             qPrintable(QString("pbHPF shows %1, the instrument's filter is %2")
                            .arg(rig.f.button("pbHPF")->text(), onOff(qx.hpfOn))));
}

void meterThenCalibration(Rig &rig)
{
    auto *meter = rig.open<CapMeterDialog>("actionCap_meter");
    QVERIFY(meter);
    QVERIFY(rig.awaitReading());

    runCalibration(rig);
    if (QTest::currentTestFailed())
        return;
    QPointer<CapMeterDialog> still(meter);
    QVERIFY2(still && meter->isVisible() && !meter->isClosed(), "the meter closed");

    // The run has switched the meter and its generator off; the meter's next reading must
    // come only after it has set them up again.
    QVERIFY2(rig.awaitReading(), "the meter takes no reading after the run");
    const QStringList commands = rig.f.commands();
    const int runEnd = commands.lastIndexOf("#SICM OFF*");
    const int reading = commands.indexOf("#?DET*", runEnd);
    QVERIFY(runEnd >= 0 && reading > runEnd);
    const QStringList between = commands.mid(runEnd + 1, reading - runEnd - 1);
    QVERIFY2(inOrder(between, {"#SICM ON*", "#STGS ON*", "#SITG 1*"}),
             qPrintable("a reading of a switched-off meter; between the run and the reading: " +
                        between.join(", ")));
}

void switchedOffThenStaleClick(Rig &rig)
{
    auto *tg = rig.open<TGDialog>("actionTracking_generator");
    QVERIFY(tg);
    QVERIFY(rig.f.button("rbAtt_2")->isEnabled());
    // Put on the output at the instrument itself: the program learns it only when the
    // switch-on's re-read asks the generator again.
    rig.f.server().withInstrument([](SimInstrument &qx) {
        qx.feed("#STGS ON*");
        qx.feed("#SITG 1*");
    });
    rig.trigger("actionSwitch_off");
    QVERIFY(!rig.f.server().frontEnd().poweredOn);

    rig.f.server().clearLog();
    rig.click("rbAtt_2"); // asks to switch on, wakes the instrument, then the click

    const QStringList commands = rig.f.commands();
    QCOMPARE(commands.value(0), QString("<WAKEUP>"));
    QVERIFY2(inOrder(commands, {"<WAKEUP>", "#?ITG*"}), qPrintable(commands.join(", ")));
    QVERIFY2(!commands.mid(commands.indexOf("#?ITG*")).contains("#SIAT 20*"),
             qPrintable("20 dB sent after the re-read took it out of use: " + commands.join(", ")));
    QVERIFY(rig.f.server().frontEnd().attenuationDb <= 10);
    QVERIFY(!rig.f.button("rbAtt_2")->isChecked());
    QVERIFY(!rig.f.button("rbAtt_2")->isEnabled());
}

// The same for a generator field: the re-read puts the generator on its calibration path,
// which fixes the level, so the level typed while the instrument slept must not go out.
void switchedOffThenStaleLevel(Rig &rig)
{
    auto *tg = rig.open<TGDialog>("actionTracking_generator");
    QVERIFY(tg);
    rig.f.server().withInstrument([](SimInstrument &qx) {
        qx.feed("#STGS ON*");
        qx.feed("#SITG 2*");
    });
    rig.trigger("actionSwitch_off");
    QVERIFY(!rig.f.server().frontEnd().poweredOn);

    rig.f.server().clearLog();
    auto *level = tg->findChild<QLineEdit *>("leTGAtt");
    entered(level, "70.0"); // asks to switch on, wakes the instrument, then the level
    QVERIFY(waitIdle());

    const QStringList commands = rig.f.commands();
    QVERIFY2(inOrder(commands, {"<WAKEUP>", "#?ITG*", "#STGA 0*"}),
             qPrintable(commands.join(", ")));
    QVERIFY2(!commands.contains("#STGA 25*"),
             qPrintable("the level typed while asleep went out: " + commands.join(", ")));
    QVERIFY(!level->isEnabled());
    QCOMPARE(level->text(), QString("95.0"));
}

struct FaultRow {
    const char *name;
    void (*play)(Rig &);
};

const FaultRow faultRows[] = {
    {"HiZ, then the generator window with its generator off", hizThenGeneratorOff},
    {"HiZ, then the generator window opened and closed", hizThenGeneratorClosed},
    {"HiZ, then the meter opened and closed", hizThenMeterClosed},
    {"HiZ, then the calibration window opened and closed", hizThenCalibrationClosed},
    {"generator on at 50 Ohm, then a calibration run", generatorOnThenCalibration},
    {"preamplifier and filter on, then a calibration run", preampAndFilterThenCalibration},
    {"meter reading, then a calibration run", meterThenCalibration},
    {"switched off, a click the switch-on takes out of use", switchedOffThenStaleClick},
    {"switched off, a level the switch-on takes out of use", switchedOffThenStaleLevel},
};

} // namespace

class TestFrontendModel : public QObject
{
    Q_OBJECT
private slots:
    void randomWalk_data();
    void randomWalk();
    void faultsFoundByHand_data();
    void faultsFoundByHand();
};

void TestFrontendModel::randomWalk_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : {11u, 23u, 37u, 41u, 53u, 67u})
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void TestFrontendModel::randomWalk()
{
    QFETCH(quint32, seed);

    Rig rig;
    QVERIFY(rig.valid);
    std::mt19937 random(seed);
    QStringList done;
    QStringList problems = invariantBroken(rig.f);
    QVERIFY2(problems.isEmpty(),
             qPrintable(walkReport(seed, 0, done, problems, {}, rig.f.server().frontEnd())));

    for (int step = 1; step <= stepsPerWalk; ++step) {
        const QList<Action> actions = availableActions(rig, random);
        int total = 0;
        for (const Action &action : actions)
            total += action.weight;
        QVERIFY(total > 0);
        int pick = int(random() % unsigned(total));
        const Action *chosen = &actions.first();
        for (const Action &action : actions) {
            if (pick < action.weight) {
                chosen = &action;
                break;
            }
            pick -= action.weight;
        }
        done << QString("%1. %2").arg(step).arg(chosen->name);
        qCDebug(lcModel, "seed %u: %s", seed, qPrintable(done.last()));

        rig.f.server().clearLog();
        problems = chosen->run();
        if (!waitIdle())
            problems << "the program did not come to rest";
        if (problems.isEmpty())
            problems = invariantBroken(rig.f);
        QVERIFY2(problems.isEmpty(),
                 qPrintable(walkReport(seed, step, done, problems, rig.f.commands(),
                                       rig.f.server().frontEnd())));
    }
}

void TestFrontendModel::faultsFoundByHand_data()
{
    QTest::addColumn<int>("row");
    for (int row = 0; row < int(sizeof faultRows / sizeof faultRows[0]); ++row)
        QTest::newRow(faultRows[row].name) << row;
}

void TestFrontendModel::faultsFoundByHand()
{
    QFETCH(int, row);

    Rig rig;
    QVERIFY(rig.valid);
    faultRows[row].play(rig);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(waitIdle());
    const QStringList problems = invariantBroken(rig.f);
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join("\n")));
}

QX_TEST_MAIN_PARALLEL_ROWS(TestFrontendModel)
#include "test_frontend_model.moc"
