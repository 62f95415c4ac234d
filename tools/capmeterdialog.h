#pragma once
// The capacitance meter: reads the detector every two seconds with the instrument's generator
// driving the input at 10 MHz and shows the capacitance (capmodel.h), optionally with the
// antenna status line. "Cal" (user calibration only) takes the three calibration levels and
// "Done" writes them into the selected calibration file.
//
// The constructor does the whole start-up: calibration choice, instrument set-up and the
// first reading. It may close the window before it returns (the operator declines to go on
// without a typical calibration, or the instrument refuses the set-up); the main window then
// sees isClosed() and must neither show the window nor wait for capMeterClose().
// A failed detector reading ends the program (exit code -10000).

#include "calibration.h"
#include "capmodel.h"

#include <QDialog>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QtGlobal>

class IQx7710Devices;
class QCheckBox;
class QCloseEvent;
class QResizeEvent;
class QTimer;

namespace Ui
{
class CapMeterDialog;
}

class CapMeterDialog : public QDialog
{
    Q_OBJECT

public:
    CapMeterDialog(IQx7710Devices *device, QWidget *parent = nullptr);
    ~CapMeterDialog() override;

    // Height 258 with the window where it is; the resize that follows applies the height of
    // the current calibration mode and display.
    void setCompactHeight();

    // True once the window has closed (through the operator, a failure or the construction).
    // A closed window is never shown again.
    bool isClosed() const { return m_closed; }

    static QMessageBox::StandardButton askYesNo(QMessageBox::Icon icon, const QString &text);

    // The model of any record, leaving every window's state alone: the antenna check of the
    // automatic calibration measures with these.
    static void computeCalCoefficients(const CalValues &record, double &coefA, double &coefB);
    static float capacitanceFromLevel(float level, const CalValues &record, double coefA,
                                      double coefB);

    // Escape must close through closeEvent like the close button: a plain hide would leave the
    // readings running and the instrument in meter mode, and the main window never told.
    void reject() override;

signals:
    void capMeterClose();

public slots:
    void on_externalClosing();
    void on_pbClose_clicked();
    // Part of the run that calls it, else a conversation of its own.
    void readDetector();
    void on_det_timer_timeout();
    void on_ckbCal_toggled(bool checked);
    void on_ckbOpen_toggled(bool checked);
    void on_ckbCalibrator_toggled(bool checked);
    void on_pbCalDone_clicked();
    void on_rbUserCal_toggled(bool checked);
    void on_rbTypiCal_toggled(bool checked);
    void on_ckbExtend_toggled(bool checked);
    void on_rbTotalCap_toggled(bool checked);
    void on_rbMonopoleCap_toggled(bool checked);
    void on_ckbFix_toggled(bool checked);
    void on_ckbOpen_clicked();

public:
    // The program has switched the instrument off (the readings pause) or on again (they go
    // on, unless the meter is calibrating).
    void followInstrumentPower(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The routines of a run, called within its conversation.
    void startMeasurement();
    void failStart();
    void switchOffAfterFailure();
    bool send(const QString &command);
    bool sendLogged(const QString &command);
    bool setGenerator();
    bool setAnalyzerFrequency();
    bool setGeneratorInput(bool on);
    bool switchGenerator(bool on);
    bool sendStop();
    bool switchOff();
    void holdReadings();
    void resumeReadings();
    // Another window's run has taken the instrument out of meter mode: once it has ended the
    // meter sets itself up again before its readings go on, as after a switch-on.
    void followFrontEnd();
    // The instrument is out of meter mode while this window still measures.
    bool meterModeLost() const;
    void setUpAgain();

    void computeCalCoefficients();
    // What the meter reads with the active record: beyond the model's peak, +infinity.
    float capacitanceFromLevel(float level) const;
    void showAntennaStatus(float capacitance);
    void calibrationStep(QCheckBox *box, bool checked, float &level);
    void selectQuietly(bool userCalibration);
    void warnCalibrationNeeded();
    // saveCalibration, telling the operator when the file can't be written: the record stays
    // in use all the same.
    void saveCalibrationOrWarn(int index);

    void relayout(bool calibrationMode, bool extended);
    void placeWindow(int height);

    Ui::CapMeterDialog *ui;
    // The guard around the main window's transport (LinkConversation::guard): it answers
    // only the conversation that is talking. Not owned.
    IQx7710Devices *device;
    QTimer *detTimer = nullptr;
    // The periodic readings are stopped (calibration mode, switch-off); a timed reading that
    // is under way when this happens must not start them again.
    bool readingsHeld = false;
    // The instrument has been taken out of meter mode: no reading may query it any more.
    bool switchedOff = false;
    // The program has switched the instrument off: the readings wait for the switch-on.
    bool instrumentAsleep = false;
    // The main window asked for the switch-off while this window's reading held the link.
    bool switchOffWanted = false;
    bool closing = false;
    bool m_closed = false;
    // The command being carried out is the meter's own.
    bool sending = false;
    // What waits for the end of the run that took the meter mode away.
    QObject afterForeignRun;
    float actDet = 0.0f;
    bool overRange = false;
    // The reading's font must go back to Arial 24 bold before the next plain value; kept
    // across windows like the label's last look would be.
    static bool fontReset;

    CalValues *m_cal = &typiCal;
    double coefA = 0.0;
    double coefB = 0.0;
    float m_zConn = 0.0f;
    float openLevel = 0.0f;
    float calibratorLevel = 0.0f;
    float fixtureLevel = 0.0f;
    quint8 stepCount = 0;
};
