// The windows' signals and slots come first in their meta-objects, in the order of
// declaration that other code (and Qt's method indices) rely on; anything the program adds
// to a window comes after them.

#include "calibratore.h"
#include "capmeterdialog.h"
#include "mainwindow.h"
#include "startwindow.h"
#include "tgdialog.h"

#include <QMetaMethod>
#include <QtTest>

// QVariant holds a test column's value by its registered metatype, so this pointer type has to be
// declared before addColumn and QFETCH use it. The declaration must stand outside any class or
// function.
Q_DECLARE_METATYPE(const QMetaObject *)

class TestInterfaces : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs this slot with windowMethodsInOrder() by the _data suffix. It runs first to
    // fill the table and is not counted as a test itself, so the two names must change together.
    void windowMethodsInOrder_data();
    void windowMethodsInOrder();
};

// Each row pairs a class's static meta-object with the signatures expected at its start, so no
// window has to be created. The comparison is textual, so the strings need moc's normalized form:
// no parameter names, no blanks, and QString for a const QString reference.
void TestInterfaces::windowMethodsInOrder_data()
{
    // QFETCH looks the columns up by these names and types while the test runs, so a mismatch
    // shows up as a test failure and not as a compile error.
    QTest::addColumn<const QMetaObject *>("metaObject");
    QTest::addColumn<QStringList>("methods");

    // Moc puts a class's signals ahead of its slots wherever they are declared. A new slot can
    // therefore go after the listed ones, but a new signal lands before the first slot and shifts
    // every slot after it.
    QTest::newRow("StartWindow") << &StartWindow::staticMetaObject
                                 << QStringList{"connectionChoosen(ulong,ulong)",
                                                "on_cmdExit_clicked()",
                                                "on_pbRS232_clicked()",
                                                "on_pbUSB_clicked()",
                                                "on_pbGo_clicked()",
                                                "on_timer_timeout()"};
    // A position here is an offset from the class's first own method: on_pbPA_clicked() is fifth,
    // so its index is methodOffset() + 4. Spellings are matched letter for letter, so renaming a
    // method means changing its string too.
    QTest::newRow("MainWindow") << &MainWindow::staticMetaObject
                                << QStringList{"forceCapMeterCloseing()",
                                               "slotLanguageChanged(QAction*)",
                                               "setConnection(ulong,ulong)",
                                               "batteryCheck()",
                                               "on_pbPA_clicked()",
                                               "on_pbHPF_clicked()",
                                               "on_pbOutput_clicked()",
                                               "on_action_Exit_triggered()",
                                               "on_rbAtt_0_clicked()",
                                               "on_rbAtt_1_clicked()",
                                               "on_rbAtt_2_clicked()",
                                               "on_rbAtt_3_clicked()",
                                               "on_rbPres_0_clicked()",
                                               "on_rbPres_1_clicked()",
                                               "on_rbPres_2_clicked()",
                                               "on_rbPres_3_clicked()",
                                               "on_rbPres_4_clicked()",
                                               "on_rbPres_5_clicked()",
                                               "on_actionSerial_Number_triggered()",
                                               "on_actionTracking_generator_triggered()",
                                               "on_actionCap_meter_triggered()",
                                               "on_actionVersion_triggered()",
                                               "on_main20_30AttEnabled(bool)",
                                               "on_setRfOutEnabled(bool)",
                                               "on_capMeterClose()",
                                               "on_TGClose()",
                                               "on_actionCalibratore_triggered()",
                                               "on_autoCalClose()",
                                               "on_actionSwitch_off_triggered()",
                                               "on_actionBattery_voltge_triggered()",
                                               "on_actionDiagnostic_triggered()",
                                               "on_actionTemperature_triggered()",
                                               "on_hpfEnabled(bool)",
                                               "on_setBatteryCheckEnabled(bool)",
                                               "on_window_title_change(QString)",
                                               "on_pbAntenna_clicked()",
                                               "on_pbHiZ_clicked()",
                                               "on_actionFO_link_to_6285R_triggered()"};
    // The order runs across each line and then down: setHpfEnabled(bool) is at offset 1 and
    // setRfOutEnabled(bool) at offset 2.
    QTest::newRow("TGDialog") << &TGDialog::staticMetaObject
                              << QStringList{
                                     "setAttEnabled(bool)",         "setHpfEnabled(bool)",
                                     "setRfOutEnabled(bool)",       "TGClose()",
                                     "on_pbTG_clicked()",           "on_pbClose_clicked()",
                                     "on_rbTG_0_clicked()",         "on_rbTG_1_clicked()",
                                     "on_leTGFreq_returnPressed()", "on_leTGAtt_returnPressed()"};
    // Related slots are not grouped: on_ckbOpen_toggled(bool) is at offset 6 and
    // on_ckbOpen_clicked() at offset 15. Moving them together would change the indices in between.
    QTest::newRow("CapMeterDialog") << &CapMeterDialog::staticMetaObject
                                    << QStringList{"capMeterClose()",
                                                   "on_externalClosing()",
                                                   "on_pbClose_clicked()",
                                                   "readDetector()",
                                                   "on_det_timer_timeout()",
                                                   "on_ckbCal_toggled(bool)",
                                                   "on_ckbOpen_toggled(bool)",
                                                   "on_ckbCalibrator_toggled(bool)",
                                                   "on_pbCalDone_clicked()",
                                                   "on_rbUserCal_toggled(bool)",
                                                   "on_rbTypiCal_toggled(bool)",
                                                   "on_ckbExtend_toggled(bool)",
                                                   "on_rbTotalCap_toggled(bool)",
                                                   "on_rbMonopoleCap_toggled(bool)",
                                                   "on_ckbFix_toggled(bool)",
                                                   "on_ckbOpen_clicked()"};
    // Removing on_progBarClosed() from the class, for example, would move on_pbDownload_clicked()
    // from offset 5 to 4 and fail this row.
    QTest::newRow("Calibratore") << &Calibratore::staticMetaObject
                                 << QStringList{
                                        "autoCalClose()",       "setBatteryCheckEnabled(bool)",
                                        "on_pbClose_clicked()", "on_pbCorr_clicked()",
                                        "on_progBarClosed()",   "on_pbDownload_clicked()"};
}

// Only as many leading methods as the row lists are compared, so later additions pass. A class
// with fewer methods yields a shorter list and fails on its size.
void TestInterfaces::windowMethodsInOrder()
{
    QFETCH(const QMetaObject *, metaObject);
    QFETCH(QStringList, methods);

    QStringList declared;
    // methodCount() includes inherited methods, so it is the end of the absolute indices. Starting
    // at methodOffset() skips those of the base classes, which would otherwise fill the front of
    // the list.
    for (int i = metaObject->methodOffset(); i < metaObject->methodCount(); ++i)
        declared << QString::fromLatin1(metaObject->method(i).methodSignature());
    // The whole list on failure, so that a moved or added method shows where it went.
    QCOMPARE(declared.mid(0, methods.size()), methods);
}

// The moc output included below defines the meta-object of TestInterfaces. It is needed here
// because the Q_OBJECT class is declared in a source file, and it must follow the class
// definition.
QTEST_MAIN(TestInterfaces)
#include "test_interfaces.moc"
