/*
 * Builds the file tree through which a simulated instrument's pty is found, either as one COM link
 * or as a small sysfs and dev tree. Both entry points check their arguments before touching the
 * disk and return false at the first step that fails, leaving earlier steps in place.
 */
#include "simpresent.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace
{

// A symlink at linkPath pointing at target, replacing whatever link was there.
bool makeLink(const QString &target, const QString &linkPath)
{
    const QFileInfo info(linkPath);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // exists() follows links, so a link whose pty has gone needs isSymLink(); left in place, it
    // would make symlink() fail.
    if (info.isSymLink() || info.exists())
        QFile::remove(linkPath);
    // The target is kept as written: relative links must stay relative to their folder.
    return ::symlink(QFile::encodeName(target).constData(),
                     QFile::encodeName(linkPath).constData()) == 0;
}

} // namespace

bool presentAsComPort(const QString &mapDir, int comNumber, const QString &ptyPath)
{
    if (comNumber < 1 || ptyPath.isEmpty())
        return false;
    return makeLink(ptyPath, QDir(mapDir).filePath(QStringLiteral("COM%1").arg(comNumber)));
}

bool presentAsFt232r(const QString &root, const QString &ptyPath, const QString &ttyName,
                     const QString &product)
{
    // A slash would add folder levels and break the fixed "../../../" below.
    if (ptyPath.isEmpty() || ttyName.isEmpty() || ttyName.contains(QLatin1Char('/')))
        return false;
    const QRegularExpressionMatch number =
        QRegularExpression(QStringLiteral("(\\d+)$")).match(ttyName);
    // ttyUSB2 gives port 3, hence usb1/1-3 and 1-3:1.0; a name without final digits gets port 1.
    const int port = number.hasMatch() ? number.captured(1).toInt() + 1 : 1;
    const QString usbDevice = QStringLiteral("usb1/1-%1").arg(port);
    const QString interface = QStringLiteral("1-%1:1.0").arg(port);

    const QDir sys(QDir(root).filePath(QStringLiteral("sys")));
    const QString devicePath = sys.filePath(QStringLiteral("devices/") + usbDevice);
    if (!QDir().mkpath(devicePath + QLatin1Char('/') + interface + QLatin1Char('/') + ttyName))
        return false;
    QFile productFile(devicePath + QStringLiteral("/product"));
    if (!productFile.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        productFile.write(product.toUtf8() + '\n') < 0)
        return false;
    productFile.close();

    const QString deviceLink = sys.filePath(QStringLiteral("class/tty/%1/device").arg(ttyName));
    // Resolved from sys/class/tty/<ttyName>, three steps up reach sys.
    const QString target =
        QStringLiteral("../../../devices/%1/%2/%3").arg(usbDevice, interface, ttyName);
    return makeLink(target, deviceLink) &&
           makeLink(ptyPath, QDir(root).filePath(QStringLiteral("dev/") + ttyName));
}
