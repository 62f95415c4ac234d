#include "startwindow.h"

#include "appsettings.h"
#include "buttonstyle.h"
#include "commands.h"
#include "comports.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "mainwindow.h"
#include "sharedstate.h"
#include "sportqx7710.h"
#include "textfit.h"
#include "ui_startwindow.h"
#include "uilog.h"
#include "usbqx7710.h"
#include "wirelog.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

namespace
{
const char *const programTitle = "QX7710Utility";

enum MessageRow { RowConnect, RowExit, RowSwitchOnQuestion, RowConnectionFailed, RowYes };

// One start window lives for the whole run, so its texts and its latest attempt are kept
// with the module, as the main window's are kept with theirs.
QMap<QString, QStringList> messageTable;
QStringList messages;
// The main window of the latest connection attempt. A QPointer, because a window that took
// over the link lives on its own terms.
QPointer<MainWindow> mainWindow;
// Whether the latest attempt's main window took over the link.
bool mainWindowHandedOver = false;

// The wait cursor of a connection attempt, from its first step to its last, however it ends.
// The attempt blocks the program (half a minute on a silent serial port) and goes on in the
// main window it builds, so the cursor is the program's rather than this window's: it shows
// over whichever of the program's windows the pointer rests on. A box that waits for the
// operator's answer takes the normal pointer while it is up.
class AttemptCursor : public QObject
{
public:
    AttemptCursor()
    {
        qApp->installEventFilter(this);
        update();
    }
    ~AttemptCursor() override
    {
        qApp->removeEventFilter(this);
        m_boxes.clear();
        if (m_shown)
            QApplication::restoreOverrideCursor();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            auto *box = qobject_cast<QDialog *>(watched);
            if (box && box->isModal()) {
                if (event->type() == QEvent::Show)
                    m_boxes.append(box);
                else
                    m_boxes.removeAll(box);
                update();
            }
        }
        return false;
    }

private:
    void update()
    {
        m_boxes.removeAll(nullptr);
        const bool busy = m_boxes.isEmpty();
        if (busy && !m_shown)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else if (!busy && m_shown)
            QApplication::restoreOverrideCursor();
        m_shown = busy;
    }

    QList<QPointer<QDialog>> m_boxes;
    bool m_shown = false;
};

// A failed attempt's main window was never shown and is never used again; its transport may
// still hold the serial port open, which would make the next attempt on that port fail.
void releaseFailedAttempt()
{
    if (!mainWindow || mainWindowHandedOver) {
        mainWindow = nullptr;
        return;
    }
    IQx7710Devices *transport = LinkConversation::transport(mainWindow->device);
    delete mainWindow.data();
    mainWindow = nullptr;
    if (transport) {
        if (transport->connected)
            transport->closeDevice();
        delete transport;
    }
}
} // namespace

unsigned int comPortNumberOfItem(const QString &itemText)
{
    const int at = itemText.indexOf(QLatin1String(": COM"));
    return itemText.mid(at + 5).toUInt(nullptr, 10);
}

StartWindow::StartWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::StartWindow)
{
    // A bare panel: no title bar, no system menu, no window buttons.
    setWindowFlags(Qt::CustomizeWindowHint);
    // Named for its slot, so that the form's slot wiring connects it.
    auto *wakeUpTimer = new QTimer(this);
    wakeUpTimer->setObjectName(QStringLiteral("timer"));
    wakeUpTimer->setSingleShot(true);
    wakeUpTimer->setInterval(5000);
    ui->setupUi(this);

    errorPrefix = tr("Error number");

    // The Italian row is plain text; of the English row the two long texts go through the
    // lookup, which at this point (no catalogue installed yet) gives them as written.
    messages.clear();
    messages << "Connetti"
             << "Esci"
             << QString::fromUtf8("Errore di connessione.\nControlla se il ZEB QX7710 è "
                                  "acceso/connesso.          \nVuoi provare ad accenderlo?")
             << QString::fromUtf8("Errore di connessione.\n Controlla se il ZEB QX7710 è "
                                  "connesso o se la batteria è carica.")
             << "&Si";
    messageTable.insert("it", messages);
    messages.clear();
    messages << "Connect"
             << "Exit"
             << tr("Connection error.\nCheck out if the ZEB QX7710 is switched on/connected."
                   "          \nwould like you to switch on it?")
             << tr("Connection error.\n Check out if the ZEB QX7710 is connected or the battery "
                   "is charged.")
             << "&Yes";
    messageTable.insert("en", messages);

    QString language = storedLanguage();
    if (language.isEmpty())
        language = "en";
    storeAppSettings(language);

    // The main window may have stored the code of a language this window has no texts for.
    messages = messageTable.value(language, messageTable.value("en"));

    ui->cbCom->clear();
    for (const ComPort &port : availableComPorts()) {
        const QString item = tr("%1: %2").arg(port.description, port.portName);
        if (item.contains(QLatin1String("COM")))
            ui->cbCom->addItem(item);
    }

    if (!debugMode) {
        ui->gbSelcetComm->hide();
        ui->pbGo->setText(messages.at(RowConnect));
        ui->cmdExit->setText(messages.at(RowExit));
        setGeometry(120, 60, 476, 215);
        ui->pbGo->move(ui->pbGo->x(), ui->pbGo->y() - 120);
        ui->cmdExit->move(ui->cmdExit->x(), ui->cmdExit->y() - 120);
    } else {
        ui->pbGo->setEnabled(false);
        ui->pbGo->hide();
    }

    fitTexts(this);
    centreOnScreen(this);
}

StartWindow::~StartWindow()
{
    releaseFailedAttempt();
    delete ui;
}

bool StartWindow::connectDevice(int linkType, unsigned int portNumber)
{
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);

    IQx7710Devices *transport = nullptr;
    if (linkType == 0) {
        transport = new USBQx7710();
    } else {
        auto *port = new SPortQx7710();
        port->setPortSettings(QString("COM%1,115200,8,N,1").arg(portNumber));
        transport = port;
    }
    // The main window and its tools reach the transport only through its guard.
    IQx7710Devices *device = LinkConversation::guard(transport);
    mainWindow->device = device;

    // Part of the attempt's conversation.
    LinkConversation talk(device, LinkConversation::Join);
    if (talk.owns() && device->openDevice() && device->getIdentity(deviceIdentity)) {
        LinkConversation::processEvents();
        setCursor(Qt::ArrowCursor);
        deviceConnected = true;
        return true;
    }
    // The wait cursor stays: the caller's question or wake-up follows.
    deviceConnected = false;
    return false;
}

int StartWindow::askYesNo(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, tr("QX7710Utility"), text, QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(messages.at(RowYes));
    LinkConversation::Yield yield;
    return box.exec();
}

void StartWindow::handOver(ulong linkType, ulong portNumber)
{
    mainWindowHandedOver = true;
    connect(this, SIGNAL(connectionChoosen(ulong, ulong)), mainWindow,
            SLOT(setConnection(unsigned long, unsigned long)));
    emit connectionChoosen(linkType, portNumber);
    mainWindow->show();
    mainWindow->initDevice();
    close();
}

void StartWindow::on_pbUSB_clicked()
{
    // One attempt at a time: a second click (a double click, or one made while the first
    // attempt lets events run) would build a second main window on a second transport.
    LinkConversation attempt;
    if (!attempt.owns())
        return;
    AttemptCursor busy;
    setAttemptControlsEnabled(false);

    releaseFailedAttempt();
    mainWindow = new MainWindow();
    mainWindowHandedOver = false;

    if (connectDevice(0, 0)) {
        handOver(0, 0);
        return;
    }
    if (askYesNo(QMessageBox::Warning, messages.at(RowSwitchOnQuestion)) != QMessageBox::Yes) {
        // Without an instrument over USB the program has nothing to do: the main window's
        // close handling saves the files and ends the run. It is a conversation of its own.
        attempt.end();
        mainWindow->close();
        LinkConversation::processEvents();
        setCursor(Qt::ArrowCursor);
        setAttemptControlsEnabled(true);
        return;
    }
    wakeUpAndHandOver(0, 0);
    setAttemptControlsEnabled(true);
}

void StartWindow::on_pbRS232_clicked()
{
    LinkConversation attempt;
    if (!attempt.owns())
        return;
    AttemptCursor busy;
    setAttemptControlsEnabled(false);

    releaseFailedAttempt();
    mainWindow = new MainWindow();
    mainWindowHandedOver = false;

    const unsigned int portNumber = comPortNumberOfItem(ui->cbCom->currentText());
    if (connectDevice(1, portNumber)) {
        handOver(1, portNumber);
        return;
    }
    if (askYesNo(QMessageBox::Warning, messages.at(RowSwitchOnQuestion)) != QMessageBox::Yes) {
        // The operator may pick another port and try again.
        setCursor(Qt::ArrowCursor);
        setAttemptControlsEnabled(true);
        return;
    }
    wakeUpAndHandOver(1, portNumber);
    setAttemptControlsEnabled(true);
}

void StartWindow::setAttemptControlsEnabled(bool enabled)
{
    for (QWidget *control : {static_cast<QWidget *>(ui->pbUSB), static_cast<QWidget *>(ui->pbRS232),
                             static_cast<QWidget *>(ui->cbCom), static_cast<QWidget *>(ui->cmdExit)})
        control->setEnabled(enabled);
    // Debug mode has no Go button.
    ui->pbGo->setEnabled(enabled && !debugMode);
}

void StartWindow::wakeUpAndHandOver(ulong linkType, ulong portNumber)
{
    QString reply;
    findChild<QTimer *>(QStringLiteral("timer"), Qt::FindDirectChildrenOnly)->start();
    LinkConversation::processEvents();
    setCursor(Qt::WaitCursor);

    IQx7710Devices *device = mainWindow->device;
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return;
    bool answered = false;
    for (int attempt = 0; attempt < 4 && !answered; ++attempt) {
        if (linkType == 0)
            qCDebug(lcUi, "Try to switch on");
        answered = device->query(wakeUpCommand(), reply, wakeUpReplyLength);
    }

    if (!answered) {
        LinkConversation::processEvents();
        setCursor(Qt::ArrowCursor);
        {
            LinkConversation::Yield yield;
            QMessageBox::warning(this, programTitle, messages.at(RowConnectionFailed),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        }
        device->closeDevice();
        return;
    }

    // The link was never identified, so the main window's setConnection leaves it alone
    // and its shutdown doesn't close it.
    mainWindowHandedOver = true;
    connect(this, SIGNAL(connectionChoosen(ulong, ulong)), mainWindow,
            SLOT(setConnection(unsigned long, unsigned long)));
    emit connectionChoosen(linkType, portNumber);
    // The instrument needs its time to boot, and chatters meanwhile.
    QThread::msleep(wakeUpSettleMs);
    device->flushRX();
    mainWindow->show();
    if (linkType == 1)
        QThread::msleep(1000);
    mainWindow->initDevice();
    LinkConversation::processEvents();
    setCursor(Qt::ArrowCursor);
    close();
    qCDebug(lcWire, "%s", qPrintable(reply));
}

void StartWindow::on_pbGo_clicked()
{
    on_pbUSB_clicked();
}

void StartWindow::on_cmdExit_clicked()
{
    close();
}

void StartWindow::on_timer_timeout()
{
    qCDebug(lcUi, "on_timer_timeout");
}
