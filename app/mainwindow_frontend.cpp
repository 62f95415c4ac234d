// The front-end controls of the main panel: attenuator, preselector, the three on/off
// buttons and the input mode, with the restrictions of the high-impedance receiver.
//
// Every click makes sure the instrument is on, sends one command and only then shows the
// result; a command the instrument refuses ends the program (fatalDeviceError), so the
// panel never goes on with a picture of the front end that the instrument doesn't share.

#include "mainwindow.h"

#include "buttonstyle.h"
#include "commands.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "ui_mainwindow.h"

#include <QAbstractButton>
#include <QThread>

namespace {

constexpr int statusTimeoutMs = 2000;
// The pause before the band just set is read back.
constexpr unsigned long preselectorSettleMs = 500;

const char *const attenuatorStatus[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Attenuator 0dB "),
    QT_TRANSLATE_NOOP("MainWindow", "Attenuator 10dB "),
    QT_TRANSLATE_NOOP("MainWindow", "Attenuator 20dB "),
    QT_TRANSLATE_NOOP("MainWindow", "Attenuator 30dB "),
};

// Band 2 has no text: its button shows what the instrument reports instead.
const char *const preselectorStatus[] = {
    QT_TRANSLATE_NOOP("MainWindow", "Preselector OFF"),
    QT_TRANSLATE_NOOP("MainWindow", "Preselector 0.009 - 5.67 MHz ON"),
    nullptr,
    QT_TRANSLATE_NOOP("MainWindow", "Preselector 11.19 - 16.71 MHz ON"),
    QT_TRANSLATE_NOOP("MainWindow", "Preselector 16.71 - 22.23 MHz ON"),
    QT_TRANSLATE_NOOP("MainWindow", "Preselector 22.23 - 30.00 MHz ON"),
};
constexpr int readBackBand = 2;

QRadioButton *attenuatorButton(Ui::MainWindow *ui, int db)
{
    QRadioButton *const buttons[] = {ui->rbAtt_0, ui->rbAtt_1, ui->rbAtt_2, ui->rbAtt_3};
    return buttons[qBound(0, db / 10, 3)];
}

QRadioButton *preselectorButton(Ui::MainWindow *ui, int band)
{
    QRadioButton *const buttons[] = {ui->rbPres_0, ui->rbPres_1, ui->rbPres_2,
                                     ui->rbPres_3, ui->rbPres_4, ui->rbPres_5};
    return buttons[qBound(0, band, 5)];
}

} // namespace

// --- attenuator and preselector ---------------------------------------------------------

void MainWindow::selectAttenuation(int db)
{
    // The click has already moved the selection. Where the instrument does not follow (it
    // stays off, or the switch-on's run has taken the step out of use) it goes back.
    if (!ensureDeviceOn(deviceOn) || !attenuatorButton(ui, db)->isEnabled()) {
        attenuatorButton(ui, attenuationDb)->setChecked(true);
        return;
    }
    // The switch-on's run may have moved the selection (a generator window restricting the
    // panel); what goes out now is this click's value, and the panel shows it.
    attenuatorButton(ui, db)->setChecked(true);
    QString status = tr(attenuatorStatus[qBound(0, db / 10, 3)]);
    attenuationDb = db;
    if (!device->sendCommand(valueCommand(cmdSiat, db)))
        fatalDeviceError(exchangeErrorText(device));
    if (hpfOn)
        status += tr("with HPF (150 kHz)");
    ui->statusBar->showMessage(status, statusTimeoutMs);
}

void MainWindow::selectPreselector(int band)
{
    if (!ensureDeviceOn(deviceOn) || !preselectorButton(ui, band)->isEnabled()) {
        preselectorButton(ui, preselectorBand)->setChecked(true);
        return;
    }
    preselectorButton(ui, band)->setChecked(true);
    QString status;
    if (band != readBackBand)
        status = tr(preselectorStatus[qBound(0, band, 5)]);
    preselectorBand = band;
    if (!device->sendCommand(valueCommand(cmdSips, band)))
        fatalDeviceError(exchangeErrorText(device));
    if (band == readBackBand) {
        QThread::msleep(preselectorSettleMs);
        if (!device->query(qryIps, status, 5))
            fatalDeviceError(exchangeErrorText(device));
    }
    ui->statusBar->showMessage(status, statusTimeoutMs);
}

void MainWindow::on_rbAtt_0_clicked()
{
    asConversation([this] { selectAttenuation(0); });
}

void MainWindow::on_rbAtt_1_clicked()
{
    asConversation([this] { selectAttenuation(10); });
}

void MainWindow::on_rbAtt_2_clicked()
{
    asConversation([this] { selectAttenuation(20); });
}

void MainWindow::on_rbAtt_3_clicked()
{
    asConversation([this] { selectAttenuation(30); });
}

void MainWindow::on_rbPres_0_clicked()
{
    asConversation([this] { selectPreselector(0); });
}

void MainWindow::on_rbPres_1_clicked()
{
    asConversation([this] { selectPreselector(1); });
}

void MainWindow::on_rbPres_2_clicked()
{
    asConversation([this] { selectPreselector(2); });
}

void MainWindow::on_rbPres_3_clicked()
{
    asConversation([this] { selectPreselector(3); });
}

void MainWindow::on_rbPres_4_clicked()
{
    asConversation([this] { selectPreselector(4); });
}

void MainWindow::on_rbPres_5_clicked()
{
    asConversation([this] { selectPreselector(5); });
}

// --- on/off buttons ---------------------------------------------------------------------

// The state, not the button's text, says what the instrument has: it chooses the command,
// and the look follows the command that was carried out.
void MainWindow::switchFrontEnd(QPushButton *button, bool &state, const char *statusText,
                                const QString &onCommand, const QString &offCommand,
                                const QString &onText, const QString &offText)
{
    if (!ensureDeviceOn(deviceOn) || !button->isEnabled())
        return;
    QString status = tr(statusText);
    const bool switchOn = !state;
    if (!device->sendCommand(switchOn ? onCommand : offCommand))
        fatalDeviceError(exchangeErrorText(device));
    state = setButtonState(button, switchOn, onText, offText);
    status += switchOn ? tr("enabled") : tr("disabled");
    ui->statusBar->showMessage(status, statusTimeoutMs);
}

void MainWindow::on_pbPA_clicked()
{
    asConversation([this] { switchPreamp(); });
}

void MainWindow::on_pbHPF_clicked()
{
    asConversation([this] { switchHpf(); });
}

void MainWindow::on_pbOutput_clicked()
{
    asConversation([this] { switchOutput(); });
}

void MainWindow::switchPreamp()
{
    switchFrontEnd(ui->pbPA, preampOn, QT_TR_NOOP("Preamplifer "), cmdSipaOn, cmdSipaOff,
                   preampOnText(), switchOffText);
}

void MainWindow::switchHpf()
{
    switchFrontEnd(ui->pbHPF, hpfOn, QT_TR_NOOP("High pass filter (150 kHz) "), cmdSihpOn,
                   cmdSihpOff, hpfOnText, hpfOffText);
}

void MainWindow::switchOutput()
{
    switchFrontEnd(ui->pbOutput, rfOutputOn, QT_TR_NOOP("RF output "), cmdSiroOn, cmdSiroOff,
                   switchOnText, switchOffText);
}

void MainWindow::restoreOnOffButtons()
{
    setButtonState(ui->pbPA, preampOn, preampOnText(), switchOffText);
    setButtonState(ui->pbHPF, hpfOn, hpfOnText, hpfOffText);
    setButtonState(ui->pbOutput, rfOutputOn, switchOnText, switchOffText);
}

// --- input mode -------------------------------------------------------------------------

void MainWindow::on_pbAntenna_clicked()
{
    asConversation([this] {
        if (!ensureDeviceOn(deviceOn))
            return;
        selectAntennaInput();
    });
}

void MainWindow::selectAntennaInput()
{
    QString status = tr("Mode Antenna ");
    if (!hizMode) {
        ui->statusBar->showMessage(status, statusTimeoutMs);
        return;
    }
    if (!device->sendCommand(cmdSmoda))
        fatalDeviceError(exchangeErrorText(device));
    showFrontEnd();
    LinkConversation::processEvents();
    status += tr("enabled");
    ui->statusBar->showMessage(status, statusTimeoutMs);
}

void MainWindow::on_pbHiZ_clicked()
{
    asConversation([this] {
        if (!ensureDeviceOn(deviceOn))
            return;
        selectHiZInput();
    });
}

void MainWindow::selectHiZInput()
{
    QString status = tr("Mode HiZ Receiver ");
    if (hizMode) {
        ui->statusBar->showMessage(status, statusTimeoutMs);
        return;
    }
    if (!device->sendCommand(cmdSmodh))
        fatalDeviceError(exchangeErrorText(device));
    // The high-impedance receiver works with at most 10 dB, without preselector, filter and
    // preamplifier, and with the analog output on: the reset presses what it must before
    // the mode's restrictions take those controls out of use.
    resetForRestrictedMode();
    hizRestricted = true;
    showFrontEnd();
    LinkConversation::processEvents();
    if (attenuationDb > 10)
        selectAttenuation(10);

    // Replaces the messages of the clicks above.
    status += tr("enabled");
    ui->statusBar->showMessage(status, statusTimeoutMs);
}

void MainWindow::on_main20_30AttEnabled(bool enabled)
{
    // Signalled by a generator window's run.
    if (!enabled) {
        LinkConversation talk(device, LinkConversation::Join);
        if (talk.owns())
            resetForRestrictedMode();
    }
    restrictions.generatorLimitsAttenuation = !enabled;
    updateRestrictions();
    LinkConversation::processEvents();
}

// Clicked as the operator would, so that each step sends its command and shows its text;
// 10 dB and preselector off are sent even when already in force.
void MainWindow::resetForRestrictedMode()
{
    clickWithin(ui->rbAtt_1, [this] { selectAttenuation(10); });
    clickWithin(ui->rbPres_0, [this] { selectPreselector(0); });
    if (hpfOn)
        clickWithin(ui->pbHPF, [this] { switchHpf(); });
    if (preampOn)
        clickWithin(ui->pbPA, [this] { switchPreamp(); });
    if (!rfOutputOn)
        clickWithin(ui->pbOutput, [this] { switchOutput(); });
}

void MainWindow::clickWithin(QAbstractButton *button, const std::function<void()> &action)
{
    if (!button->isEnabled())
        return;
    if (button->isCheckable())
        button->setChecked(true);
    action();
}

// --- one conversation at a time ---------------------------------------------------------

bool MainWindow::asConversation(const std::function<void()> &action)
{
    return LinkConversation::run(action, [this] { refuseAction(); });
}

void MainWindow::refuseAction()
{
    tellLinkBusy();
    // The run may still change what the refused click moved (a wake-up followed by its own
    // setting): the selections follow the panel state as the run leaves it.
    LinkConversation::whenFree(&afterRun, [this] { restoreSelections(); });
}

void MainWindow::restoreSelections()
{
    attenuatorButton(ui, attenuationDb)->setChecked(true);
    preselectorButton(ui, preselectorBand)->setChecked(true);
    ui->actionFO_link_to_6285R->setChecked(foLinkOn);
}

void MainWindow::on_hpfEnabled(bool enabled)
{
    restrictions.generatorLimitsHpf = !enabled;
    updateRestrictions();
    LinkConversation::processEvents();
}

void MainWindow::showFrontEnd()
{
    attenuatorButton(ui, attenuationDb)->setChecked(true);
    preselectorButton(ui, preselectorBand)->setChecked(true);
    restoreOnOffButtons();
    // The mode buttons keep their texts; only the looks change.
    setButtonState(ui->pbHiZ, hizMode, ui->pbHiZ->text(), ui->pbHiZ->text());
    setButtonState(ui->pbAntenna, !hizMode, ui->pbAntenna->text(), ui->pbAntenna->text());
    updateRestrictions();
}

void MainWindow::updateRestrictions()
{
    // Only the mode chosen here restricts the panel; whatever takes the instrument back to
    // the antenna input lifts it.
    hizRestricted = hizRestricted && hizMode;
    restrictions.hizMode = hizRestricted;
    const PanelControls enabled = panelControls(restrictions);
    ui->rbAtt_2->setEnabled(enabled.highAttenuation);
    ui->rbAtt_3->setEnabled(enabled.highAttenuation);
    ui->pbHPF->setEnabled(enabled.hpfButton);
    ui->gbHPF->setEnabled(enabled.hpfGroup);
    ui->gbOutput->setEnabled(enabled.outputGroup);
    for (QWidget *group : {ui->gbAtt, ui->gbPreselect, ui->gbPA})
        group->setEnabled(enabled.meterGroups);
    ui->centralWidget->setEnabled(enabled.panel);
    ui->actionTracking_generator->setEnabled(enabled.generatorAction);
    ui->actionCap_meter->setEnabled(enabled.capMeterAction);
    ui->actionCalibratore->setEnabled(enabled.calibrationAction);
}
