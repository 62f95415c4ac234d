#pragma once
// The main panel: front end, battery, power, information boxes and the tool windows.
// Its behaviour is split over several source files by concern:
//   mainwindow.cpp          construction, language switching
//   mainwindow_guard.cpp    askYesNo, ensureDeviceOn, fatalDeviceError
//   mainwindow_init.cpp     initDevice
//   mainwindow_frontend.cpp the front-end controls and their interlocks
//   mainwindow_power.cpp    battery monitor, switch-off/on, fibre-optic link
//   mainwindow_info.cpp     serial number, temperature, diagnostic and version boxes
//   mainwindow_tools.cpp    opening and closing the tool windows
//   mainwindow_shutdown.cpp setConnection, closeEvent, "&Exit"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTranslator>

#include "panelstate.h"

#include <functional>

class IQx7710Devices;
class QAbstractButton;
class QAction;
class QActionGroup;
class QPushButton;
class QTimer;
class TGDialog;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The guard around the transport (LinkConversation::guard), set by the start window: it
    // answers only the conversation that is talking. Not owned: the transport lives until
    // the process ends.
    IQx7710Devices *device = nullptr;

    // Part of the run that calls it (the connection, the switch-on), else a conversation of
    // its own.
    void initDevice();

signals:
    void forceCapMeterCloseing();

public slots:
    void slotLanguageChanged(QAction *action);
    void setConnection(unsigned long linkType, unsigned long portNumber);
    // Part of the run that calls it, else a conversation of its own.
    void batteryCheck();
    void on_pbPA_clicked();
    void on_pbHPF_clicked();
    void on_pbOutput_clicked();
    void on_action_Exit_triggered();
    void on_rbAtt_0_clicked();
    void on_rbAtt_1_clicked();
    void on_rbAtt_2_clicked();
    void on_rbAtt_3_clicked();
    void on_rbPres_0_clicked();
    void on_rbPres_1_clicked();
    void on_rbPres_2_clicked();
    void on_rbPres_3_clicked();
    void on_rbPres_4_clicked();
    void on_rbPres_5_clicked();
    void on_actionSerial_Number_triggered();
    void on_actionTracking_generator_triggered();
    void on_actionCap_meter_triggered();
    void on_actionVersion_triggered();
    void on_main20_30AttEnabled(bool enabled);
    void on_setRfOutEnabled(bool enabled);
    void on_capMeterClose();
    void on_TGClose();
    void on_actionCalibratore_triggered();
    void on_autoCalClose();
    void on_actionSwitch_off_triggered();
    void on_actionBattery_voltge_triggered();
    void on_actionDiagnostic_triggered();
    void on_actionTemperature_triggered();
    void on_hpfEnabled(bool enabled);
    void on_setBatteryCheckEnabled(bool enabled);
    void on_window_title_change(QString title);
    void on_pbAntenna_clicked();
    void on_pbHiZ_clicked();
    void on_actionFO_link_to_6285R_triggered();

private slots:
    // The battery timer's tick: skipped while another conversation holds the link.
    void batteryTick();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Runs an operator's action as a conversation of its own. When the link is busy the
    // action is refused: nothing is sent, and the selections the click has already moved go
    // back to the panel state. False when refused.
    bool asConversation(const std::function<void()> &action);
    // A refused action: the operator is told, and once the run that holds the link has ended
    // the selections show what it left the instrument with.
    void refuseAction();
    void restoreSelections();
    void tellLinkBusy();
    QMessageBox::StandardButton askYesNo(QMessageBox::Icon icon, const QString &text);
    // The routines of a run, called within its conversation.
    bool ensureDeviceOn(bool on);
    [[noreturn]] void fatalDeviceError(const QString &errorText);
    void setDevicePower(bool on);
    void readVersionFile();
    void resetForRestrictedMode();
    // The parameters file and the application settings, as every ending that is not a
    // failure leaves them.
    void saveSettingsFiles();
    void sendStopCommand();
    void sendAntennaModeCommand();
    void sendAntennaModeIfOn(bool stopFirst = false);
    // Shows the front end as the picture has it, with the restrictions now in force.
    void showFrontEnd();
    // The switch-off action and the battery monitor as the instrument's power has them.
    void showDevicePower();
    // Every control's enabled state, from every restriction in force (panelControls).
    void updateRestrictions();
    void createLanguageMenu(const QString &languageCode);
    void loadLanguage(const QString &languageCode);
    void switchTranslator(QTranslator &translator, const QString &fileName);

    // The common attenuator and preselector handler bodies.
    void selectAttenuation(int db);
    void selectPreselector(int band);
    // The common body of the three on/off buttons: the state chooses the command.
    void switchFrontEnd(QPushButton *button, bool &state, const char *statusText,
                        const QString &onCommand, const QString &offCommand, const QString &onText,
                        const QString &offText);
    void openGenerator();
    void openCapMeter();
    void openCalibration();
    void selectAntennaInput();
    void selectHiZInput();
    void switchPreamp();
    void switchHpf();
    void switchOutput();
    // What a programmatic click of the button does, for a run that already holds the link:
    // nothing when the button is disabled, else the selection and the action.
    static void clickWithin(QAbstractButton *button, const std::function<void()> &action);
    // Gives pbPA, pbHPF and pbOutput the text and look of the panel state.
    void restoreOnOffButtons();

    Ui::MainWindow *ui;
    QString utilityVersion;
    QString setupVersion;
    QTranslator appTranslator;
    QString currentLanguage;
    QString languagePath;
    QTimer *batteryTimer = nullptr;
    // The action keeps the form's look until the instrument's power is first known.
    bool powerShown = false;
    // The last generator window opened: the program's end switches its generator off.
    QPointer<TGDialog> generatorWindow;
    // What restricts the panel now; the open tool windows report through their signals.
    PanelRestrictions restrictions;
    // The high-impedance mode chosen on this panel, with its restrictions (a mode the
    // initialisation finds in force changes no control's enabled state).
    bool hizRestricted = false;
    // What waits for the end of the run that refused an action (the window itself may be
    // waiting to close).
    QObject afterRun;
};
