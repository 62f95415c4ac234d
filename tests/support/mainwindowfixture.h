#pragma once
// A main window wired to the simulator, as the start window would leave it after a
// successful "Connect": the transport open, the identity read, the link marked connected.
// The serial transport is used because it answers as soon as the reply is there; the
// USB transport's fixed pauses would only slow every test down.

#include "mainwindow.h"
#include "modalanswerer.h"
#include "simfixture.h"

#include <QApplication>
#include <QList>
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
    // The latest message given to the status bar. The window shows its messages for 2 s; on a
    // busy machine that time may pass before the test looks, so the text is kept as shown.
    QString statusText() const { return m_statusText; }
    // Wire commands received since the last clearLog().
    QStringList commands() { return server().commands(); }

private:
    SimFixture m_sim;
    IQx7710Devices *m_device = nullptr;
    std::unique_ptr<MainWindow> m_window;
    ModalAnswerer m_answerer;
    QString m_statusText;
};

// Every top-level window of class T alive, shown or not (tool windows have no parent).
template<class T> QList<T *> topLevelWindows()
{
    QList<T *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *window = qobject_cast<T *>(w))
            found << window;
    }
    return found;
}

// Closes the window inside the application's event loop, as the operator would, and gives
// the loop's result (what main() returns); 99 when the loop didn't end. The loop must end
// by the close handling's own request: in the program the start window may still be
// visible, so the last window closing doesn't end it. Only a loop that has run resets the
// request to quit; left set, it would end every later modal box at once.
int closeInEventLoop(QWidget *window);

// The window's battery timers (the one the initialisation makes runs every 30 s).
QList<QTimer *> batteryTimers(MainWindow *window);

// Resets the program-wide state a previous test case may have changed.
void resetProgramState();
