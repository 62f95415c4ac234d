// The link handed over by the start window, and the two ways the main window ends the program:
// the orderly close, which saves the parameters and the application settings, and "&Exit",
// which leaves at once.

#include "mainwindow.h"

#include "appsettings.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "processexit.h"
#include "sharedstate.h"
#include "tgdialog.h"
#include "ui_mainwindow.h"
#include "uilog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QThread>

void MainWindow::setConnection(unsigned long linkType, unsigned long portNumber)
{
    Q_UNUSED(linkType);
    Q_UNUSED(portNumber);
    // A link woken by the burst was never identified: its serial number comes with the
    // initialisation instead.
    if (!deviceConnected || !device)
        return;
    // Part of the start window's connection run.
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;

    // Give the instrument a moment after the identity before the next query.
    QThread::msleep(200);
    QString serialNumber;
    const bool read = device->getSerialNumber(serialNumber);
    ui->lbSN->setText(serialNumber);
    if (read) {
        deviceConnected = true;
        return;
    }
    QMessageBox box;
    box.setText(tr("Connection error %1.\n Check if the ZEB QX7710 is switched on/connected.")
                    .arg(device->getLastError()));
    LinkConversation::Yield yield;
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A close in the middle of a run (the initialisation, a battery check, a tool's run)
    // waits for its end: closing the link under it would turn an orderly close into a
    // failed exchange.
    LinkConversation talk(device);
    if (!talk.owns()) {
        event->ignore();
        LinkConversation::whenFree(this, [this] { close(); });
        return;
    }

    if (capMeterOpen) {
        qCDebug(lcUi) << "close Emitted";
        emit forceCapMeterCloseing();
    }
    if (generatorWindow)
        generatorWindow->on_externalClosing();

    if (deviceOn && device) {
        // The answer only decides whether the instrument is switched off; the window closes
        // either way.
        if (askYesNo(QMessageBox::Warning,
                     tr("The QX7710 will be switched off, are you sure?\nIf 'No' the QX7710 "
                        "will be left on.")) == QMessageBox::Yes)
            device->sendCommand(cmdSoff);
    }

    if (deviceConnected && device) {
        device->closeDevice();
        deviceConnected = false;
    }

    saveSettingsFiles();

    qCDebug(lcUi) << "closeEvent";
    QCoreApplication::exit(0);
    event->accept();
}

void MainWindow::saveSettingsFiles()
{
    saveParameters();

    storeAppSettings(currentLanguage, saveGeometry());
}

void MainWindow::on_action_Exit_triggered()
{
    endProcess(0);
}
