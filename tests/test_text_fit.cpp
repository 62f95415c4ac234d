// Every text of every window is readable in full, in English and in Italian: each label,
// button, check box, radio button, group title and table header fits the room its widget
// gives it, with the fonts the program chooses at start-up. The windows keep their fixed
// geometry; where a text is longer than its place, its font is smaller.

#include "acldialog.h"
#include "calibration.h"
#include "calibratore.h"
#include "capmeterdialog.h"
#include "commands.h"
#include "mainwindowfixture.h"
#include "sharedstate.h"
#include "startup.h"
#include "startwindow.h"
#include "test_capmeter_rig.h" // writeCalFile
#include "textfit.h"
#include "tgdialog.h"
#include "parallelmain.h"

#include <QAction>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

namespace
{

QString describe(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

bool allFit(const QWidget *widget)
{
    for (const TextRoom &room : textRooms(widget)) {
        if (!room.fits())
            return false;
    }
    return true;
}

// Every text the operator can see in the window now that does not fit, one line each: the
// widget, the text, the width it needs and the width it has. Also every text made smaller
// than it had to be (half a point more would still fit), which is harder to read for nothing.
QStringList clippedTexts(QWidget *window)
{
    QStringList found;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        if (widget->window() != window || !widget->isVisibleTo(window))
            continue;
        for (const TextRoom &room : textRooms(widget)) {
            if (!room.fits())
                found << QStringLiteral("%1 \"%2\": needs %3 px, has %4 px")
                             .arg(describe(widget), room.text)
                             .arg(room.needed)
                             .arg(room.available);
        }
        const qreal size = widget->font().pointSizeF();
        if (size > 0 && size < unfittedPointSize(widget)) {
            // Radio buttons and check boxes of one list share one size: it is too small only
            // when all of them would fit half a point larger.
            QList<QWidget *> list{widget};
            if (qobject_cast<QRadioButton *>(widget) || qobject_cast<QCheckBox *>(widget)) {
                for (QWidget *fellow : widget->parentWidget()->findChildren<QWidget *>(
                         QString(), Qt::FindDirectChildrenOnly)) {
                    if (fellow != widget && fellow->font().pointSizeF() == size &&
                        (qobject_cast<QRadioButton *>(fellow) || qobject_cast<QCheckBox *>(fellow)))
                        list << fellow;
                }
            }
            bool largerFits = true;
            for (QWidget *entry : list) {
                const QFont font = entry->font();
                QFont larger = font;
                larger.setPointSizeF(size + 0.5);
                entry->setFont(larger);
                largerFits = largerFits && allFit(entry);
                entry->setFont(font);
            }
            if (largerFits)
                found << QStringLiteral("%1: %2 pt where %3 pt fits")
                             .arg(describe(widget))
                             .arg(size)
                             .arg(size + 0.5);
        }
    }
    return found;
}

// Widgets in layouts are fitted again when they are laid out, which the event loop does.
#define CHECK_ALL_FIT(window, state)                                                           \
    do {                                                                                       \
        waitUntil([&] { return clippedTexts(window).isEmpty(); }, 2000);                       \
        const QStringList clipped = clippedTexts(window);                                      \
        QVERIFY2(clipped.isEmpty(),                                                            \
                 qPrintable(QStringLiteral("%1, %2:\n").arg(describe(window), state) +         \
                            clipped.join('\n')));                                              \
    } while (false)

void chooseLanguage(MainWindowFixture &f, const QString &code)
{
    for (QAction *action : f.child<QMenu>("menuLanguages")->actions()) {
        if (action->data().toString() == code)
            action->trigger();
    }
}

template<class T> T *newWindow(const QList<T *> &before)
{
    for (T *window : topLevelWindows<T>()) {
        if (!before.contains(window) && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

class TestTextFit : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void mainWindow_data() { languages(); }
    void mainWindow();
    void startWindow_data();
    void startWindow();
    void generator_data() { languages(); }
    void generator();
    void capMeter_data() { languages(); }
    void capMeter();
    void autoCalibration_data() { languages(); }
    void autoCalibration();

private:
    void languages();
    // A main window on the simulator, initialised, in the given language.
    void openMainWindow(MainWindowFixture &f, const QString &language);
};

void TestTextFit::initTestCase()
{
    // The same start-up as the program's: style and fonts.
    char name[] = "QX7710Utility";
    char *argv[] = {name, nullptr};
    configureApplication(1, argv);

    const QString family = formFontFamily();
    QVERIFY2(QFontDatabase().families().contains(family),
             qPrintable(family + " is not installed; scripts/install-deps installs it "
                                 "(Debian package fonts-liberation2)"));
    QCOMPARE(QFontInfo(QFont("Arial", 10)).family(), family);
    QCOMPARE(QFontInfo(QApplication::font()).family(), family);
}

void TestTextFit::init()
{
    debugMode = false;
}

void TestTextFit::cleanup()
{
    debugMode = false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qDeleteAll(topLevelWindows<TGDialog>());
    qDeleteAll(topLevelWindows<CapMeterDialog>());
    qDeleteAll(topLevelWindows<Calibratore>());
    QFile::remove(Calibratore::factorFilePath());
}

void TestTextFit::languages()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "en";
    QTest::newRow("Italian") << "it";
}

void TestTextFit::openMainWindow(MainWindowFixture &f, const QString &language)
{
    chooseLanguage(f, language);
    f.window()->show();
    f.window()->initDevice();
    QVERIFY(deviceOn);
}

void TestTextFit::mainWindow()
{
    QFETCH(QString, language);
    MainWindowFixture f;
    openMainWindow(f, language);
    CHECK_ALL_FIT(f.window(), "as initialised");
    // The band list reads as one list: one size for all of it.
    QSet<qreal> bandSizes;
    for (QRadioButton *band : f.child<QGroupBox>("gbPreselect")->findChildren<QRadioButton *>())
        bandSizes << band->font().pointSizeF();
    QCOMPARE(bandSizes.size(), 1);

    // The on texts of the three switches, then high-impedance mode.
    for (const char *name : {"pbPA", "pbHPF", "pbOutput"})
        f.button(name)->click();
    QCOMPARE(f.button("pbOutput")->text(), QString("ON"));
    CHECK_ALL_FIT(f.window(), "switches on");
    f.button("pbHiZ")->click();
    CHECK_ALL_FIT(f.window(), "high-impedance mode");

    // Texts that got smaller for one language get their size back for the other.
    const QString title = f.child<QGroupBox>("gbPA")->title();
    chooseLanguage(f, language == "it" ? "en" : "it");
    QTRY_VERIFY(f.child<QGroupBox>("gbPA")->title() != title);
    CHECK_ALL_FIT(f.window(), "language switched");
}

void TestTextFit::startWindow_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("debug");
    QTest::newRow("English") << "en" << false;
    QTest::newRow("English, debug") << "en" << true;
    QTest::newRow("Italian") << "it" << false;
    QTest::newRow("Italian, debug") << "it" << true;
}

void TestTextFit::startWindow()
{
    QFETCH(QString, language);
    QFETCH(bool, debug);
    // The catalogue is installed too, so the form's own texts are in the language as well.
    MainWindowFixture f;
    chooseLanguage(f, language);
    QSettings("QX7710Utility", QSettings::IniFormat).setValue("language", language);
    debugMode = debug;

    StartWindow window;
    window.show();
    QCOMPARE(window.findChild<QPushButton *>("pbGo")->isVisible(), !debug);
    CHECK_ALL_FIT(&window, debug ? "debug" : "normal");
}

void TestTextFit::generator()
{
    QFETCH(QString, language);
    MainWindowFixture f;
    openMainWindow(f, language);
    debugMode = true; // the status line shows only in debug mode

    const QList<TGDialog *> before = topLevelWindows<TGDialog>();
    f.action("actionTracking_generator")->trigger();
    TGDialog *window = newWindow(before);
    QVERIFY(window);
    CHECK_ALL_FIT(window, "opened");

    auto *frequency = window->findChild<QLineEdit *>("leTGFreq");
    frequency->setText("10.000000");
    QTest::keyClick(frequency, Qt::Key_Return);
    CHECK_ALL_FIT(window, "frequency set");
    auto *level = window->findChild<QLineEdit *>("leTGAtt");
    level->setText("70.3");
    QTest::keyClick(level, Qt::Key_Return);
    CHECK_ALL_FIT(window, "level set");
    window->findChild<QRadioButton *>("rbTG_1")->click();
    CHECK_ALL_FIT(window, "calibration load");
    window->findChild<QPushButton *>("pbTG")->click();
    CHECK_ALL_FIT(window, "generator switched");
}

void TestTextFit::capMeter()
{
    QFETCH(QString, language);
    MainWindowFixture f;
    openMainWindow(f, language);
    writeCalFile(fileTypiCal, Finished, 84.0f, 88.0f, 87.0f);
    writeCalFile(fileUserCal, Finished, 84.0f, 88.0f, 87.0f);
    dispExtended = false;
    f.server().withInstrument([](SimInstrument &qx) { qx.setDetectorLevel(87.0); });

    const QList<CapMeterDialog *> before = topLevelWindows<CapMeterDialog>();
    f.action("actionCap_meter")->trigger();
    CapMeterDialog *window = newWindow(before);
    QVERIFY(window);
    // The user calibration shows the calibration check box.
    window->findChild<QRadioButton *>("rbUserCal")->click();
    auto *extended = window->findChild<QCheckBox *>("ckbExtend");
    auto *calibration = window->findChild<QCheckBox *>("ckbCal");
    QVERIFY(calibration->isVisible());

    struct Height {
        bool calibrationMode, extended;
        int height;
    };
    for (const Height &h : {Height{false, false, 258}, Height{false, true, 288},
                            Height{true, true, 420}, Height{true, false, 390}}) {
        if (calibration->isChecked() != h.calibrationMode) {
            f.answerer().answerNext(QMessageBox::Yes); // "Would you like to calibrate ...?"
            calibration->click();
        }
        if (extended->isChecked() != h.extended)
            extended->click();
        QTRY_COMPARE(window->height(), h.height);
        CHECK_ALL_FIT(window, QStringLiteral("height %1").arg(h.height));
    }
}

void TestTextFit::autoCalibration()
{
    QFETCH(QString, language);
    MainWindowFixture f;
    openMainWindow(f, language);
    f.server().withInstrument([](SimInstrument &qx) { qx.tableFrequenciesMHz = {0.15, 30.0}; });

    const QList<Calibratore *> before = topLevelWindows<Calibratore>();
    f.action("actionCalibratore")->trigger();
    Calibratore *window = newWindow(before);
    QVERIFY(window);
    QVERIFY(window->tables().first()->rowCount() > 0);

    // Every page of the two levels of tabs, so that every table is seen.
    auto *outer = window->findChild<QTabWidget *>("tabMeasure");
    for (int page = 0; page < outer->count(); ++page) {
        outer->setCurrentIndex(page);
        auto *inner = outer->widget(page)->findChild<QTabWidget *>();
        QVERIFY(inner);
        for (int tab = 0; tab < inner->count(); ++tab) {
            inner->setCurrentIndex(tab);
            CHECK_ALL_FIT(window, outer->tabText(page) + " / " + inner->tabText(tab));
        }
    }

    ACLDialog *log = window->log();
    log->show();
    log->setLogText(QCoreApplication::translate("Calibratore", "Start autocalibration"));
    log->appendLogText("Autocalibration Successfully Terminated\r\n");
    CHECK_ALL_FIT(log, "log window");
    log->hide();
}

QX_TEST_MAIN_PARALLEL(TestTextFit)
#include "test_text_fit.moc"
