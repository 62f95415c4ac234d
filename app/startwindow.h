#pragma once
// The first window: a picture, the connection buttons, and the connection itself.
//
// Each connection attempt builds a fresh main window and a fresh transport, opens the link,
// reads the identity and hands over to the main window, which then initialises the
// instrument. A silent instrument is offered a wake-up burst. Outside debug mode only
// "Connect" (USB) and "Exit" are shown; debug mode offers USB, RS232 and the COM-port list.

#include <QMainWindow>
#include <QMessageBox>
#include <QString>

namespace Ui
{
class StartWindow;
}

class StartWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit StartWindow(QWidget *parent = nullptr);
    ~StartWindow() override;

    // linkType 0: USB, 1: the serial port COM<portNumber>. True when the link is open and
    // the instrument has told its identity.
    bool connectDevice(int linkType, unsigned int portNumber);
    // The start window's own question, Yes and No, the Yes button worded by the language row.
    int askYesNo(QMessageBox::Icon icon, const QString &text);

signals:
    void connectionChoosen(ulong linkType, ulong portNumber);

private slots:
    void on_cmdExit_clicked();
    void on_pbRS232_clicked();
    void on_pbUSB_clicked();
    void on_pbGo_clicked();
    void on_timer_timeout();

private:
    // The silent-instrument path: after Yes, up to four wake-up bursts.
    void wakeUpAndHandOver(ulong linkType, ulong portNumber);
    // Connects the new main window, lets it take over the link and initialise the instrument.
    void handOver(ulong linkType, ulong portNumber);
    // The buttons that start an attempt, and Exit, are out of use while an attempt runs.
    void setAttemptControlsEnabled(bool enabled);

    Ui::StartWindow *ui;
};

// The COM number of an entry of the port list ("/dev/ttyS0: COM1" gives 1): the text from
// five characters after the first ": COM", or from the fifth character when there is none,
// read as a decimal number; anything else, an empty entry included, gives 0.
unsigned int comPortNumberOfItem(const QString &itemText);
