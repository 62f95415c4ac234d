// The main window's side of the capacitance meter: the front end brought to the meter's
// needs, the panel locked while it runs and given back when it closes, a meter that closes
// itself while it is being built, and the main window's own close with a meter open.

#include "calibration.h"
#include "capmeterdialog.h"
#include "commands.h"
#include "mainwindowfixture.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "parallelmain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QtTest>

namespace
{

const QStringList openingCommands = {"#SICM ON*",    "#SIRO OFF*", "#STGS ON*",    "#SITG 1*",
                                     "#STGF 1e+07*", "#STGA 20*",  "#SMAF 1e+07*", "#STAT 0*",
                                     "#SMAT 0*",     "#SRBW 7*",   "#SMPS OFF*",   "#SMHT 10*",
                                     "#?DET*"};
const QStringList switchOffCommands = {"#SSTP*", "#SITG 0*", "#STGS OFF*", "#SICM OFF*"};
const char *const lockedGroups[] = {"gbAtt", "gbHPF", "gbOutput", "gbPA", "gbPreselect"};

CapMeterDialog *visibleMeter()
{
    for (CapMeterDialog *meter : topLevelWindows<CapMeterDialog>()) {
        if (meter->isVisible())
            return meter;
    }
    return nullptr;
}

void writeTypicalCalibration()
{
    QSettings s(fileTypiCal, QSettings::IniFormat);
    s.setValue("cal/open", 84.0f);
    s.setValue("cal/calibrator", 88.0f);
    s.setValue("cal/fixture", 87.0f);
    s.setValue("checkcode", int(calDoneCheckcode));
    s.sync();
}

// The panel as a meter leaves it while open (locked) or after it (given back).
void checkPanel(MainWindowFixture &f, bool locked)
{
    QCOMPARE(f.action("actionTracking_generator")->isEnabled(), !locked);
    QCOMPARE(f.action("actionCap_meter")->isEnabled(), !locked);
    QVERIFY(f.action("actionCalibratore")->isEnabled());
    for (const char *group : lockedGroups)
        QVERIFY2(f.child<QGroupBox>(group)->isEnabled() == !locked, group);
    QVERIFY(f.child<QGroupBox>("gbHZ")->isEnabled());
    QCOMPARE(capMeterOpen, locked);
}

} // namespace

class TestCapMeterWiring : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void openAndClose_data();
    void openAndClose();
    void closedWhileBuilding_data();
    void closedWhileBuilding();
    void mainWindowClosing_data();
    void mainWindowClosing();
};

void TestCapMeterWiring::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qDeleteAll(topLevelWindows<CapMeterDialog>());
}

void TestCapMeterWiring::openAndClose_data()
{
    QTest::addColumn<bool>("frontEndOn"); // RF output, preamplifier, filter on, 30 dB, band 3
    QTest::addColumn<QStringList>("panelCommands");

    QTest::newRow("front end already bare") << false << QStringList();
    QTest::newRow("everything to switch off")
        << true << QStringList{"#SIRO OFF*", "#SIPA OFF*", "#SIHP OFF*", "#SIAT 0*", "#SIPS 0*"};
}

void TestCapMeterWiring::openAndClose()
{
    QFETCH(bool, frontEndOn);
    QFETCH(QStringList, panelCommands);

    MainWindowFixture f;
    writeTypicalCalibration();
    deviceOn = true;
    rfOutputOn = preampOn = hpfOn = frontEndOn;
    attenuationDb = frontEndOn ? 30 : 0;
    preselectorBand = frontEndOn ? 3 : 0;
    f.server().withInstrument([&](SimInstrument &qx) {
        qx.rfOutputOn = qx.preampOn = qx.hpfOn = frontEndOn;
        qx.attenuationDb = attenuationDb;
        qx.preselectorBand = preselectorBand;
        qx.setDetectorLevel(87.0);
    });

    f.action("actionCap_meter")->trigger();

    QCOMPARE(f.commands(), panelCommands + openingCommands);
    QCOMPARE(f.answerer().count(), 0);
    QCOMPARE(f.statusText(), QString("Cap meter "));
    checkPanel(f, true);
    QVERIFY(!rfOutputOn && !preampOn && !hpfOn);
    QCOMPARE(attenuationDb, 0);
    QCOMPARE(preselectorBand, 0);
    QVERIFY(f.button("rbAtt_0")->isChecked());
    QVERIFY(f.button("rbPres_0")->isChecked());
    QCOMPARE(topLevelWindows<CapMeterDialog>().size(), 1);
    CapMeterDialog *meter = visibleMeter();
    QVERIFY(meter);
    QVERIFY(!meter->parentWidget());
    QCOMPARE(meter->height(), 258);

    f.server().clearLog();
    f.answerer().answerNext(QMessageBox::Yes);
    QTest::mouseClick(meter->findChild<QPushButton *>("pbClose"), Qt::LeftButton);

    // The meter's switch-off, then the main window puts the instrument back to antenna.
    QCOMPARE(f.commands().filter(QRegularExpression("^#S")),
             switchOffCommands + QStringList{"#SMODA*"});
    checkPanel(f, false);
    QVERIFY(!meter->isVisible());
}

void TestCapMeterWiring::closedWhileBuilding_data()
{
    QTest::addColumn<bool>("typicalFile");
    QTest::addColumn<QString>("refused"); // a set-up command the instrument refuses
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QMessageBox::Icon>("icon");

    QTest::newRow("no typical calibration wanted")
        << false << "" << QStringList{"#SMODA*"} << QMessageBox::Warning;
    QTest::newRow("refused set-up")
        << true << "#SMAF"
        << QStringList(openingCommands.mid(0, 7)) +
               QStringList{"#SITG 0*", "#STGS OFF*", "#SICM OFF*", "#SMODA*"}
        << QMessageBox::Critical;
}

void TestCapMeterWiring::closedWhileBuilding()
{
    QFETCH(bool, typicalFile);
    QFETCH(QString, refused);
    QFETCH(QStringList, commands);
    QFETCH(QMessageBox::Icon, icon);

    MainWindowFixture f;
    deviceOn = true;
    if (typicalFile)
        writeTypicalCalibration();
    if (!refused.isEmpty()) {
        SimFault refuse;
        refuse.kind = SimFault::Refuse;
        f.server().setFault(refused, refuse);
    }
    // No to the typical question, or OK to the error box. Without any typical file the
    // rebuilt record has no fixture level: the operator is told a calibration is needed.
    f.answerer().answerNext(typicalFile ? QMessageBox::Ok : QMessageBox::No);
    if (!typicalFile)
        f.answerer().answerNext(QMessageBox::Ok);

    f.action("actionCap_meter")->trigger();

    QCOMPARE(f.answerer().count(), typicalFile ? 1 : 2);
    QCOMPARE(f.answerer().last().icon, icon);
    QCOMPARE(f.commands(), commands);
    QVERIFY(!visibleMeter());
    checkPanel(f, false);

    // Nothing is left of it that the main window's stop signal could reach.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(topLevelWindows<CapMeterDialog>().isEmpty());
    f.server().clearLog();
    QVERIFY(QMetaObject::invokeMethod(f.window(), "forceCapMeterCloseing"));
    QVERIFY(f.commands().isEmpty());
}

void TestCapMeterWiring::mainWindowClosing_data()
{
    QTest::addColumn<int>("earlierMeters"); // meters opened and closed before the open one
    QTest::newRow("one meter, open") << 0;
    // A closed meter has nothing more to switch off: the sequence goes out once.
    QTest::newRow("after an earlier meter") << 1;
}

void TestCapMeterWiring::mainWindowClosing()
{
    QFETCH(int, earlierMeters);

    MainWindowFixture f;
    writeTypicalCalibration();
    deviceOn = true;
    for (int i = 0; i < earlierMeters; ++i) {
        f.action("actionCap_meter")->trigger();
        f.answerer().answerNext(QMessageBox::Yes);
        visibleMeter()->close();
    }
    f.action("actionCap_meter")->trigger();
    CapMeterDialog *meter = visibleMeter();
    QVERIFY(meter);
    f.server().clearLog();
    f.answerer().clear();

    f.answerer().answerNext(QMessageBox::Yes);
    QCOMPARE(closeInEventLoop(f.window()), 0);

    // The meter stops before the switch-off question, without a question of its own.
    QCOMPARE(f.commands().filter(QRegularExpression("^#S")),
             switchOffCommands + QStringList{"#SOFF*"});
    QCOMPARE(f.answerer().count(), 1);
    QCOMPARE(f.answerer().last().text,
             QString("The QX7710 will be switched off, are you sure?\nIf 'No' the QX7710 will be "
                     "left on."));
    QVERIFY(!meter->isClosed());
}

QX_TEST_MAIN_PARALLEL(TestCapMeterWiring)
#include "test_capmeter_wiring.moc"
