// The "?" menu's information boxes: serial number, temperature, diagnostic lines, versions.
// Temperature, diagnostic and versions wake a switched-off instrument first, as the front
// end does: asked while it sleeps they could only fail, and that failure is fatal. The
// serial number never wakes it and never fails loudly: a failed read simply shows nothing.

#include "mainwindow.h"

#include "commands.h"
#include "inforeplies.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "sharedstate.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace
{
const char *const boxTitle = "QX7710Utility";
const char *const noReplyText = "The QX7710 does not respond.";
const char *const versionFileName = "/QX7710Utility.dat";
const char *const defaultUtilityVersion = "1.06";

constexpr int temperatureReplyLength = 8;
constexpr int diagnosticReplyLength = 110;
constexpr int fpgaReplyLength = 6;

// The operator may keep several of these open while working on, so each use makes a new,
// modeless box. The main window owns them.
void showInformationBox(QWidget *parent, const QString &text)
{
    auto *box =
        new QMessageBox(QMessageBox::NoIcon, QString::fromLatin1(boxTitle), text,
                        QMessageBox::NoButton, parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint);
    // A message box is modal unless told otherwise.
    box->setModal(false);
    box->show();
}
} // namespace

void MainWindow::on_actionSerial_Number_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    if (!device->getSerialNumber(deviceSerialNumber))
        return;
    LinkConversation::Yield yield;
    QMessageBox::information(this, QString::fromLatin1(boxTitle),
                             QStringLiteral("S/N = %1").arg(deviceSerialNumber));
}

void MainWindow::on_actionTemperature_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    if (!ensureDeviceOn(deviceOn))
        return;
    QString reply;
    if (!device->query(qryTmp, reply, temperatureReplyLength))
        fatalDeviceError(QString::fromLatin1(noReplyText));
    showInformationBox(this, tr("Temperature = ") + temperatureReading(reply) +
                                 QStringLiteral(" C") + QChar(0x00B0));
}

void MainWindow::on_actionDiagnostic_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    if (!ensureDeviceOn(deviceOn))
        return;
    QString reply;
    if (!device->query(qryDgn, reply, diagnosticReplyLength))
        fatalDeviceError(QString::fromLatin1(noReplyText));
    showInformationBox(this, diagnosticText(reply));
}

void MainWindow::readVersionFile()
{
    const QString path = QCoreApplication::applicationDirPath() + QLatin1String(versionFileName);
    if (!readVersionsFromFile(path, utilityVersion, setupVersion))
        utilityVersion = QString::fromLatin1(defaultUtilityVersion);
}

void MainWindow::on_actionVersion_triggered()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellLinkBusy();
    if (!ensureDeviceOn(deviceOn))
        return;
    readVersionFile();
    // The identity is shown as far as it came: a failed read is no reason to stop here.
    device->getIdentity(deviceIdentity);
    deviceIdentity = identityWithoutPrefix(deviceIdentity);

    QString fpgaReply;
    if (!device->query(qryFpga, fpgaReply, fpgaReplyLength))
        fatalDeviceError(exchangeErrorText(device));
    showInformationBox(this,
                       versionBoxText(utilityVersion, setupVersion, deviceIdentity, fpgaReply));
}
