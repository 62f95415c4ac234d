// What every request of the main window goes through: the question box, the check that
// the instrument is switched on, and the end of the program after a failed exchange.
//
// A failed exchange is reported with one of three texts, built by the caller:
//   exchangeErrorText(device)          "Error number -103 - RS232 error", the usual one;
//   ": " + exchangeErrorText(device)   after a refused switch-off;
//   "The QX7710 does not respond."     the temperature and diagnostic boxes, untranslated.

#include "mainwindow.h"

#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "processexit.h"
#include "sharedstate.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QThread>

QMessageBox::StandardButton MainWindow::askYesNo(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, tr("QX7710Utility"), text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(tr("&Yes"));
    // Escape and the window's close button count as No.
    box.setEscapeButton(QMessageBox::No);
    LinkConversation::Yield yield;
    return box.exec() == QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::No;
}

bool MainWindow::ensureDeviceOn(bool on)
{
    if (on)
        return true;

    if (askYesNo(QMessageBox::Warning,
                 tr("The QX7710 do not respond.\n Would you like to switch on the device?.\nIf "
                    "'No' the QX7710 Utility will be closed.")) != QMessageBox::Yes)
        endProcess(exitDeviceLost);

    setCursor(Qt::WaitCursor);
    LinkConversation::processEvents();

    // One burst only: an instrument that sleeps through it stays marked off, so the next
    // request asks again.
    QString reply;
    if (!device->query(wakeUpCommand(), reply, wakeUpReplyLength)) {
        // Nothing is busy any more; a wait cursor left here would stay until some later
        // request happened to reset it.
        setCursor(Qt::ArrowCursor);
        FrontEnd::setDeviceOn(false);
        return false;
    }

    QThread::msleep(wakeUpSettleMs);
    device->flushRX();
    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
    FrontEnd::setDeviceOn(true);
    return true;
}

void MainWindow::fatalDeviceError(const QString &errorText)
{
    // The battery timer and a capacitance meter's readings must not start anything while
    // the box waits: the program ends as soon as it is answered.
    LinkConversation::abandon();
    {
        LinkConversation::Yield yield;
        QMessageBox::warning(this, "QX7710Utility",
                             tr("%1.\nConnection error.\n Check if the ZEB QX7710 is connected or "
                                "the battery is charged.\n The QX7710Utility will be closed")
                                 .arg(errorText),
                             QMessageBox::Ok);
    }
    if (device)
        device->closeDevice();
    // The process, not the event loop: the orderly close would save the parameters and
    // offer to switch the instrument off, neither of which makes sense with a dead link.
    endProcess(exitDeviceLost);
}
