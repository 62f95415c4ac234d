// The main window's construction: the parameters-file rule, the stored language, the
// "Languages" menu, switching catalogues and the pinned title.

#include "mainwindow.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QtTest>

// Builds real MainWindow objects and checks what the constructor, the language entries and a
// change of system locale leave in the widgets. Where the stored language matters, a test writes
// it with storeLanguage() before it constructs the window, then runs the event loop before
// comparing texts, because retranslation arrives as an event. The static helpers look widgets up
// by object name, so a renamed widget gives a null pointer here. Globals such as paramAttenuator
// and serviceMode outlive a window, so the tests that depend on them set them first.
class TestMainWindowLanguage : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row. The default locale belongs to the whole process, so
    // one left by an earlier window could otherwise carry over.
    void init() { QLocale::setDefault(QLocale::c()); }
    void createsParametersFileOnce();
    void storedItalian();
    void switchingLanguages();
    void languageKeepsThePowerLook_data();
    void languageKeepsThePowerLook();
    void emptyLanguageTakesSystemLocale();
    void codeWithoutCatalogue();
    void systemLocaleChange();
    void fixedSizeAndHiddenSerialLabel();
    void diagnosticOnlyInServiceMode();

private:
    // The file name is relative, so it resolves against the current directory: call this after
    // TempWorkDir and before the window is constructed. The local QSettings writes its value out
    // when it is destroyed on return.
    static void storeLanguage(const QString &code)
    {
        QSettings s("QX7710Utility", QSettings::IniFormat);
        s.setValue("language", code);
    }
    // Callers index this list by position, 0 for English and 1 for Italian, an order
    // storedItalian() checks.
    static QList<QAction *> languageActions(MainWindow &w)
    {
        return w.findChild<QMenu *>("menuLanguages")->actions();
    }
    // Gives the code kept in the checked entry's data, or an empty string when no entry is
    // checked, a result codeWithoutCatalogue() expects.
    static QString checkedLanguage(MainWindow &w)
    {
        for (QAction *a : languageActions(w)) {
            if (a->isChecked())
                return a->data().toString();
        }
        return QString();
    }
    static QString attenuatorTitle(MainWindow &w)
    {
        return w.findChild<QGroupBox *>("gbAtt")->title();
    }
};

void TestMainWindowLanguage::createsParametersFileOnce()
{
    TempWorkDir dir;
    storeLanguage("en");
    {
        MainWindow w;
        QVERIFY(QFile::exists("QX7710Init"));
    }
    // A file that exists is read, not replaced by defaults.
    QSettings("QX7710Init", QSettings::IniFormat).setValue("para/attenuator", 20);
    // Cleared so that the 20 can come only from the second window reading the file.
    paramAttenuator = 0;
    MainWindow w;
    QCOMPARE(int(paramAttenuator), 20);
}

void TestMainWindowLanguage::storedItalian()
{
    TempWorkDir dir;
    storeLanguage("it");
    MainWindow w;
    QCOMPARE(checkedLanguage(w), QString("it"));
    QCoreApplication::processEvents(); // the language change event arrives through the loop
    QCOMPARE(attenuatorTitle(w), QString("Attenuatore (dB)"));
    QCOMPARE(w.findChild<QMenu *>("menuPreference")->title(), QString("Preferenze"));
    QCOMPARE(w.findChild<QAction *>("action_Exit")->text(), QString("&Esci"));
    QCOMPARE(w.windowTitle(), QString("QX7710Utility"));

    const QList<QAction *> actions = languageActions(w);
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions[0]->text(), QString("English"));
    QCOMPARE(actions[1]->text(), QString("Italian"));
}

void TestMainWindowLanguage::switchingLanguages()
{
    TempWorkDir dir;
    storeLanguage("it");
    MainWindow w;
    QCoreApplication::processEvents();
    QAction *english = languageActions(w).at(0);
    english->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(attenuatorTitle(w), QString("Attenuator (dB)"));
    QCOMPARE(w.windowTitle(), QString("QX7710Utility"));
    QCOMPARE(w.windowIcon().cacheKey() != 0, true);
    // Compares pixels, not cache keys, so the check holds even if the window has its own copy of
    // the icon. The key test before it rules out a null icon, whose key is 0.
    QCOMPARE(w.windowIcon().pixmap(16).toImage(), english->icon().pixmap(16).toImage());

    QAction *italian = languageActions(w).at(1);
    italian->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(attenuatorTitle(w), QString("Attenuatore (dB)"));
    QCOMPARE(w.windowTitle(), QString("QX7710Utility"));

    // The language already in force: only the icon follows the choice.
    english->trigger();
    QCoreApplication::processEvents();
    english->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(attenuatorTitle(w), QString("Attenuator (dB)"));
}

// The form's tool tip of the switch-off action is the switched-on one: a new catalogue must
// not put it back over the instrument's state.
void TestMainWindowLanguage::languageKeepsThePowerLook_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("switched off") << false;
    QTest::newRow("switched on") << true;
}

void TestMainWindowLanguage::languageKeepsThePowerLook()
{
    QFETCH(bool, on);
    TempWorkDir dir;
    storeLanguage("en");
    MainWindow w;
    QCoreApplication::processEvents();
    // Set after the first events have run, so only the language changes below could disturb the
    // look.
    FrontEnd::setDeviceOn(on);
    auto *action = w.findChild<QAction *>("actionSwitch_off");

    // Italian goes first because the window starts in English: both triggers are then real
    // changes, and the loop ends in English, where the untranslated text can be compared.
    for (QAction *language : {languageActions(w).at(1), languageActions(w).at(0)}) {
        language->trigger();
        QCoreApplication::processEvents();
        const char *tip = on ? "Turn off the device" : "Turn on the device";
        QCOMPARE(action->toolTip(), QCoreApplication::translate("MainWindow", tip));
        QCOMPARE(action->icon().cacheKey(), (on ? deviceOnIcon : deviceOffIcon).cacheKey());
    }
    QCOMPARE(action->toolTip(), QString(on ? "Turn off the device" : "Turn on the device"));
}

void TestMainWindowLanguage::emptyLanguageTakesSystemLocale()
{
    TempWorkDir dir;
    const QString name = QLocale::system().name();
    // "it_IT" gives "it"; a name without '_' (the "C" locale) gives an empty code.
    const QString expected = name.contains('_') ? name.left(name.lastIndexOf('_')) : QString();
    MainWindow w;
    QCOMPARE(QSettings("QX7710Utility", QSettings::IniFormat).value("language").toString(),
             expected);
}

void TestMainWindowLanguage::codeWithoutCatalogue()
{
    TempWorkDir dir;
    storeLanguage("de");
    MainWindow w;
    QCoreApplication::processEvents();
    QCOMPARE(checkedLanguage(w), QString());
    QCOMPARE(attenuatorTitle(w), QString("Attenuator (dB)"));
}

// The system's locale changing under the running program takes its language; the entry
// chosen in the menu keeps its check mark.
void TestMainWindowLanguage::systemLocaleChange()
{
    const QString name = QLocale::system().name();
    const QString systemCode = name.contains('_') ? name.left(name.lastIndexOf('_')) : QString();
    // With an Italian system the title would rightly stay Italian, and the change to English
    // expected below could not be seen.
    if (systemCode == QLatin1String("it"))
        QSKIP("needs a system locale other than Italian");
    TempWorkDir dir;
    storeLanguage("it");
    MainWindow w;
    QCoreApplication::processEvents();
    QCOMPARE(attenuatorTitle(w), QString("Attenuatore (dB)"));

    QEvent change(QEvent::LocaleChange);
    // Delivered at once and still owned by this function, unlike a posted event, so it may live on
    // the stack.
    QCoreApplication::sendEvent(&w, &change);
    QCoreApplication::processEvents();

    QCOMPARE(attenuatorTitle(w), QString("Attenuator (dB)"));
    QCOMPARE(checkedLanguage(w), QString("it"));
    QCOMPARE(w.windowTitle(), QString("QX7710Utility"));
}

void TestMainWindowLanguage::fixedSizeAndHiddenSerialLabel()
{
    TempWorkDir dir;
    storeLanguage("en");
    MainWindow w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.resize(800, 600);
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), QSize(460, 320));
    auto *sn = w.findChild<QLabel *>("lbSN");
    // The label counts as hidden because it lies outside the window's rectangle, so its corner is
    // mapped to window coordinates before the two are compared.
    const QRect inWindow(sn->mapTo(&w, QPoint(0, 0)), sn->size());
    QVERIFY(!w.rect().intersects(inWindow));
    QVERIFY(w.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
}

void TestMainWindowLanguage::diagnosticOnlyInServiceMode()
{
    TempWorkDir dir;
    storeLanguage("en");
    serviceMode = false;
    {
        MainWindow w;
        QVERIFY(!w.findChild<QAction *>("actionDiagnostic")->isVisible());
    }
    serviceMode = true;
    MainWindow w;
    // Reset before the check, because a failing QVERIFY returns at once and would leave service
    // mode on for later tests.
    serviceMode = false;
    QVERIFY(w.findChild<QAction *>("actionDiagnostic")->isVisible());
}

QTEST_MAIN(TestMainWindowLanguage)
#include "test_mainwindow_language.moc"
