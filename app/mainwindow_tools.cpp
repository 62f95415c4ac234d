// Opening and closing the tool windows. Each one is built anew with the transport, shown
// modeless, and reports back by signals; the main window keeps only a weak pointer to the
// last generator window, whose generator the program's end switches off.

#include "mainwindow.h"

#include "calibratore.h"
#include "capmeterdialog.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "tgdialog.h"
#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QPointer>
#include <QThread>
#include <QTimer>

void MainWindow::on_actionTracking_generator_triggered()
{
    asConversation([this] { openGenerator(); });
}

void MainWindow::openGenerator()
{
    if (!ensureDeviceOn(deviceOn))
        return;
    restrictions.generatorOpen = true;
    updateRestrictions();

    auto *generator = new TGDialog(device, nullptr);
    connect(generator, SIGNAL(setAttEnabled(bool)), this, SLOT(on_main20_30AttEnabled(bool)));
    connect(generator, SIGNAL(setHpfEnabled(bool)), this, SLOT(on_hpfEnabled(bool)));
    connect(generator, SIGNAL(setRfOutEnabled(bool)), this, SLOT(on_setRfOutEnabled(bool)));
    connect(generator, SIGNAL(TGClose()), this, SLOT(on_TGClose()));
    connect(FrontEnd::instance(), &FrontEnd::devicePowerChanged, generator,
            &TGDialog::followInstrumentPower);
    generatorWindow = generator;
    generator->readGeneratorState();
    // A failed read has closed the window already, and on_TGClose has given the actions back.
    if (!tgClosing)
        generator->show();
}

void MainWindow::on_actionCap_meter_triggered()
{
    asConversation([this] { openCapMeter(); });
}

void MainWindow::openCapMeter()
{
    if (!ensureDeviceOn(deviceOn))
        return;
    const QString status = tr("Cap meter ");
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);

    // The meter needs the bare input: only what is not already so is changed, each through
    // the operator's own handler (which ends the program if the instrument refuses).
    if (rfOutputOn)
        switchOutput();
    if (preampOn)
        switchPreamp();
    if (hpfOn)
        switchHpf();
    if (attenuationDb != 0) {
        ui->rbAtt_0->setChecked(true);
        selectAttenuation(0);
    }
    if (preselectorBand != 0) {
        ui->rbPres_0->setChecked(true);
        selectPreselector(0);
    }

    restrictions.capMeterOpen = true;
    updateRestrictions();
    ui->statusBar->showMessage(status, 2000);

    auto *meter = new CapMeterDialog(device, nullptr);
    if (meter->isClosed()) {
        // It closed itself while being built (no calibration wanted, or a refused set-up):
        // never shown, never connected, and the panel is given back as after any close.
        meter->deleteLater();
        on_capMeterClose();
    } else {
        connect(meter, SIGNAL(capMeterClose()), this, SLOT(on_capMeterClose()));
        connect(this, SIGNAL(forceCapMeterCloseing()), meter, SLOT(on_externalClosing()));
        connect(FrontEnd::instance(), &FrontEnd::devicePowerChanged, meter,
                &CapMeterDialog::followInstrumentPower);
        meter->show();
        meter->setCompactHeight();
        capMeterOpen = true;
    }

    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
}

void MainWindow::on_actionCalibratore_triggered()
{
    asConversation([this] { openCalibration(); });
}

void MainWindow::openCalibration()
{
    if (!ensureDeviceOn(deviceOn))
        return;
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);
    restrictions.calibrationOpen = true;
    updateRestrictions();

    // Its construction already downloads every table. A closed window is only hidden and is
    // never deleted: a download or calibration may still be running on it.
    auto *calibration = new Calibratore(device, nullptr);
    connect(calibration, SIGNAL(autoCalClose()), this, SLOT(on_autoCalClose()));
    connect(calibration, SIGNAL(setBatteryCheckEnabled(bool)), this,
            SLOT(on_setBatteryCheckEnabled(bool)));
    calibration->show();
    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
}

void MainWindow::on_setRfOutEnabled(bool enabled)
{
    LinkConversation::processEvents();
    restrictions.generatorLimitsOutput = !enabled;
    updateRestrictions();
}

// The calibration window pauses the polling exactly for the length of its run. The panel's
// front end and the other tools wait with it, visibly: the run holds the link, so nothing
// they would send could go out meanwhile.
void MainWindow::on_setBatteryCheckEnabled(bool enabled)
{
    restrictions.calibrationRunning = !enabled;
    updateRestrictions();
    if (!batteryTimer)
        return;
    if (enabled)
        batteryTimer->start();
    else
        batteryTimer->stop();
}

// The three closes below are signalled by the tool window's closing run.
void MainWindow::on_TGClose()
{
    LinkConversation::processEvents();
    restrictions.generatorOpen = false;
    restrictions.generatorLimitsAttenuation = false;
    restrictions.generatorLimitsHpf = false;
    restrictions.generatorLimitsOutput = false;
    updateRestrictions();
    sendAntennaModeIfOn();
}

void MainWindow::on_capMeterClose()
{
    LinkConversation::processEvents();
    capMeterOpen = false;
    restrictions.capMeterOpen = false;
    updateRestrictions();
    sendAntennaModeIfOn();
}

void MainWindow::on_autoCalClose()
{
    LinkConversation::processEvents();
    sendAntennaModeIfOn(true);
    restrictions.calibrationOpen = false;
    updateRestrictions();
}

// A switched-off instrument has nothing to stop and no mode to go back from; a command would
// only wait out its time-out.
void MainWindow::sendAntennaModeIfOn(bool stopFirst)
{
    if (!deviceOn)
        return;
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    if (stopFirst)
        sendStopCommand();
    sendAntennaModeCommand();
}

// The instrument is told to stop and go back to antenna input whatever the tool left it
// in; the results don't matter, and the panel shows the antenna input once it is accepted.
void MainWindow::sendStopCommand()
{
    device->sendCommand("#SSTP*");
    QThread::msleep(200);
}

void MainWindow::sendAntennaModeCommand()
{
    device->sendCommand(cmdSmoda);
    QThread::msleep(200);
}
