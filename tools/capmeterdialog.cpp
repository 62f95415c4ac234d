#include "capmeterdialog.h"

#include "ui_capmeterdialog.h"

#include "buttonstyle.h"
#include "calibration.h"
#include "commands.h"
#include "frontend.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "operatorguard.h"
#include "processexit.h"
#include "sharedstate.h"
#include "textfit.h"
#include "uilog.h"
#include "wirelog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QtDebug>

bool CapMeterDialog::fontReset = false;

namespace
{
const char *const boxTitle = "QX7710Utility";

// Ends the program when the detector can't be read: without readings the meter is useless
// and the instrument's state is unknown.
constexpr int exitDetectorLost = -10000;
// What a failed query leaves in actDet; a reply reading as this value counts as failed too.
constexpr float noReading = -999.9f;

constexpr int detReplyLength = 35;
constexpr int readingIntervalMs = 2000;
constexpr unsigned long setupPauseMs = 200;
constexpr unsigned long settlePauseMs = 300;
constexpr unsigned long switchOffPauseMs = 100;
constexpr int compactHeight = 258;

const QString redLabel = QStringLiteral("QLabel { color : red; }");
const QString blackLabel = QStringLiteral("QLabel { color : black; }");
const QString redStep =
    QStringLiteral("QCheckBox  { font-family: \"Arial\"; font-size: 12px; color : red; }");
const QString blackStep =
    QStringLiteral("QCheckBox  { font-family: \"Arial\"; font-size: 12px; color : black; }");

// The window's layout for the calibration mode and the extended display.
struct Layout {
    int windowHeight;
    int meterHeight; // gbCapMeter: 94 hides the status line
    int measureY;    // gbMeasureCap
    int typUserY;    // gbTypUser
    int closeY;      // pbClose
    int calCheckY;   // ckbCal
    int calGroupY;   // gbCal
};

Layout layoutFor(bool calibrationMode, bool extended)
{
    // Calibration mode only lengthens the window so that gbCal shows.
    Layout l = extended ? Layout{288, 128, 135, 193, 256, 258, 276}
                        : Layout{258, 94, 105, 163, 226, 228, 246};
    if (calibrationMode)
        l.windowHeight += 132;
    return l;
}

void moveY(QWidget *widget, int y)
{
    widget->setGeometry(widget->x(), y, widget->width(), widget->height());
}
} // namespace

CapMeterDialog::CapMeterDialog(IQx7710Devices *device, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::CapMeterDialog),
      device(LinkConversation::guard(device))
{
    // The readings' timer, named for its slot so that the form's slot wiring connects it;
    // it is taken into use when the measurement starts.
    (new QTimer(this))->setObjectName(QStringLiteral("det_timer"));
    ui->setupUi(this);
    fitTexts(this);
    ui->lbStatus->hide();
    ui->ckbCal->show();

    // The files are looked for where loadCalibration reads them (the working directory), so
    // that a calibration the meter has just written is the one it finds at the next opening.
    typiCalValid = loadUsableCalibration(0);
    userCalValid = loadUsableCalibration(1);
    useUserCal = false;

    if (typiCalValid) {
        m_cal = &typiCal;
    } else {
        if (askYesNo(QMessageBox::Warning,
                     tr("The typical calibration file do not exist or it is corrupted,\nplease "
                        "contact your dealer to have this file.\nWould you like to continue "
                        "with the user calibration?\nIf 'No' the CapMeter mode will be "
                        "cloased.")) == QMessageBox::No) {
            // Rebuild the typical calibration from the default levels, so that the next
            // opening has one; the fixture level stays whatever the record held. Without a
            // fixture level that fits, no reading could be right: nothing is marked finished.
            typiCal.calOpen = paramCalOpen;
            typiCal.calCalibrator = paramCalCalibrator;
            m_cal = &typiCal;
            if (calibrationAdmissible(typiCal))
                saveCalibrationOrWarn(0);
            else
                warnCalibrationNeeded();
            closing = true;
            close();
            return;
        }
        ui->rbUserCal->setChecked(true);
        if (!userCalValid) {
            {
                LinkConversation::Yield yield;
                QMessageBox::warning(this, boxTitle,
                                     tr("The user calibration file do not exist or it is "
                                        "corrupted.\nThe calibration is needed for the correct "
                                        "CapMeter usage."),
                                     QMessageBox::Ok);
            }
            ui->ckbCal->toggle();
        }
        m_cal = &userCal;
    }
    ui->ckbCal->setVisible(ui->rbUserCal->isChecked());

    adjustSize();
    centreOnScreen(this);

    ui->ckbExtend->setChecked(dispExtended);
    connect(FrontEnd::instance(), &FrontEnd::frontEndChanged, this,
            &CapMeterDialog::followFrontEnd);
    // Part of the main window's run that opens the meter.
    LinkConversation talk(this->device, LinkConversation::Join);
    if (!talk.owns()) {
        closing = true;
        close();
        return;
    }
    startMeasurement();
}

CapMeterDialog::~CapMeterDialog()
{
    delete ui;
}

QMessageBox::StandardButton CapMeterDialog::askYesNo(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, tr("QX7710Utility"), text, QMessageBox::Yes | QMessageBox::No, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("&Yes"));
    box.setEscapeButton(QMessageBox::No);
    LinkConversation::Yield yield;
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// --- instrument set-up and switch-off ------------------------------------------------------

bool CapMeterDialog::send(const QString &command)
{
    const QScopedValueRollback<bool> own(sending, true);
    return device->sendCommand(command);
}

bool CapMeterDialog::sendLogged(const QString &command)
{
    qCDebug(lcWire, "%s", command.toLocal8Bit().constData());
    return send(command);
}

bool CapMeterDialog::setGenerator()
{
    const double frequencyHz = double(measureFrequencyMHz) * 1e6;
    return send(cmdSiroOff) && sendLogged(valueCommand(cmdStgs, wordOnUpper)) &&
           sendLogged(valueCommand(cmdSitg, 1)) && sendLogged(valueCommand(cmdStgf, frequencyHz)) &&
           sendLogged(valueCommand(cmdStga, 20.0));
}

bool CapMeterDialog::setAnalyzerFrequency()
{
    return sendLogged(valueCommand(cmdSmaf, double(measureFrequencyMHz) * 1e6));
}

bool CapMeterDialog::setGeneratorInput(bool on)
{
    return sendLogged(valueCommand(cmdSitg, on ? 1 : 0));
}

bool CapMeterDialog::switchGenerator(bool on)
{
    return sendLogged(valueCommand(cmdStgs, on ? wordOnUpper : wordOffUpper));
}

bool CapMeterDialog::sendStop()
{
    if (!send(QStringLiteral("#SSTP*")))
        return false;
    QThread::msleep(setupPauseMs);
    return true;
}

void CapMeterDialog::startMeasurement()
{
    if (!send(cmdSicmOn))
        return failStart();
    computeCalCoefficients();
    qCDebug(lcUi, "++++++++++++++++++++++++++++++++++++++++++++++++++");
    QThread::msleep(setupPauseMs);
    if (!setGenerator())
        return failStart();
    QThread::msleep(setupPauseMs);
    if (!setAnalyzerFrequency())
        return failStart();
    // Attenuation, resolution bandwidth, no preselection, hold time.
    for (const char *command : {"#STAT 0*", "#SMAT 0*", "#SRBW 7*", "#SMPS OFF*", "#SMHT 10*"}) {
        QThread::msleep(setupPauseMs);
        if (!send(QString::fromLatin1(command)))
            return failStart();
    }
    qCDebug(lcUi, "--------------------------------------------------");
    QThread::msleep(settlePauseMs);
    readDetector();

    detTimer = findChild<QTimer *>(QStringLiteral("det_timer"), Qt::FindDirectChildrenOnly);
    detTimer->setInterval(readingIntervalMs);
    LinkConversation::registerPoll(detTimer);
    resumeReadings();
}

void CapMeterDialog::holdReadings()
{
    readingsHeld = true;
    if (detTimer)
        detTimer->stop();
}

void CapMeterDialog::resumeReadings()
{
    readingsHeld = false;
    if (detTimer && !instrumentAsleep)
        detTimer->start(readingIntervalMs);
}

void CapMeterDialog::followInstrumentPower(bool on)
{
    if (m_closed || switchedOff)
        return;
    instrumentAsleep = !on;
    if (!detTimer)
        return;
    if (!on) {
        detTimer->stop();
        return;
    }
    // The instrument comes back without the meter's set-up (the switch-on's initialisation
    // even turns the meter off): readings on it would be wrong until it is set up again, as
    // part of the switch-on's run.
    setUpAgain();
}

void CapMeterDialog::setUpAgain()
{
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    const bool held = readingsHeld;
    startMeasurement();
    if (held)
        holdReadings();
}

bool CapMeterDialog::meterModeLost() const
{
    return !capMeterOn && !m_closed && !closing && !switchedOff;
}

void CapMeterDialog::followFrontEnd()
{
    if (sending || !meterModeLost())
        return;
    LinkConversation::whenFree(&afterForeignRun, [this] {
        // A switch-on's run may have set the meter up again meanwhile.
        if (meterModeLost() && !instrumentAsleep && deviceOn)
            setUpAgain();
    });
}

void CapMeterDialog::failStart()
{
    // The box tells the refusal, not what the switch-off's exchanges leave behind.
    const QString error = exchangeErrorText(device);
    switchOffAfterFailure();
    {
        LinkConversation::Yield yield;
        QMessageBox::critical(this, boxTitle, error, QMessageBox::Ok);
    }
    closing = true;
    close();
}

// What a failed set-up, or a detector found inactive, may have left on: the generator on the
// output and the meter mode. Each is switched off whatever the step before gave, since a
// refused command may still have been carried out; nothing is reported, the failure that led
// here is what the operator is told.
void CapMeterDialog::switchOffAfterFailure()
{
    switchedOff = true;
    holdReadings();
    setGeneratorInput(false);
    QThread::msleep(switchOffPauseMs);
    switchGenerator(false);
    QThread::msleep(switchOffPauseMs);
    send(cmdSicmOff);
}

bool CapMeterDialog::switchOff()
{
    switchedOff = true;
    holdReadings();
    // The program has switched the instrument off: it has no meter on to switch off, and
    // every command would only wait out its time-out.
    if (instrumentAsleep)
        return true;
    bool ok = sendStop();
    if (ok) {
        LinkConversation::processEvents();
        ok = setGeneratorInput(false);
    }
    if (ok) {
        QThread::msleep(switchOffPauseMs);
        ok = switchGenerator(false);
    }
    if (ok) {
        QThread::msleep(switchOffPauseMs);
        ok = send(cmdSicmOff);
    }
    if (!ok) {
        LinkConversation::Yield yield;
        QMessageBox::critical(this, boxTitle, exchangeErrorText(device), QMessageBox::Ok);
    }
    return ok;
}

// --- readings ------------------------------------------------------------------------------

void CapMeterDialog::on_det_timer_timeout()
{
    // Another conversation holds the link (the calibration's log stream, a battery check):
    // this reading is skipped, the next is due in two seconds.
    LinkConversation talk(device);
    if (!talk.owns())
        return;
    // The next reading is due two seconds after this one ends, never on top of it.
    detTimer->stop();
    readDetector();
    if (!readingsHeld && !instrumentAsleep)
        detTimer->start(readingIntervalMs);
}

void CapMeterDialog::readDetector()
{
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    setCursor(Qt::WaitCursor);
    LinkConversation::processEvents();
    if (switchOffWanted && !switchedOff)
        switchOff();
    if (switchedOff) {
        // Closed, or stopped by the main window, while the events ran: the instrument is out
        // of meter mode and the link may be closed already, so a query could only fail and
        // end the program.
        setCursor(Qt::ArrowCursor);
        return;
    }

    QString reply;
    const bool received = device->query(QStringLiteral("#?DET*"), reply, detReplyLength);
    if (!received) {
        actDet = noReading;
    } else {
        reply.replace(QLatin1String("DET="), QString());
        if (reply.contains(QLatin1String("OVER")))
            overRange = true;
        const QString levelText = reply.split(QLatin1Char(';'), Qt::KeepEmptyParts).first();
        if (levelText.contains(QLatin1String("----"))) {
            // The instrument still answers: it must not go on transmitting after the end.
            switchOffAfterFailure();
            LinkConversation::abandon();
            LinkConversation::Yield yield;
            QMessageBox::critical(
                this, boxTitle,
                tr("The selected detector is not active, please contact your dealer."),
                QMessageBox::Ok);
            endProcess(exitDetectorLost);
        }
        // Text that is no number reads as 0 dBuV, below any open level: "0 pF".
        actDet = levelText.toFloat();
        if (capmeasMode) {
            ui->lbMeas->setText(QString::number(double(actDet), 'f', 2) + " dBuV");
            fitText(ui->lbMeas);
        }
    }

    if (actDet == noReading) {
        LinkConversation::abandon();
        LinkConversation::Yield yield;
        QMessageBox::critical(this, boxTitle,
                              tr("The QX7710 do not respond,\n please check your device.\nThe "
                                 "QX7710 Utility will be closed."),
                              QMessageBox::Ok);
        endProcess(exitDetectorLost);
    }

    // The status line and the range check use the capacitance at the input; only the shown
    // value has the connection's share taken off.
    const float f = capacitanceFromLevel(actDet);
    if (dispExtended)
        showAntennaStatus(f);
    qCDebug(lcUi, "f_meas=%.2f", double(f));
    float z = f - m_zConn;
    qCDebug(lcUi,
            "f_meas-=m_zConn=%.2f, m_cal->calOpen=%.2f, m_cal->calCalibrator=%.2f, actDet=%.2f",
            double(z), double(m_cal->calOpen), double(m_cal->calCalibrator), double(actDet));
    if (z < 0.0f)
        z = 0.0f;
    const QString value = QString::number(double(z), 'f', 2) + " pF";

    QLabel *label = ui->lbCapMeter;
    if (actDet < m_cal->calOpen || value.contains(QLatin1String("nan"))) {
        if (fontReset)
            label->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
        label->setStyleSheet(redLabel);
        LinkConversation::processEvents();
        label->setText(QStringLiteral("0 pF"));
        LinkConversation::processEvents();
        fontReset = true;
    } else if (f > 100.0f || value.length() > 9 || overRange) {
        label->setStyleSheet(redLabel);
        LinkConversation::processEvents();
        label->setFont(QFont(QStringLiteral("Arial"), 20, QFont::Bold));
        label->setText(QStringLiteral(">100 pF"));
        LinkConversation::processEvents();
        overRange = false;
        fontReset = true;
    } else {
        if (fontReset) {
            label->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
            fontReset = false;
        }
        label->setStyleSheet(blackLabel);
        label->setText(value);
    }
    setCursor(Qt::ArrowCursor);
}

// --- model ---------------------------------------------------------------------------------

void CapMeterDialog::computeCalCoefficients()
{
    computeCalCoefficients(*m_cal, coefA, coefB);
}

void CapMeterDialog::computeCalCoefficients(const CalValues &record, double &coefA, double &coefB)
{
    const CalCoefficients coef = fitCalCoefficients(record);
    coefA = coef.coefA;
    coefB = coef.coefB;
}

float CapMeterDialog::capacitanceFromLevel(float level) const
{
    return readingFromLevel(level, *m_cal, {coefA, coefB});
}

float CapMeterDialog::capacitanceFromLevel(float level, const CalValues &record, double coefA,
                                           double coefB)
{
    CalCoefficients coef;
    coef.coefA = coefA;
    coef.coefB = coefB;
    return ::capacitanceFromLevel(level, record, coef);
}

void CapMeterDialog::showAntennaStatus(float capacitance)
{
    AntennaState state;
    if (!antennaStateOf(capacitance, overRange, state)) {
        ui->lbExtInfo->setText(QString());
        return;
    }
    ui->lbExtInfo->setStyleSheet(state == AntennaOk ? blackLabel : redLabel);
    ui->lbExtInfo->setText(antennaStateText(state));
    fitText(ui->lbExtInfo);
}

void CapMeterDialog::on_rbTotalCap_toggled(bool checked)
{
    if (checked)
        m_zConn = 0.0f;
}

void CapMeterDialog::on_rbMonopoleCap_toggled(bool checked)
{
    if (checked)
        m_zConn = monopoleOffsetPf;
}

// --- calibration choice --------------------------------------------------------------------

void CapMeterDialog::on_rbUserCal_toggled(bool checked)
{
    if (!checked)
        return;
    if (!userCalValid) {
        LinkConversation::Yield yield;
        QMessageBox::warning(this, boxTitle,
                             tr("The user calibration file do not exist or it is corrupted.\nThe "
                                "calibration is needed for the correct CapMeter usage."),
                             QMessageBox::Ok);
    }
    m_cal = &userCal;
    computeCalCoefficients();
    ui->ckbCal->setVisible(true);
    useUserCal = true;
}

void CapMeterDialog::on_rbTypiCal_toggled(bool checked)
{
    if (!checked)
        return;
    if (typiCalValid) {
        m_cal = &typiCal;
        computeCalCoefficients();
        useUserCal = false;
        ui->ckbCal->hide();
        return;
    }

    if (askYesNo(QMessageBox::Warning,
                 tr("The typical calibration file do not exist or it is corrupted,\nplease "
                    "contact your dealer to have this file.\nWould you like to continue with "
                    "the user calibration?If 'No' the CapMeter mode will be cloased.")) ==
        QMessageBox::No) {
        // Kept open after all: show the calibration that is still in force, the user one.
        if (!close())
            selectQuietly(true);
        return;
    }

    ui->rbUserCal->setChecked(true);
    if (userCalValid)
        return;
    if (askYesNo(QMessageBox::Warning,
                 tr("The user calibration file do not exist or it is corrupted.\nWould you like "
                    "to continue with the typical calibration?")) == QMessageBox::No) {
        warnCalibrationNeeded();
        ui->ckbCal->hide();
        return;
    }
    // The operator insists on the typical calibration, such as it is.
    selectQuietly(false);
}

// Makes the radio buttons, the active record and "Cal" agree without running the selection
// handlers and their questions again.
void CapMeterDialog::selectQuietly(bool userCalibration)
{
    const bool typicalBlocked = ui->rbTypiCal->blockSignals(true);
    const bool userBlocked = ui->rbUserCal->blockSignals(true);
    (userCalibration ? ui->rbUserCal : ui->rbTypiCal)->setChecked(true);
    ui->rbTypiCal->blockSignals(typicalBlocked);
    ui->rbUserCal->blockSignals(userBlocked);
    m_cal = userCalibration ? &userCal : &typiCal;
    computeCalCoefficients();
    useUserCal = userCalibration;
    ui->ckbCal->setVisible(userCalibration);
}

// --- calibration procedure -----------------------------------------------------------------

void CapMeterDialog::on_ckbCal_toggled(bool checked)
{
    if (checked) {
        holdReadings();
        if (askYesNo(QMessageBox::Warning, tr("Would you like to calibrate the CapMeter?")) ==
            QMessageBox::No) {
            ui->ckbCal->setChecked(false);
            return;
        }
        ui->pbCalDone->setEnabled(false);
        for (QCheckBox *box : {ui->ckbOpen, ui->ckbCalibrator, ui->ckbFix})
            box->setStyleSheet(redStep);
        relayout(true, dispExtended);
        return;
    }

    ui->ckbCalibrator->setChecked(false);
    ui->ckbFix->setChecked(false);
    ui->ckbOpen->setChecked(false);
    resumeReadings();
    relayout(false, dispExtended);
}

void CapMeterDialog::on_ckbOpen_toggled(bool checked)
{
    calibrationStep(ui->ckbOpen, checked, openLevel);
}

void CapMeterDialog::on_ckbCalibrator_toggled(bool checked)
{
    calibrationStep(ui->ckbCalibrator, checked, calibratorLevel);
}

void CapMeterDialog::on_ckbFix_toggled(bool checked)
{
    calibrationStep(ui->ckbFix, checked, fixtureLevel);
}

void CapMeterDialog::on_ckbOpen_clicked() {}

void CapMeterDialog::calibrationStep(QCheckBox *box, bool checked, float &level)
{
    // Taking a step reads the detector: like a timed reading it needs the link to itself,
    // and like any operator's action an instrument that is on. Refused, the tick goes back.
    LinkConversation talk(device);
    if (checked) {
        const bool refused = !talk.owns();
        if (refused)
            tellOperatorLinkBusy();
        if (refused || !instrumentOnForOperator()) {
            const QSignalBlocker quiet(box);
            box->setChecked(false);
            return;
        }
    }
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);
    if (checked) {
        readDetector();
        LinkConversation::processEvents();
        level = actDet;
        box->setStyleSheet(blackStep);
        ++stepCount;
    } else {
        LinkConversation::processEvents();
        box->setStyleSheet(redStep);
        if (stepCount > 0)
            --stepCount;
    }
    ui->pbCalDone->setEnabled(stepCount > 2);
    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
}

void CapMeterDialog::warnCalibrationNeeded()
{
    LinkConversation::Yield yield;
    QMessageBox::warning(this, boxTitle,
                         tr("The calibration is needed for the correct CapMeter usage."),
                         QMessageBox::Ok);
}

void CapMeterDialog::saveCalibrationOrWarn(int index)
{
    QString reason;
    if (saveCalibration(index, &reason))
        return;
    const QString fileName = index == 0 ? fileTypiCal : fileUserCal;
    LinkConversation::Yield yield;
    QMessageBox::warning(
        this, boxTitle,
        tr("The calibration file %1 could not be written:\n%2")
            .arg(QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath()), reason),
        QMessageBox::Ok);
}

void CapMeterDialog::on_pbCalDone_clicked()
{
    // Levels taken with the standards not connected, or mixed up, can't make a model: the
    // calibration in force stays, and the steps can be taken again.
    CalValues taken = *m_cal;
    taken.calOpen = openLevel;
    taken.calCalibrator = calibratorLevel;
    taken.calFixture = fixtureLevel;
    if (!calibrationAdmissible(taken)) {
        warnCalibrationNeeded();
        return;
    }
    if (askYesNo(QMessageBox::Warning,
                 tr("The old calibration parameter will be delete, are you sure?")) ==
        QMessageBox::No)
        return;
    m_cal->calOpen = openLevel;
    m_cal->calCalibrator = calibratorLevel;
    m_cal->calFixture = fixtureLevel;
    computeCalCoefficients();
    saveCalibrationOrWarn(useUserCal ? 1 : 0);
    ui->ckbCal->toggle();
}

// --- layout --------------------------------------------------------------------------------

// Keeps the window where it is: the client area's own position, whatever frame the window
// system draws around it.
void CapMeterDialog::placeWindow(int height)
{
    const QRect client = geometry();
    setGeometry(client.x(), client.y(), width(), height);
}

void CapMeterDialog::relayout(bool calibrationMode, bool extended)
{
    const Layout l = layoutFor(calibrationMode, extended);
    if (!calibrationMode)
        LinkConversation::processEvents();
    placeWindow(l.windowHeight);
    const QRect meter = ui->gbCapMeter->geometry();
    ui->gbCapMeter->setGeometry(meter.x(), meter.y(), meter.width(), l.meterHeight);
    if (calibrationMode)
        LinkConversation::processEvents();
    const QRect typUser = ui->gbTypUser->geometry();
    ui->gbMeasureCap->setGeometry(typUser.x(), l.measureY, typUser.width(), typUser.height());
    moveY(ui->gbTypUser, l.typUserY);
    moveY(ui->gbCal, l.calGroupY);
    // The shorter heights end 12 px into the group; without calibration mode none of it
    // may show.
    ui->gbCal->setVisible(calibrationMode);
    moveY(ui->ckbCal, l.calCheckY);
    moveY(ui->pbClose, l.closeY);
}

void CapMeterDialog::resizeEvent(QResizeEvent *event)
{
    const bool calibrationMode = ui->ckbCal->isChecked();
    relayout(calibrationMode, dispExtended);
    if (!calibrationMode)
        LinkConversation::processEvents();
    placeWindow(layoutFor(calibrationMode, dispExtended).windowHeight);
    QDialog::resizeEvent(event);
}

void CapMeterDialog::on_ckbExtend_toggled(bool checked)
{
    dispExtended = checked;
    relayout(ui->ckbCal->isChecked(), checked);
}

void CapMeterDialog::setCompactHeight()
{
    placeWindow(compactHeight);
}

// --- closing -------------------------------------------------------------------------------

void CapMeterDialog::on_pbClose_clicked()
{
    close();
}

void CapMeterDialog::reject()
{
    close();
}

void CapMeterDialog::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        // Closed before: the instrument has been switched off and the main window told.
        event->accept();
        return;
    }
    // The operator's close is a conversation of its own (the question, the switch-off and
    // the main window's mode command); arriving in the middle of another it waits for its
    // end. The window's own close after a failure is part of the run that failed.
    LinkConversation talk(device, closing ? LinkConversation::Join : LinkConversation::Begin);
    if (!closing && !talk.owns()) {
        event->ignore();
        LinkConversation::whenFree(this, [this] { close(); });
        return;
    }
    if (!closing) {
        if (askYesNo(QMessageBox::Warning,
                     tr("Closing this window the CapMeter will be switched off,\nare you "
                        "sure?")) == QMessageBox::No) {
            event->ignore();
            return;
        }
        switchOff();
    }
    m_closed = true;
    emit capMeterClose();
    event->accept();
}

void CapMeterDialog::on_externalClosing()
{
    qCDebug(lcUi, "on_externalClosing");
    // A meter closed earlier has switched the instrument off already; doing it again for
    // every meter of the run would send the whole sequence once per window.
    if (m_closed)
        return;
    // Part of the main window's closing run. Delivered while a reading yields, it is the
    // reading that switches off, at its next step.
    LinkConversation talk(device, LinkConversation::Join);
    if (talk.owns())
        switchOff();
    else
        switchOffWanted = true;
}
