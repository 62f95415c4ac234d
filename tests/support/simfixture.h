#pragma once

#include "simserver.h"
#include "testenv.h"

#include <QString>

// A simulated instrument for one test: a temporary working folder (made current, the old one
// restored afterwards), a SimServer on its own pseudo-terminal, presented as COM7 through a
// COM map folder (QX7710_COM_DIR) and as an FT232R through fake sys/ and dev/ trees
// (QX7710_SYSFS_ROOT, QX7710_DEV_ROOT). The environment is restored on destruction. The
// replies reach the program on the given line, across restarts too.
class SimFixture
{
public:
    static constexpr int comNumber = 7;

    explicit SimFixture(const SimLineSettings &line = {});
    ~SimFixture();
    SimFixture(const SimFixture &) = delete;
    SimFixture &operator=(const SimFixture &) = delete;

    bool isValid() const { return m_valid; } // server running and presented
    SimServer &server() { return m_server; }
    QString dir() const { return m_work.path(); }
    QString comPortName() const { return QStringLiteral("COM%1").arg(comNumber); }
    QString comMapDir() const { return m_work.filePath(QStringLiteral("comports")); }
    QString usbRoot() const { return m_work.filePath(QStringLiteral("usb")); } // sys/, dev/

    // After a hang-up: a new line, presented again in the same places.
    bool restartServer();

private:
    bool present();

    TempWorkDir m_work;
    ScopedEnv m_comDirEnv;
    ScopedEnv m_sysfsEnv;
    ScopedEnv m_devEnv;
    SimServer m_server; // stopped before the environment and the folder go
    bool m_valid = false;
};
