// Bringing the main panel into line with the instrument: after the connection and after
// every switch-on. The front end is read one query at a time; a step that gets no answer
// ends the program, because a panel that shows settings the instrument doesn't have would
// send the wrong commands from then on.

#include "mainwindow.h"

#include "buttonstyle.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "processexit.h"
#include "sharedstate.h"
#include "ui_mainwindow.h"

#include <QTimer>

namespace {

constexpr int batteryIntervalMs = 30000;
// The first front-end query is the only one given more than one chance.
constexpr int preselectorAttempts = 4;

// The first of the markers found in the reply, by its index; -1 when none is there. The
// order of the markers matters: "10" must be looked for before the "0" inside it.
int firstMarkerFound(const QString &reply, const QStringList &markers)
{
    for (int i = 0; i < markers.size(); ++i) {
        if (reply.contains(markers.at(i), Qt::CaseSensitive))
            return i;
    }
    return -1;
}

[[noreturn]] void abandonInitialisation(QWidget *window, const QString &stepText)
{
    // Stops the battery timer (and a meter's readings) before the boxes wait.
    LinkConversation::abandon();
    LinkConversation::Yield yield;
    if (debugMode)
        QMessageBox::warning(window, "QX7710Utility", stepText, QMessageBox::Ok);
    QMessageBox::warning(window, "QX7710Utility",
                         QCoreApplication::translate("MainWindow",
                                                     "The QX7710 do not respond,\n please check "
                                                     "your device.\nThe QX7710 Utility will be "
                                                     "closed."),
                         QMessageBox::Ok);
    endProcess(exitDeviceLost);
}

} // namespace

void MainWindow::initDevice()
{
    // A battery tick or a click in its event processing finds the link busy.
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);

    if (!batteryTimer) {
        batteryTimer = new QTimer(this);
        // The tick runs batteryCheck unless another conversation holds the link.
        connect(batteryTimer, SIGNAL(timeout()), this, SLOT(batteryTick()));
        LinkConversation::registerPoll(batteryTimer);
    }
    batteryTimer->setInterval(batteryIntervalMs);
    batteryTimer->start();
    batteryCheck();
    LinkConversation::processEvents();

    QString reply;
    auto ask = [&](const QString &query, int expectedLength, int attempts, const char *failure) {
        for (int attempt = 0; attempt < attempts; ++attempt) {
            if (device->query(query, reply, expectedLength))
                return;
        }
        abandonInitialisation(this, tr(failure));
    };

    ask(qryIps, 5, preselectorAttempts, QT_TR_NOOP("Init Q_PRESEL query error."));
    // Band 5 first: the reply may carry other digits besides the band.
    const int found = firstMarkerFound(reply, {"5", "4", "3", "2", "1", "0"});
    if (found >= 0) {
        QRadioButton *const bands[] = {ui->rbPres_5, ui->rbPres_4, ui->rbPres_3,
                                       ui->rbPres_2, ui->rbPres_1, ui->rbPres_0};
        bands[found]->setChecked(true);
        preselectorBand = 5 - found;
    }
    LinkConversation::processEvents();

    ask(qryIat, 6, 1, QT_TR_NOOP("Init Q_ATTXX query error."));
    const int step = firstMarkerFound(reply, {"30", "20", "10", "0"});
    if (step >= 0) {
        QRadioButton *const steps[] = {ui->rbAtt_3, ui->rbAtt_2, ui->rbAtt_1, ui->rbAtt_0};
        steps[step]->setChecked(true);
        attenuationDb = 30 - 10 * step;
    }
    LinkConversation::processEvents();

    // Only the looks follow the mode; both buttons keep their own texts.
    ask(qryMod, 7, 1, QT_TR_NOOP("Init Q_MODE query error."));
    const bool hiz = reply.contains("H", Qt::CaseSensitive);
    hizMode = setButtonState(ui->pbHiZ, hiz, ui->pbHiZ->text(), ui->pbHiZ->text());
    setButtonState(ui->pbAntenna, !hiz, ui->pbAntenna->text(), ui->pbAntenna->text());

    // Any answer without "Off" means on, "OFF" included.
    ask(qryIpa, 7, 1, QT_TR_NOOP("Init Q_PREAMPL query error."));
    preampOn = setButtonState(ui->pbPA, !reply.contains(wordOff, Qt::CaseSensitive), preampOnText(),
                              switchOffText);
    LinkConversation::processEvents();

    ask(qryIhp, 7, 1, QT_TR_NOOP("Init Q_HPF query error."));
    hpfOn = setButtonState(ui->pbHPF, !reply.contains(wordOff, Qt::CaseSensitive), hpfOnText,
                           hpfOffText);
    LinkConversation::processEvents();

    ask(qryIro, 7, 1, QT_TR_NOOP("Init Q_RF query error."));
    rfOutputOn = setButtonState(ui->pbOutput, !reply.contains(wordOff, Qt::CaseSensitive),
                                switchOnText, switchOffText);
    LinkConversation::processEvents();

    // The panel expects the instrument's capacitance meter off; a meter that stays on is no
    // reason to give up the connection, so the answer is not checked.
    ask(qryIcm, 7, 1, QT_TR_NOOP("Init Q_CAP_MET query error."));
    capMeterOn = reply.contains("On", Qt::CaseSensitive);
    if (capMeterOn)
        device->sendCommand(cmdSicmOff);
    // Every window follows what the replies have shown, and the mode's restrictions apply.
    FrontEnd::notify();

    if (!device->getSerialNumber(deviceSerialNumber))
        abandonInitialisation(this, tr("Init S/N query error."));

    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
    if (debugMode)
        QTimer::singleShot(100, this, &MainWindow::batteryTick);
    loadPowerIcons();
    // The switch-off action, the battery monitor and an open tool window follow.
    FrontEnd::setDeviceOn(true);
}
