// Battery monitor, switching the instrument off and on, and the fibre-optic link to a 6285R.

#include "mainwindow.h"

#include "batterylevel.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "processexit.h"
#include "sharedstate.h"
#include "ui_mainwindow.h"
#include "uilog.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStatusBar>
#include <QThread>
#include <QTimer>

namespace
{
const char *const boxTitle = "QX7710Utility";

constexpr int batteryReplyLength = 5;
// Battery queries that may fail in a row before the operator is asked to switch on.
constexpr int silentBatteryRetries = 3;
constexpr int statusMessageMs = 2000;
constexpr quint16 fibreLinkAckWaitMs = 5000;
constexpr unsigned long fibreLinkCommandGapMs = 200;
constexpr unsigned long powerCycleOffMs = 3000;
} // namespace

void MainWindow::batteryCheck()
{
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    QString status = tr("Battery level: ");
    QString reply;
    int failures = 0;
    for (;;) {
        // One push and one pop per attempt: a nested check run from the event processing
        // below leaves the cursor stack as it found it.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        LinkConversation::processEvents();
        const bool answered = device->query(qryBat, reply, batteryReplyLength);
        QGuiApplication::restoreOverrideCursor();
        LinkConversation::processEvents();
        if (answered)
            break;
        status = exchangeErrorText(device);
        if (failures >= silentBatteryRetries) {
            // The guard ends the program on No; an instrument that sleeps through the
            // wake-up leaves nothing to monitor, so the program ends quietly, keeping what
            // the orderly close keeps.
            if (!ensureDeviceOn(false)) {
                saveSettingsFiles();
                endProcess(0);
            }
        }
        ++failures;
    }
    status += reply;

    float level = 0.0f; // a reply without a reading colours the bar as empty
    if (!batteryReplyUnreadable(reply)) {
        batteryVoltage = batteryVoltsFromReply(reply);
        level = batteryLevelPercent(batteryVoltage);
        ui->pbBattery->setValue(static_cast<int>(level));
        LinkConversation::processEvents();
        qCDebug(lcUi).noquote() << batteryLevelDebugLine(level);
    }
    LinkConversation::processEvents();
    ui->pbBattery->setStyleSheet(batteryChunkStyle(level));

    if (debugMode)
        ui->statusBar->showMessage(status, statusMessageMs);
}

void MainWindow::batteryTick()
{
    // An instrument the program switched off is left asleep (the timer may have been started
    // again by the end of a calibration run).
    if (!deviceOn)
        return;
    // Not now: the next tick comes in 30 s.
    LinkConversation talk(device);
    if (!talk.owns())
        return;
    batteryCheck();
}

void MainWindow::on_actionBattery_voltge_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    batteryCheck();
    LinkConversation::Yield yield;
    QMessageBox::information(this, QString::fromLatin1(boxTitle),
                             tr("Battery Voltage = ") + QString::number(batteryVoltage, 'f', 1) +
                                 QStringLiteral(" V"),
                             QMessageBox::Ok);
}

void MainWindow::on_actionSwitch_off_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    if (deviceOn) {
        if (askYesNo(QMessageBox::Warning, tr("The QX7710 will be turn off, are you sure?")) !=
            QMessageBox::Yes)
            return;
        setDevicePower(false);
    } else {
        setCursor(Qt::WaitCursor);
        LinkConversation::processEvents();
        setDevicePower(true);
    }
}

void MainWindow::setDevicePower(bool on)
{
    if (!on) {
        if (!device->sendCommand(cmdSoff))
            fatalDeviceError(QStringLiteral(": ") + exchangeErrorText(device));
        FrontEnd::setDeviceOn(false);
        LinkConversation::processEvents();
        const QString status = tr("QX7710") + tr(" switched off.");
        if (debugMode)
            ui->statusBar->showMessage(status, statusMessageMs);
        return;
    }

    LinkConversation::processEvents();
    QString reply;
    if (device->query(wakeUpCommand(), reply, wakeUpReplyLength)) {
        QThread::msleep(wakeUpSettleMs);
        device->flushRX();
        // Marks the instrument on, restarts the battery timer and puts the arrow back;
        // a failure there ends the program.
        initDevice();
    } else {
        {
            LinkConversation::Yield yield;
            QMessageBox::warning(
                this, QString::fromLatin1(boxTitle),
                tr("Connection error.\n Check if the ZEB QX7710 is connected or the battery is "
                   "charged."),
                QMessageBox::Ok);
        }
        LinkConversation::processEvents();
        setCursor(Qt::ArrowCursor);
    }
}

void MainWindow::showDevicePower()
{
    powerShown = true;
    loadPowerIcons();
    ui->actionSwitch_off->setIcon(deviceOn ? deviceOnIcon : deviceOffIcon);
    ui->actionSwitch_off->setToolTip(deviceOn ? tr("Turn off the device")
                                              : tr("Turn on the device"));
    if (!batteryTimer)
        return;
    // A calibration run holds the monitor until it ends; a timer already running keeps its
    // rhythm.
    if (!deviceOn)
        batteryTimer->stop();
    else if (!restrictions.calibrationRunning && !batteryTimer->isActive())
        batteryTimer->start();
}

void MainWindow::on_actionFO_link_to_6285R_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return refuseAction();
    if (!ensureDeviceOn(deviceOn)) {
        // Triggering has moved the check mark; the link is as it was.
        ui->actionFO_link_to_6285R->setChecked(foLinkOn);
        return;
    }
    setCursor(Qt::WaitCursor);
    QString status = tr("Swept mode ");

    if (!foLinkOn) {
        device->flushRX();
        if (!device->sendCommand(cmdChgs, fibreLinkAckWaitMs))
            fatalDeviceError(exchangeErrorText(device));
        status += tr("enabled");
        QThread::msleep(fibreLinkCommandGapMs);
        if (!device->sendCommand(cmdSgtx100))
            fatalDeviceError(exchangeErrorText(device));
        foLinkOn = true;
        ui->actionFO_link_to_6285R->setChecked(true);
        setCursor(Qt::ArrowCursor);
        ui->statusBar->showMessage(status, statusMessageMs);
        return;
    }

    // The link is volatile: only a power cycle takes it down again.
    setDevicePower(false);
    QThread::msleep(powerCycleOffMs);
    setDevicePower(true);
    // Down even when the switch-on failed: the instrument lost the link when it went off.
    foLinkOn = false;
    ui->actionFO_link_to_6285R->setChecked(false);
    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
    status += tr("disabled");
    ui->statusBar->showMessage(status, statusMessageMs);
}
