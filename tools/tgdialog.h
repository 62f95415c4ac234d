#pragma once
// The operator's panel for the instrument's internal tracking generator: on/off, frequency
// (entered in MHz, sent in Hz), output level (entered in dBuV) and the generator's load
// ("50 Ohm" drives the output, "Adapter" is the calibration path).
//
// The main window builds a new window at each opening, connects the four signals, calls
// readGeneratorState() within its own conversation and shows the window modeless unless
// it already closed itself.
// A closed window is only hidden, never deleted by itself: the signals it emits run the main
// window's handlers, which let events run, and a close arriving there must not free the
// window under the code that emitted them.

#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <QtGlobal>

#include <functional>

class IQx7710Devices;
class QCloseEvent;
class QLineEdit;

namespace Ui
{
class TGDialog;
}

// A number typed by the operator or sent by the instrument, read in the C locale. Text that
// is not a number reads as 0, and so do "nan" and "inf": a non-finite value would otherwise
// slip past the level's range check and go on the wire as text the instrument can't parse.
float readGeneratorNumber(const QString &text);

// The generator state named in an "#?ITG*" reply: 0 "Off", 1 "TGout", 2 "TGin", checked in
// that order, case-sensitively; `previous` when the reply names none of them.
quint8 generatorStateFromReply(const QString &reply, quint8 previous);

// The generator's working values, kept by the window's module: one copy for every window,
// outliving each window. The state word read by an earlier window stays in force when a
// later reply names none of the known words.
extern float tgFreq;   // Hz as read at opening, MHz as entered afterwards
extern float tgLevel;  // dBuV
extern quint8 tgState; // 0 off, 1 output ("TGout"), 2 calibration ("TGin")
extern qint16 tgMode;  // load last sent with "#SITG": 0 none, 1 "50 Ohm", 2 "Adapter"
extern bool tgClosing; // the window is closing itself after a failed exchange

class TGDialog : public QDialog
{
    Q_OBJECT

public:
    TGDialog(IQx7710Devices *device, QWidget *parent = nullptr);
    ~TGDialog() override;

    // Reads frequency, level and state from the instrument and shows them. On a failed read
    // the window closes itself (tgClosing is then set) before it was ever shown. Part of the
    // run that opens the window, or a conversation of its own.
    void readGeneratorState();

    static QMessageBox::StandardButton askYesNo(QMessageBox::Icon icon, const QString &text);

signals:
    void setAttEnabled(bool enabled);
    void setHpfEnabled(bool enabled);
    void setRfOutEnabled(bool enabled);
    void TGClose();

public slots:
    void on_pbTG_clicked();
    void on_pbClose_clicked();
    void on_rbTG_0_clicked();
    void on_rbTG_1_clicked();
    void on_leTGFreq_returnPressed();
    void on_leTGAtt_returnPressed();
    // The main window is ending the program while this window is open: the generator goes
    // off without a question. Does nothing once the window has closed.
    void on_externalClosing();
    // The program has switched the instrument on again: the window shows what the generator
    // does now, not what it did before.
    void followInstrumentPower(bool on);

public:
    // Escape must not just hide the dialog: that would skip the close handler, leave the
    // generator running and the main window's tool actions disabled for good.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void showGeneratorFrequency(float hz);
    void showGeneratorLevel(float level);
    void showGeneratorState(quint8 state);

    // Writes the command to the debug stream, then sends it.
    bool send(const QString &command);
    void showStatus(const QString &message);
    // Critical box, status text in debug mode, then the window closes without question.
    void reportFailure(const QString &errorText,
                       QMessageBox::StandardButton button = QMessageBox::Ok);
    void selectLoad(qint16 mode);
    void switchGeneratorByButton(bool on);
    void sendFrequency();
    void sendLevel();
    // Each operator's action is a conversation of its own, after the switch-on question
    // when the program has switched the instrument off. Refused (nothing sent) while the link
    // is busy: the operator is told, and once the run holding the link has ended the window
    // shows the instrument's values again. False when refused.
    bool asConversation(const std::function<void()> &action);
    // The fields and the load as the instrument last had them: whatever a refused or
    // declined action changed on screen goes back.
    void showCommittedState();
    // The load radio buttons as last shown, for a refused click to go back to.
    void showLoadSelection();
    // The two fields as the instrument last had them.
    void showCommittedFields();
    // Return in a field: its value goes out with sendField.
    void enterField(QLineEdit *field, void (TGDialog::*sendField)());

    // "#STGS Off*", then no load once the generator is known to be off.
    void switchGeneratorOff();
    // Another window's run has switched or loaded the generator: once it has ended the
    // window reads the generator again, as after a switch-on.
    void followFrontEnd();

    Ui::TGDialog *ui;
    // The guard around the main window's transport (LinkConversation::guard): it answers
    // only the conversation that is talking. Not owned.
    IQx7710Devices *device;
    bool closed = false;
    // The program has switched the instrument off, and the generator with it.
    bool instrumentAsleep = false;
    quint8 loadShown = 0; // 0 none (the hidden button), 1 "50 Ohm", 2 "Adapter"
    // The generator's switch and load as this window last saw the front-end picture, and
    // whether the command being carried out is the window's own.
    bool generatorSeenOn = false;
    int generatorLoadSeen = 0;
    bool sending = false;
    // What waits for the end of the run that changed the generator behind the window.
    QObject afterForeignRun;
    QString frequencyShown; // the fields' texts of the instrument's values
    QString levelShown;
    // What waits for the end of the run that refused an action (the window itself may be
    // waiting to close).
    QObject afterRun;
};
