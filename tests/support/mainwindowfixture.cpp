/*
 * Builds a main window on a serial transport connected to a simulator, and takes both down again.
 * The program-wide variables are reset first, then the transport, the window and, if asked for,
 * the connection follow. The destructor removes the window before the transport, because the
 * window still points at it. Two free helpers find a window's battery timers and close a window
 * inside a running event loop.
 */
#include "mainwindowfixture.h"

#include "calibration.h"
#include "linkconversation.h"
#include "panelstate.h"
#include "sharedstate.h"
#include "sportqx7710.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QStatusBar>
#include <QTimer>

void resetProgramState()
{
    deviceIdentity.clear();
    deviceSerialNumber.clear();
    deviceOn = false;
    deviceConnected = false;
    errorPrefix = "Error number";
    attenuationDb = 0;
    preselectorBand = 0;
    preampOn = hpfOn = rfOutputOn = hizMode = false;
    generatorOn = capMeterOn = false;
    generatorLoad = 0;
    capMeterOpen = false;
    batteryVoltage = 0.0f;
    foLinkOn = false;
    typiCal = CalValues();
    userCal = CalValues();
    typiCalValid = userCalValid = false;
}

MainWindowFixture::MainWindowFixture(bool open)
{
    resetProgramState();
    // The transport outlives the window, as in the program; the fixture never deletes it
    // while a window may still use it.
    auto *port = new SPortQx7710();
    m_device = port;
    m_window = std::make_unique<MainWindow>();
    // The window talks through what guard() returns, while m_device stays the bare transport that
    // the destructor deletes.
    m_window->device = LinkConversation::guard(m_device);
    QObject::connect(m_window->statusBar(), &QStatusBar::messageChanged, [this](const QString &text) {
        if (!text.isEmpty()) // a message's time-out clears it
            m_statusText = text;
    });
    if (open) {
        m_device->setPortSettings(m_sim.comPortName() + ",115200,8,N,1");
        // If either step fails, deviceConnected stays false and the constructor still completes.
        if (m_device->openDevice() && m_device->getIdentity(deviceIdentity))
            deviceConnected = true;
    }
    // Drops what connecting has logged, so commands() starts with what the test itself causes.
    server().clearLog();
}

MainWindowFixture::~MainWindowFixture()
{
    m_answerer.closeModeless();
    m_window.reset();
    if (m_device->connected)
        m_device->closeDevice();
    // Deleted as the type it was created with, so this does not rely on the interface's
    // destructor.
    delete static_cast<SPortQx7710 *>(m_device);
}

QAbstractButton *MainWindowFixture::button(const char *name) const
{
    return child<QAbstractButton>(name);
}

QAction *MainWindowFixture::action(const char *name) const
{
    return child<QAction>(name);
}


QList<QTimer *> batteryTimers(MainWindow *window)
{
    QList<QTimer *> found;
    for (QTimer *timer : window->findChildren<QTimer *>()) {
        // Matched by interval alone, in milliseconds, whether the timer is running or not.
        if (timer->interval() == 30000)
            found << timer;
    }
    return found;
}

int closeInEventLoop(QWidget *window)
{
    const bool quitOnLast = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(30000);
    // Posted rather than called, so that close() runs once exec() has started; a quit requested
    // earlier would have no effect.
    QTimer::singleShot(0, window, [window] { window->close(); });
    const int result = QCoreApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(quitOnLast);
    return result;
}
