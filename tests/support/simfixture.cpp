/*
 * Prepares a simulated instrument for code that opens ports by name: the environment is pointed
 * into the work folder, then the server starts and its pseudo-terminal is presented.
 */
#include "simfixture.h"

#include "simpresent.h"

#include <QFile>

SimFixture::SimFixture(const SimLineSettings &line)
    : m_comDirEnv("QX7710_COM_DIR", QFile::encodeName(comMapDir())),
      m_sysfsEnv("QX7710_SYSFS_ROOT", QFile::encodeName(usbRoot() + QStringLiteral("/sys"))),
      m_devEnv("QX7710_DEV_ROOT", QFile::encodeName(usbRoot() + QStringLiteral("/dev")))
{
    m_server.setLine(line);
    m_valid = !dir().isEmpty() && m_server.start() && present();
}

SimFixture::~SimFixture()
{
    m_server.stop();
}

bool SimFixture::present()
{
    const QString pty = m_server.ptyPath();
    return presentAsComPort(comMapDir(), comNumber, pty) && presentAsFt232r(usbRoot(), pty);
}

bool SimFixture::restartServer()
{
    // The presentations must follow the restart, because they are built from the pseudo-terminal's
    // current path.
    m_valid = m_server.start() && present();
    return m_valid;
}
