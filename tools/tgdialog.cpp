#include "tgdialog.h"

#include "ui_tgdialog.h"

#include "buttonstyle.h"
#include "commands.h"
#include "frontend.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "operatorguard.h"
#include "sharedstate.h"
#include "textfit.h"
#include "wirelog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QtDebug>

#include <cmath>

float tgFreq = 0.0f;
float tgLevel = 0.0f;
quint8 tgState = 0;
qint16 tgMode = 1;
bool tgClosing = false;

namespace
{
// Boxes of this window carry the program's name untranslated, except the close question.
const char *const boxTitle = "QX7710Utility";

// The generator's output range in dBuV. The instrument takes the level as the step down from
// the top of the range: "#STGA 0*" is 95 dBuV, "#STGA 30*" is 65 dBuV.
constexpr float minLevel = 65.0f;
constexpr float maxLevel = 95.0f;

constexpr int freqReplyLength = 10;
constexpr int levelReplyLength = 10;
constexpr int stateReplyLength = 9;

enum GeneratorState : quint8 { StateOff = 0, StateOutput = 1, StateCalibration = 2 };
enum LoadMode : qint16 { LoadNone = 0, LoadOutput = 1, LoadAdapter = 2 };
} // namespace

float readGeneratorNumber(const QString &text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

quint8 generatorStateFromReply(const QString &reply, quint8 previous)
{
    // "Off" first: a reply that also carries "TGout" still means the generator is off.
    if (reply.contains("Off", Qt::CaseSensitive))
        return StateOff;
    if (reply.contains("TGout", Qt::CaseSensitive))
        return StateOutput;
    if (reply.contains("TGin", Qt::CaseSensitive))
        return StateCalibration;
    return previous;
}

TGDialog::TGDialog(IQx7710Devices *device, QWidget *parent)
    : QDialog(parent, Qt::WindowFlags()), ui(new Ui::TGDialog),
      device(LinkConversation::guard(device))
{
    ui->setupUi(this);
    tgClosing = false;
    // Selecting the hidden third button is how the window shows that no load is chosen.
    ui->rbTG_2->hide();
    fitTexts(this);
    fadeWhenDisabled(ui->pbTG);

    adjustSize();
    centreOnScreen(this);

    generatorSeenOn = generatorOn;
    generatorLoadSeen = generatorLoad;
    connect(FrontEnd::instance(), &FrontEnd::frontEndChanged, this, &TGDialog::followFrontEnd);
}

TGDialog::~TGDialog()
{
    delete ui;
}

QMessageBox::StandardButton TGDialog::askYesNo(QMessageBox::Icon icon, const QString &text)
{
    // Qualified: in this static function lupdate finds no class to take the context from.
    QMessageBox box(icon, TGDialog::tr("QX7710Utility"), text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(TGDialog::tr("&Yes"));
    LinkConversation::Yield yield;
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

bool TGDialog::send(const QString &command)
{
    qCDebug(lcWire, "%s", command.toLocal8Bit().constData());
    const QScopedValueRollback<bool> own(sending, true);
    return device->sendCommand(command);
}

void TGDialog::showStatus(const QString &message)
{
    if (debugMode) {
        ui->lbStatus->setText(message);
        fitText(ui->lbStatus);
    }
}

void TGDialog::reportFailure(const QString &errorText, QMessageBox::StandardButton button)
{
    {
        LinkConversation::Yield yield;
        QMessageBox::critical(this, boxTitle, errorText, button);
    }
    showStatus(errorText);
    tgClosing = true;
    close();
}

void TGDialog::readGeneratorState()
{
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    QString reply;
    bool ok = device->query(qryTgf, reply, freqReplyLength);
    if (ok) {
        tgFreq = readGeneratorNumber(trimReply(reply));
        reply.clear();
        ok = device->query(qryTga, reply, levelReplyLength);
    }
    if (ok) {
        // The instrument reports the output level in dBuV, the unit of the level field.
        tgLevel = readGeneratorNumber(trimReply(reply));
        reply.clear();
        ok = device->query(qryItg, reply, stateReplyLength);
    }
    if (!ok) {
        reportFailure(exchangeErrorText(device), QMessageBox::Yes);
        return;
    }
    tgState = generatorStateFromReply(reply, tgState);

    showGeneratorFrequency(tgFreq);
    showGeneratorLevel(tgLevel);
    showGeneratorState(tgState);
    ui->leTGFreq->setFocus();

    // The main window's handlers let events run: whatever they do, this window must still
    // be there before it is touched again.
    const QPointer<TGDialog> self(this);
    if (tgState == StateOutput) {
        // The generator drives the output: the main panel must not attenuate it further.
        emit setAttEnabled(false);
        if (self)
            emit setHpfEnabled(false);
        if (self)
            emit setRfOutEnabled(true);
        return;
    }
    emit setAttEnabled(true);
    if (self)
        emit setHpfEnabled(true);
    if (self && tgState == StateCalibration) {
        emit setRfOutEnabled(true);
        if (!self)
            return;
        // The calibration path always runs at the top of the range.
        ui->leTGAtt->setText(QString::number(maxLevel, 'f', 1));
        sendLevel();
    }
}

void TGDialog::showGeneratorFrequency(float hz)
{
    frequencyShown = QString::number(double(hz) / 1e6, 'f', 6);
    ui->leTGFreq->setText(frequencyShown);
}

void TGDialog::showGeneratorLevel(float level)
{
    levelShown = QString::number(double(level), 'f', 1);
    ui->leTGAtt->setText(levelShown);
}

void TGDialog::showCommittedFields()
{
    ui->leTGFreq->setText(frequencyShown);
    ui->leTGAtt->setText(levelShown);
}

void TGDialog::showGeneratorState(quint8 state)
{
    LinkConversation::processEvents();
    // Switched on without a load, the generator drives nothing and the instrument reports it
    // "Off" as if it were switched off; only the program knows that it left it on. Shown OFF,
    // the load chosen next would put the generator on the output under a button reading OFF.
    const bool onWithoutLoad = state == StateOff && generatorOn && generatorLoad == LoadNone;
    setButtonState(ui->pbTG, state != StateOff || onWithoutLoad, "ON", "OFF");
    if (state <= StateCalibration) {
        loadShown = state;
        showLoadSelection();
    }
    // Only the calibration load fixes the level; an earlier read may have left it fixed.
    ui->leTGAtt->setEnabled(loadShown != LoadAdapter);
}

void TGDialog::showLoadSelection()
{
    switch (loadShown) {
    case LoadNone:
        ui->rbTG_2->setChecked(true);
        break;
    case LoadOutput:
        ui->rbTG_0->setChecked(true);
        break;
    case LoadAdapter:
        ui->rbTG_1->setChecked(true);
        break;
    default:
        break;
    }
}

bool TGDialog::asConversation(const std::function<void()> &action)
{
    return LinkConversation::run(
        [&]() {
            if (instrumentOnForOperator())
                action();
            else
                showCommittedState();
        },
        [this] {
            tellOperatorLinkBusy();
            // Every refusal waits on the same object, and only the latest wait is kept: the
            // one restore puts back all that any refused action may have changed.
            LinkConversation::whenFree(&afterRun, [this] { showCommittedState(); });
        });
}

void TGDialog::showCommittedState()
{
    showCommittedFields();
    showLoadSelection();
}

void TGDialog::on_pbTG_clicked()
{
    // What the operator pressed, even where a switch-on first shows the generator's state
    // anew. The button changes its look only once the command has gone out.
    const bool wantOn = ui->pbTG->text() != "ON";
    asConversation([=]() { switchGeneratorByButton(wantOn); });
}

void TGDialog::switchGeneratorByButton(bool on)
{
    QString message = tr("Generator ");
    setButtonState(ui->pbTG, on, "ON", "OFF");
    if (on) {
        if (!send(valueCommand(cmdStgs, wordOnUpper))) {
            setButtonState(ui->pbTG, false, "ON", "OFF");
            reportFailure(exchangeErrorText(device));
            return;
        }
        tgMode = ui->rbTG_0->isChecked()   ? LoadOutput
                 : ui->rbTG_1->isChecked() ? LoadAdapter
                                           : LoadNone;
        if (send(valueCommand(cmdSitg, int(tgMode)))) {
            if (tgMode == LoadOutput)
                message += tr("Output ");
            else if (tgMode == LoadAdapter)
                message += tr("Calibration ");
            else
                message += tr("OFF ");
            message += tr("enabled");
        } else {
            // Not worth closing the window over: the operator can simply try again. The
            // switch-on stands at the instrument, though, and is undone so that the button's
            // OFF is true; a refusal of that as well leaves the button at ON.
            message = exchangeErrorText(device);
            const bool off = send(valueCommand(cmdStgs, wordOffUpper));
            setButtonState(ui->pbTG, !off, "ON", "OFF");
        }
        showStatus(message);
        return;
    }

    if (!send(valueCommand(cmdStgs, wordOffUpper))) {
        reportFailure(exchangeErrorText(device));
        return;
    }
    tgMode = LoadNone;
    if (!send(valueCommand(cmdSitg, int(LoadNone)))) {
        reportFailure(exchangeErrorText(device));
        return;
    }
    message += tr("disabled");
    showStatus(message);
}

void TGDialog::on_pbClose_clicked()
{
    close();
}

void TGDialog::reject()
{
    close();
}

void TGDialog::on_rbTG_0_clicked()
{
    asConversation([this] { selectLoad(LoadOutput); });
}

void TGDialog::on_rbTG_1_clicked()
{
    asConversation([this] { selectLoad(LoadAdapter); });
}

void TGDialog::selectLoad(qint16 mode)
{
    QString message = tr("Generator ");
    tgMode = mode;
    if (!send(valueCommand(cmdSitg, int(mode)))) {
        const QString errorText = exchangeErrorText(device);
        toggleButtonState(ui->pbTG, "ON", "OFF");
        reportFailure(errorText);
        return;
    }
    loadShown = quint8(mode);
    // The operator's choice, also where a switch-on just before has shown the old one.
    showLoadSelection();

    // The main window's handlers let events run: whatever they do, this window must still
    // be there before it is touched again.
    const QPointer<TGDialog> self(this);
    const bool output = mode == LoadOutput;
    message += output ? tr("OUTPUT enabled") : tr("Calibration enabled");
    emit setAttEnabled(!output);
    if (self)
        emit setHpfEnabled(!output);
    if (self)
        emit setRfOutEnabled(true);
    if (!self)
        return;
    ui->leTGAtt->setEnabled(output);
    if (!output) {
        ui->leTGAtt->setText("95.0");
        sendLevel();
        if (tgClosing)
            return;
    }
    showStatus(message);
    ui->leTGFreq->setFocus();
}

void TGDialog::enterField(QLineEdit *field, void (TGDialog::*sendField)())
{
    // What the operator typed, even where a switch-on first shows the instrument's values.
    const QString typed = field->text();
    asConversation([=]() {
        // A switch-on's re-read may have taken the field out of use (the calibration load
        // fixes the level): then the instrument's value stays.
        if (!field->isEnabled()) {
            showCommittedFields();
            return;
        }
        if (field->text() != typed)
            field->setText(typed);
        (this->*sendField)();
    });
}

void TGDialog::on_leTGFreq_returnPressed()
{
    enterField(ui->leTGFreq, &TGDialog::sendFrequency);
}

void TGDialog::sendFrequency()
{
    QString message = tr("Generator Frequency: ");
    const float mhz = readGeneratorNumber(ui->leTGFreq->text());
    if (!send(valueCommand(cmdStgf, double(mhz) * 1e6))) {
        reportFailure(exchangeErrorText(device));
        return;
    }
    tgFreq = mhz;
    message += ui->leTGFreq->text() + " MHz";
    frequencyShown = QString::number(double(mhz), 'f', 6);
    ui->leTGFreq->setText(frequencyShown);
    showStatus(message);
    ui->leTGAtt->setFocus();
}

void TGDialog::on_leTGAtt_returnPressed()
{
    enterField(ui->leTGAtt, &TGDialog::sendLevel);
}

void TGDialog::sendLevel()
{
    QString message = tr("Generator Level: ");
    const float level = readGeneratorNumber(ui->leTGAtt->text());
    if (level > maxLevel || level < minLevel) {
        LinkConversation::Yield yield;
        QMessageBox::warning(this, boxTitle,
                             tr("The generator level must be between ") +
                                 QString::number(double(minLevel), 'f', 1) + " dBuV to " +
                                 QString::number(double(maxLevel), 'f', 1) + " dBuV",
                             QMessageBox::Ok);
        return;
    }

    const float setting = maxLevel - level;
    const QString command = valueCommand(cmdStga, double(setting));
    if (!send(command)) {
        reportFailure(exchangeErrorText(device));
        return;
    }
    tgLevel = maxLevel - setting;
    qCDebug(lcWire, "%s", command.toLocal8Bit().constData());
    message += ui->leTGAtt->text() + " dB";
    showGeneratorLevel(tgLevel);
    showStatus(message);
}

void TGDialog::closeEvent(QCloseEvent *event)
{
    if (closed) {
        // Closed before (a failure's own close, and then the operator's that waited for the
        // run): the generator is off and the main window has been told once.
        event->accept();
        return;
    }
    // The operator's close is a conversation of its own (the question, the switch-off and
    // the main window's mode command); arriving in the middle of another it waits for its
    // end. The window's own close after a failure is part of the run that failed.
    LinkConversation talk(device, tgClosing ? LinkConversation::Join : LinkConversation::Begin);
    if (!talk.owns()) {
        event->ignore();
        LinkConversation::whenFree(this, [this] { close(); });
        return;
    }
    if (!tgClosing &&
        askYesNo(QMessageBox::Warning,
                 tr("Closing this window the generator will be switched off,\nare you "
                    "sure?")) == QMessageBox::No) {
        event->ignore();
        return;
    }
    // Also after a refused command: the instrument must not be left transmitting with no
    // window to switch it off.
    switchGeneratorOff();
    closed = true;
    const QPointer<TGDialog> self(this);
    emit setAttEnabled(true);
    if (self)
        emit setHpfEnabled(true);
    if (self)
        emit setRfOutEnabled(true);
    if (self)
        emit TGClose();
    event->accept();
}

void TGDialog::on_externalClosing()
{
    if (closed)
        return;
    // Part of the main window's closing run.
    LinkConversation talk(device, LinkConversation::Join);
    if (talk.owns())
        switchGeneratorOff();
}

void TGDialog::followInstrumentPower(bool on)
{
    instrumentAsleep = !on;
    if (!on || closed || tgClosing)
        return;
    // Part of the switch-on's run.
    LinkConversation talk(device, LinkConversation::Join);
    if (talk.owns())
        readGeneratorState();
}

void TGDialog::followFrontEnd()
{
    if (generatorOn == generatorSeenOn && generatorLoad == generatorLoadSeen)
        return;
    generatorSeenOn = generatorOn;
    generatorLoadSeen = generatorLoad;
    if (sending || closed || tgClosing)
        return;
    LinkConversation::whenFree(&afterForeignRun, [this] {
        if (!closed && !tgClosing && !instrumentAsleep && deviceOn)
            readGeneratorState();
    });
}

void TGDialog::switchGeneratorOff()
{
    // Unlike the button, the close path sends the mixed-case word, and chooses no load only
    // once the generator is known to be off. The program's switch-off has stopped the
    // generator already; a command to the sleeping instrument would only wait out its
    // time-out.
    if (instrumentAsleep)
        return;
    if (send(valueCommand(cmdStgs, wordOff))) {
        tgMode = LoadNone;
        send(valueCommand(cmdSitg, int(LoadNone)));
    }
}
