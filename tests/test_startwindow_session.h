#pragma once
// One start window on the simulator, as main() would show it, for the start-window tests.
//
// The simulator is presented both as COM7 and as the FT232R bridge. Main windows that a
// connection builds are top-level windows the start window hands the link to; the session
// releases them, with their transports, before the simulator goes.

#include "iqx7710devices.h"
#include "linkconversation.h"
#include "mainwindow.h"
#include "mainwindowfixture.h"
#include "modalanswerer.h"
#include "sharedstate.h"
#include "simfixture.h"
#include "startwindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

inline MainWindow *shownMainWindow()
{
    for (MainWindow *m : topLevelWindows<MainWindow>()) {
        if (m->isVisible())
            return m;
    }
    return nullptr;
}

class StartSession
{
public:
    explicit StartSession(bool debug)
    {
        resetProgramState();
        errorPrefix.clear();
        debugMode = debug;
    }
    ~StartSession()
    {
        answerer.closeModeless();
        // The start window releases the main window of a failed attempt itself.
        m_window.reset();
        QList<QPointer<MainWindow>> windows;
        for (MainWindow *m : topLevelWindows<MainWindow>())
            windows << m;
        QSet<IQx7710Devices *> transports;
        for (const QPointer<MainWindow> &m : windows) {
            if (!m)
                continue;
            if (m->device)
                transports.insert(LinkConversation::transport(m->device));
            delete m.data();
        }
        for (IQx7710Devices *t : transports) {
            if (t->connected)
                t->closeDevice();
            delete t;
        }
        debugMode = false;
        deviceConnected = deviceOn = false;
    }

    // Built on first use, so that a test can prepare the settings file first.
    StartWindow *window()
    {
        if (!m_window) {
            m_window = std::make_unique<StartWindow>();
            m_window->show();
        }
        return m_window.get();
    }
    template <class T> T *child(const char *name) { return window()->findChild<T *>(name); }
    QAbstractButton *button(const char *name) { return child<QAbstractButton>(name); }
    void click(const char *name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    SimServer &server() { return sim.server(); }

    // Runs f inside the application's event loop and gives the loop's result, as main()
    // returns it; 99 when the loop was still running after timeoutMs.
    static int runEventLoop(const std::function<void()> &f, int timeoutMs = 30000)
    {
        QTimer watchdog;
        watchdog.setSingleShot(true);
        QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(timeoutMs);
        QTimer::singleShot(0, f);
        return QCoreApplication::exec();
    }

    SimFixture sim;
    ModalAnswerer answerer;

private:
    std::unique_ptr<StartWindow> m_window;
};

// The exchanges of a connection that hands over to the main window: the identity, the serial
// number the main window shows, then the initialisation's queries.
inline QStringList initialisationQueries()
{
    return {"#?BAT*", "#?IPS*", "#?IAT*", "#?MOD*", "#?IPA*",
            "#?IHP*", "#?IRO*", "#?ICM*", "#?S/N*"};
}
