// The start window: its two layouts, its language, the port list, and connecting through it
// to the simulator, with the question a silent instrument raises.

#include "test_startwindow_session.h"

#include "startup.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>

namespace
{
// Compared as a whole with the box's text, so the ten spaces before the second line break and the
// odd wording count too. A change to the program's text has to be repeated here.
const QString englishQuestion = "Connection error.\nCheck out if the ZEB QX7710 is switched "
                                "on/connected.          \nwould like you to switch on it?";
// The two escaped bytes are the UTF-8 form of è, hence fromUtf8. The space behind them also ends
// the hex escape, which would otherwise take in a following letter from a to f.
const QString italianQuestion =
    QString::fromUtf8("Errore di connessione.\nControlla se il ZEB QX7710 \xc3\xa8 "
                      "acceso/connesso.          \nVuoi provare ad accenderlo?");
// The text of the second box, which comes when Yes to the question above did not bring the
// instrument up.
const QString englishConnectionFailed =
    "Connection error.\n Check out if the ZEB QX7710 is connected or the battery is charged.";

// The first constructor argument is a file name, so the settings are an INI file relative to the
// current directory. A new QSettings object still sees what another one in this process has just
// set, written to disk or not. A missing key gives an empty string.
QString storedLanguage()
{
    return QSettings("QX7710Utility", QSettings::IniFormat).value("language").toString();
}
} // namespace

// Qt Test runs the slots in the order declared and calls a _data slot before the test of the same
// name, which then runs once for each row. There is no init() or cleanup() here: each test that
// needs a window builds its own StartSession as a local, so its set-up ends with the test or the
// row.
class TestStartWindow : public QObject
{
    Q_OBJECT
private slots:
    void layouts_data();
    void layouts();
    void language_data();
    void language();
    void portNumberOfListEntry_data();
    void portNumberOfListEntry();
    void portListShowsComPorts();
    void connectReachesMainWindow_data();
    void connectReachesMainWindow();
    void traceOnlyInDebugMode_data();
    void traceOnlyInDebugMode();
    void silentSerialAsksThenPortCanBeTriedAgain_data();
    void silentSerialAsksThenPortCanBeTriedAgain();
    void serialWithoutPortsAsks();
    void noAfterUsbEndsProgramAndSaves();
    void usbWithoutBridgeWarnsAfterYes();
    void fourSilentBurstsWarnAndKeepWindow();
    void exitEndsWithZero();
};

// The debug layout is 120 pixels higher (335 - 215), and Exit moves down by the same 120 (299 -
// 179), which keeps it 11 pixels above the lower edge in both.
void TestStartWindow::layouts_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("exitGeometry");
    QTest::newRow("normal") << false << QSize(476, 215) << QRect(364, 179, 100, 25);
    QTest::newRow("debug") << true << QSize(476, 335) << QRect(364, 299, 100, 25);
}

void TestStartWindow::layouts()
{
    QFETCH(bool, debug);
    QFETCH(QSize, size);
    QFETCH(QRect, exitGeometry);
    StartSession s(debug);
    StartWindow *w = s.window();

    QCOMPARE(w->size(), size);
    QCOMPARE(w->windowTitle(), QString("QX7710Utility"));
    // With CustomizeWindowHint the default decorations are dropped and only hints set explicitly
    // count, so the two missing hints below mean no title bar and no close button.
    QVERIFY(w->windowFlags() & Qt::CustomizeWindowHint);
    QVERIFY(!(w->windowFlags() & Qt::WindowTitleHint));
    QVERIFY(!(w->windowFlags() & Qt::WindowCloseButtonHint));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // Each half is cut to an integer on its own, as the centre of a QRect is. On a screen 1920
    // wide this gives 959 - 237 = 722. Taking (screen - size) / 2 instead can differ by one: 1081
    // and 476 give 540 - 237 = 303 here, but 302 that way.
    QCOMPARE(w->pos(), QPoint((screen.width() - 1) / 2 - (size.width() - 1) / 2,
                              (screen.height() - 1) / 2 - (size.height() - 1) / 2));

    // The picture comes from the resource bundle.
    const QLabel *label = s.child<QLabel>("label");
    // An image that failed to load would be a null pixmap of size 0 x 0, so the size also proves
    // that the picture was found.
    QCOMPARE(label->pixmap(Qt::ReturnByValue).size(), QSize(454, 139));
    QVERIFY(label->isVisibleTo(w));

    QCOMPARE(s.button("cmdExit")->geometry(), exitGeometry);
    QCOMPARE(s.button("cmdExit")->text(), QString("Exit"));
    // isVisibleTo() asks whether the widget would show if its window did, so the result doesn't
    // depend on the window being on screen. The group with the link buttons and the Connect button
    // exclude each other.
    QCOMPARE(s.child<QGroupBox>("gbSelcetComm")->isVisibleTo(w), debug);
    QCOMPARE(s.button("pbGo")->isVisibleTo(w), !debug);
    QCOMPARE(s.button("pbGo")->isEnabled(), !debug);
    if (debug) {
        QCOMPARE(s.button("pbUSB")->text(), QString("USB"));
        QCOMPARE(s.button("pbRS232")->text(), QString("RS232"));
        QVERIFY(s.child<QComboBox>("cbCom")->isVisibleTo(w));
    } else {
        QCOMPARE(s.button("pbGo")->geometry(), QRect(11, 178, 100, 26));
        QCOMPARE(s.button("pbGo")->text(), QString("Connect"));
    }
    // Every exchange error text of the program starts with it.
    QCOMPARE(errorPrefix, QString("Error number"));
}

void TestStartWindow::language_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("stored"); // "<none>": no key at all
    QTest::addColumn<QString>("connect");
    QTest::addColumn<QString>("exit");
    QTest::addColumn<QString>("storedAfter");
    // Fixes the order of the values to that of the columns above, which QFETCH later looks up by
    // name.
    const auto row = [](const char *name, bool debug, const QString &stored, const QString &connect,
                        const QString &exit, const QString &storedAfter) {
        QTest::newRow(name) << debug << stored << connect << exit << storedAfter;
    };
    // A missing and an empty language both end as "en" in the file too, not just on the buttons,
    // while "de" further down stays stored although the texts shown are English.
    row("missing", false, "<none>", "Connect", "Exit", "en");
    row("empty", false, "", "Connect", "Exit", "en");
    row("en", false, "en", "Connect", "Exit", "en");
    row("it", false, "it", "Connetti", "Esci", "it");
    // A language the main window knows but this window has no texts for.
    row("de falls back", false, "de", "Connect", "Exit", "de");
    // Debug mode keeps the form's own button texts, whatever the language.
    row("it in debug mode", true, "it", "Go", "Exit", "it");
}

void TestStartWindow::language()
{
    QFETCH(bool, debug);
    QFETCH(QString, stored);
    QFETCH(QString, connect);
    QFETCH(QString, exit);
    QFETCH(QString, storedAfter);
    StartSession s(debug);
    if (stored != "<none>")
        QSettings("QX7710Utility", QSettings::IniFormat).setValue("language", stored);

    s.window();
    QCOMPARE(s.button("pbGo")->text(), connect);
    QCOMPARE(s.button("cmdExit")->text(), exit);
    QCOMPARE(s.window()->windowTitle(), QString("QX7710Utility"));
    QCOMPARE(storedLanguage(), storedAfter);
}

void TestStartWindow::portNumberOfListEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<uint>("number");
    QTest::newRow("pty") << "/dev/pts/3: COM7" << 7u;
    QTest::newRow("two digits") << "FT232R USB UART: COM34" << 34u;
    // The first ": " is followed by 2, which is not the port. Only the part after ": COM" counts,
    // which gives 129.
    QTest::newRow("description with a colon") << "Port: 2: COM129" << 129u;
    // 0 stands for "no port number", both for no entry at all and for one without digits.
    // serialWithoutPortsAsks() depends on it.
    QTest::newRow("empty list") << "" << 0u;
    QTest::newRow("not a number") << "dev: COMx" << 0u;
    // Without ": COM" the number is read from the fifth character on.
    QTest::newRow("no ': COM'") << "COM12" << 2u;
}

void TestStartWindow::portNumberOfListEntry()
{
    QFETCH(QString, entry);
    QFETCH(uint, number);
    QCOMPARE(comPortNumberOfItem(entry), number);
}

void TestStartWindow::portListShowsComPorts()
{
    StartSession s(true);
    const QComboBox *list = s.child<QComboBox>("cbCom");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    // Anchored at both ends: a description must stand before the port, and COM70 would not count.
    // Exactly one match matters because the serial tests pick their port by this ending.
    QVERIFY2(entries.filter(QRegularExpression("^.+: COM7$")).size() == 1,
             qPrintable(entries.join(" | ")));
    for (const QString &e : entries)
        QVERIFY2(e.contains("COM"), qPrintable(e));
}

void TestStartWindow::connectReachesMainWindow_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("button");
    QTest::newRow("Connect (USB)") << false << "pbGo";
    QTest::newRow("RS232 on COM7") << true << "pbRS232";
}

void TestStartWindow::connectReachesMainWindow()
{
    QFETCH(bool, debug);
    QFETCH(QString, button);
    StartSession s(debug);
    QVERIFY(s.sim.isValid());
    if (debug) {
        auto *list = s.child<QComboBox>("cbCom");
        // The text before the port can vary, so the entry is found by its end. Without a match
        // findText() gives -1, which deselects everything and leaves the current text empty; the
        // next check catches that before the click.
        list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
        QVERIFY(list->currentText().endsWith(": COM7"));
    }

    s.click(qPrintable(button));

    // A connection that works raises no message box at all.
    QCOMPARE(s.answerer.count(), 0);
    MainWindow *main = shownMainWindow();
    // Must hold before main is used below. The checks follow the click directly, so the whole
    // connection has to be finished when click() returns.
    QVERIFY(main);
    QVERIFY(!s.window()->isVisible());
    QVERIFY(deviceConnected);
    QVERIFY(deviceOn);
    QVERIFY2(deviceIdentity.startsWith("IDN=QX7710-FW - 1.07 12/03/24"),
             qPrintable(deviceIdentity));
    QCOMPARE(main->findChild<QLabel *>("lbSN")->text(), QString("QX77100042"));
    QCOMPARE(s.window()->cursor().shape(), Qt::ArrowCursor);

    // Identity first, then serial number, then the queries of the initialisation. The order is
    // part of the check.
    const QStringList expected = QStringList{"#?IDN*", "#?S/N*"} + initialisationQueries();
    const QStringList seen = s.server().commands();
    // Debug mode runs one more battery check shortly after the initialisation.
    QCOMPARE(seen.mid(0, expected.size()), expected);
    // Whatever follows may only be battery queries. Their number is left open, since it depends on
    // how far the extra check has got when the log is read.
    for (const QString &extra : seen.mid(expected.size()))
        QCOMPARE(extra, QString("#?BAT*"));
}

// A connection up to the main window, with the start-up's logging set from the debug switch.
void TestStartWindow::traceOnlyInDebugMode_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("traceLine");
    // The normal row has no trace line, as its test expects no output whatsoever.
    QTest::newRow("Connect (USB)") << false << "pbGo" << QString();
    QTest::newRow("-d, RS232 on COM7") << true << "pbRS232" << "Read=IDN=QX7710-FW";
    // The six bytes are the characters of #?IDN* themselves. The USB row looks for the query
    // written, the serial row for the reply read.
    QTest::newRow("-d, USB") << true << "pbUSB" << "write 6 bytes -> #?IDN*";
}

void TestStartWindow::traceOnlyInDebugMode()
{
    QFETCH(bool, debug);
    QFETCH(QString, button);
    QFETCH(QString, traceLine);
    // Set up before the logging switch and the session, so that lines from the very start of the
    // connection are caught as well.
    const DebugLines terminal;
    applyDebugLogging(debug);
    StartSession s(debug);
    QVERIFY(s.sim.isValid());
    if (debug) {
        auto *list = s.child<QComboBox>("cbCom");
        list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
    }
    s.click(qPrintable(button));
    QVERIFY(shownMainWindow());

    const QStringList &lines = terminal.lines();
    if (!debug) {
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
        // The normal row ends here: it has neither a trace line to look for nor a battery line to
        // wait for.
        return;
    }
    QVERIFY2(lines.filter(traceLine).size(), qPrintable(traceLine));
    // Debug mode's extra battery check writes its level, a line of the windows' own.
    QVERIFY(waitUntil([&] { return lines.filter("Battery perc.: ").size() > 0; }, 30000));
}

void TestStartWindow::silentSerialAsksThenPortCanBeTriedAgain_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("yes");
    // The ampersand marks the shortcut key and is part of the button's text. The translated label
    // shows that the language reaches the buttons and not just the question.
    QTest::newRow("en") << "en" << englishQuestion << "&Yes";
    QTest::newRow("it") << "it" << italianQuestion << "&Si";
}

void TestStartWindow::silentSerialAsksThenPortCanBeTriedAgain()
{
    QFETCH(QString, language);
    QFETCH(QString, question);
    QFETCH(QString, yes);
    StartSession s(true);
    QSettings("QX7710Utility", QSettings::IniFormat).setValue("language", language);
    // The port itself still opens; only the reply stays out. That is why a single box comes here
    // and two in serialWithoutPortsAsks().
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    auto *list = s.child<QComboBox>("cbCom");
    list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));

    // Queued before the click, because the box is modal and click() does not return until it has
    // been answered.
    s.answerer.answerNext(QMessageBox::No);
    s.click("pbRS232");

    QCOMPARE(s.answerer.count(), 1);
    const RecordedBox &box = s.answerer.last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, question);
    QVERIFY2(box.buttons.contains(yes), qPrintable(box.buttons.join(",")));
    QCOMPARE(box.buttons.size(), 2);
    // After No nothing more is sent, in particular no wake-up burst.
    QCOMPARE(s.server().commands(), QStringList{"#?IDN*"});
    // No keeps the start window, ready for another attempt.
    QVERIFY(s.window()->isVisible());
    QVERIFY(!shownMainWindow());
    QVERIFY(!deviceConnected);
    QCOMPARE(s.window()->cursor().shape(), Qt::ArrowCursor);

    // The attempt that found the instrument silent held the port open; the next one must be
    // able to open it again.
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = true; });
    s.server().clearLog();
    s.click("pbRS232");
    // The count runs on from the first attempt, so 1 means that the second raised no box.
    QCOMPARE(s.answerer.count(), 1);
    QVERIFY(shownMainWindow());
    QVERIFY(deviceConnected);
    QCOMPARE(s.server().commands().mid(0, 2), (QStringList{"#?IDN*", "#?S/N*"}));
    // Only the window that took over is left; the failed attempt's was released.
    QCOMPARE(topLevelWindows<MainWindow>().size(), 1);
}

void TestStartWindow::serialWithoutPortsAsks()
{
    StartSession s(true);
    // With no entry the current text is empty, for which comPortNumberOfItem() gives 0.
    s.child<QComboBox>("cbCom")->clear();
    // COM0 cannot be opened: the port's own error box, then the question.
    s.answerer.answerNext(QMessageBox::Ok);
    // Answers are used in the order queued: OK goes to the port's error box, No to the question.
    s.answerer.answerNext(QMessageBox::No);
    s.click("pbRS232");

    QCOMPARE(s.answerer.count(), 2);
    QCOMPARE(s.answerer.boxes().at(0).icon, QMessageBox::Critical);
    QCOMPARE(s.answerer.boxes().at(1).text, englishQuestion);
    QVERIFY(s.server().commands().isEmpty());
    QVERIFY(s.window()->isVisible());
}

void TestStartWindow::noAfterUsbEndsProgramAndSaves()
{
    StartSession s(false);
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    s.window();
    // Removed only once the window exists, so that a file found at the end was written after this
    // point, by the closing.
    QFile::remove("QX7710Init");
    s.answerer.answerNext(QMessageBox::No);

    // Over USB, No ends the program, whereas over RS232 it keeps the start window. Quitting takes
    // effect only in a running event loop, so the click is made from inside one, and the loop's
    // return value is the exit code.
    const int result = StartSession::runEventLoop([&] { s.click("pbGo"); });

    QCOMPARE(result, 0);
    QCOMPARE(s.answerer.count(), 1);
    QCOMPARE(s.answerer.last().text, englishQuestion);
    QCOMPARE(s.server().commands(), QStringList{"#?IDN*"});
    // The never-shown main window's close handling saved both files.
    QVERIFY(QFile::exists("QX7710Init"));
    QSettings settings("QX7710Utility", QSettings::IniFormat);
    QCOMPARE(settings.value("language").toString(), QString("en"));
    QVERIFY(!settings.value("geometry").toByteArray().isEmpty());
}

void TestStartWindow::usbWithoutBridgeWarnsAfterYes()
{
    StartSession s(false);
    QTemporaryDir noBridge;
    // Points the search for the bridge at an empty directory. Declared after noBridge and
    // therefore destroyed before it, while the directory still exists.
    ScopedEnv sysfs("QX7710_SYSFS_ROOT", QFile::encodeName(noBridge.path()));
    // Yes to the question starts the wake-up attempts, OK closes the warning that they failed.
    s.answerer.answerNext(QMessageBox::Yes);
    s.answerer.answerNext(QMessageBox::Ok);

    s.click("pbGo");

    QCOMPARE(s.answerer.count(), 2);
    const RecordedBox &warning = s.answerer.last();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QString("QX7710Utility"));
    QCOMPARE(warning.text, englishConnectionFailed);
    QCOMPARE(warning.buttons, QStringList{"OK"});
    QVERIFY(s.window()->isVisible());
    QVERIFY(!shownMainWindow());
    // The link never opened, so the four bursts fail at once, without a wait for a reply:
    // none of them reaches the wire. (A clock would tell the same only on an idle machine.)
    QVERIFY(s.server().commands().isEmpty());
}

void TestStartWindow::fourSilentBurstsWarnAndKeepWindow()
{
    StartSession s(false);
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    // Being powered off silences the identity query; this fault keeps the wake-up bursts
    // unanswered as well, so that all four are used up.
    s.server().setFault(QString(SimInstrument::wakeUpEntry), SimFault{SimFault::Silent});
    s.answerer.answerNext(QMessageBox::Yes);
    s.answerer.answerNext(QMessageBox::Ok);

    s.click("pbGo");

    const QString wakeUp = QString(SimInstrument::wakeUpEntry);
    // One identity query, then exactly four bursts before the program gives up. The identity is
    // not asked again in between.
    QCOMPARE(s.server().commands(), (QStringList{"#?IDN*", wakeUp, wakeUp, wakeUp, wakeUp}));
    QCOMPARE(s.answerer.count(), 2);
    const RecordedBox &warning = s.answerer.last();
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QCOMPARE(warning.title, QString("QX7710Utility"));
    QCOMPARE(warning.text, englishConnectionFailed);
    QCOMPARE(warning.buttons, QStringList{"OK"});
    QVERIFY(s.window()->isVisible());
    QVERIFY(!shownMainWindow());
    QCOMPARE(s.window()->cursor().shape(), Qt::ArrowCursor);

    // The bridge was let go: once the instrument answers, Connect gets through.
    s.server().clearFaults();
    // Both causes of the silence are undone, the fault and the missing power, before the second
    // attempt.
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = true; });
    s.server().clearLog();
    s.click("pbGo");
    // Still the two boxes of the failed attempt: the new one went through without a question.
    QCOMPARE(s.answerer.count(), 2);
    QVERIFY(shownMainWindow());
    QCOMPARE(s.server().commands().mid(0, 2), (QStringList{"#?IDN*", "#?S/N*"}));
}

void TestStartWindow::exitEndsWithZero()
{
    StartSession s(false);
    s.window();
    // Exit ends the event loop, so it too has to be clicked from inside a running one.
    const int result = StartSession::runEventLoop([&] { s.click("cmdExit"); });
    QCOMPARE(result, 0);
    QVERIFY(!s.window()->isVisible());
    // Opening and leaving the start window sends nothing; the link is used only once a connect
    // button is clicked.
    QVERIFY(s.server().commands().isEmpty());
}

// The class with Q_OBJECT is defined in this .cpp file, so the code moc generates for it has to be
// included here, after the definition, or the program would not link.
QX_TEST_MAIN_PARALLEL(TestStartWindow)
#include "test_startwindow.moc"
