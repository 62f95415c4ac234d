#pragma once
// A main window wired to the simulator, as the start window would leave it after a
// successful "Connect": the transport open, the identity read, the link marked connected.
// The serial transport is used because it answers as soon as the reply is there; the
// USB transport's fixed pauses would only slow every test down.

#include "mainwindow.h"
#include "modalanswerer.h"
#include "simfixture.h"

#include <QString>

#include <memory>

class IQx7710Devices;
class QAbstractButton;
class QAction;
class QTimer;

class MainWindowFixture
{
public:
    // open: open the transport and mark the link connected (most tests want that).
    explicit MainWindowFixture(bool open = true);
    ~MainWindowFixture();

    SimServer &server() { return m_sim.server(); }
    SimFixture &sim() { return m_sim; }
    MainWindow *window() { return m_window.get(); }
    IQx7710Devices *device() { return m_device; }
    ModalAnswerer &answerer() { return m_answerer; }

    // The form's objects by name, so tests don't need the private form.
    template<class T> T *child(const char *name) const { return m_window->findChild<T *>(name); }
    QAbstractButton *button(const char *name) const;
    QAction *action(const char *name) const;
    // The message the status bar shows now.
    QString statusText() const;
    // Wire commands received since the last clearLog().
    QStringList commands() { return server().commands(); }

private:
    SimFixture m_sim;
    IQx7710Devices *m_device = nullptr;
    std::unique_ptr<MainWindow> m_window;
    ModalAnswerer m_answerer;
};

// The window's battery timers (the one the initialisation makes runs every 30 s).
QList<QTimer *> batteryTimers(MainWindow *window);

// Resets the program-wide state a previous test case may have changed.
void resetProgramState();
