/*
 * Lists the serial ports under COM names and turns such a name back into the path to open. On
 * Windows the system's own names are used. Elsewhere each tty gets a number derived from its
 * device name, or a spare one, and symbolic links named COM<n> in a map folder take precedence
 * over these. Ports and folder are read afresh on each call, so the result follows devices as they
 * come and go. A separate lookup reads an adapter's latency from sysfs.
 */
#include "comports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace
{

QString comName(int number)
{
    return QStringLiteral("COM%1").arg(number);
}

void sortByNumber(QList<ComPort> &ports)
{
    // Sorting by number puts COM2 before COM10, which a text sort would not.
    std::stable_sort(ports.begin(), ports.end(), [](const ComPort &a, const ComPort &b) {
        return comPortNumber(a.portName) < comPortNumber(b.portName);
    });
}

bool isCharacterDevice(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    // stat() follows links, so the test is on what the path leads to; a missing path fails it.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
#else
    return QFileInfo::exists(path);
#endif
}

} // namespace

int comPortNumber(const QString &portName)
{
    // At most nine digits, so the number always fits an int. "COM0", "COM01" and "com1" all give
    // 0, which means "not a COM name".
    static const QRegularExpression pattern(QStringLiteral("^COM([1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch match = pattern.match(portName);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int derivedComNumber(const QString &deviceName)
{
    static const QRegularExpression pattern(QStringLiteral("^tty(S|USB|ACM)(0|[1-9][0-9]{0,3})$"));
    const QRegularExpressionMatch match = pattern.match(deviceName);
    if (!match.hasMatch())
        return 0;
    const QString kind = match.captured(1);
    const int k = match.captured(2).toInt();
    // Each kind has a block of its own, so that a number never moves to another device.
    if (kind == QLatin1String("S"))
        return k < 32 ? k + 1 : 0;
    // The blocks are 1 to 32 for ttyS, 33 to 64 for ttyUSB and 65 to 128 for ttyACM: ttyUSB0 is
    // COM33, ttyACM63 is COM128. An index past its block, such as ttyUSB32, gives 0 and leaves the
    // device to the spare numbers.
    if (kind == QLatin1String("USB"))
        return k < 32 ? k + 33 : 0;
    return k < 64 ? k + 65 : 0;
}

QList<ComPort> namedComPorts(const QList<SerialDevice> &devices)
{
    // Derived numbers are all given out before the first spare one, so a spare device cannot take
    // a number that belongs to a later entry of the list.
    QList<ComPort> ports;
    QList<SerialDevice> spare;
    QSet<int> taken;
    for (const SerialDevice &device : devices) {
        const int number = derivedComNumber(device.name);
        if (number == 0 || taken.contains(number)) {
            spare.append(device);
            continue;
        }
        taken.insert(number);
        ports.append({comName(number), device.description, device.systemLocation});
    }
    // Sorting by name makes the spare numbers independent of the order in which the system lists
    // devices. They still shift when another spare device that sorts earlier appears.
    std::sort(spare.begin(), spare.end(),
              [](const SerialDevice &a, const SerialDevice &b) { return a.name < b.name; });
    int next = firstSpareComNumber;
    for (const SerialDevice &device : spare) {
        while (taken.contains(next))
            ++next;
        taken.insert(next);
        ports.append({comName(next), device.description, device.systemLocation});
    }
    sortByNumber(ports);
    return ports;
}

QString comMapFolder()
{
    const QString fromEnvironment = qEnvironmentVariable("QX7710_COM_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    // Qt builds this location from the organisation and application names, so those must be set
    // before the folder is asked for.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation))
        .filePath(QStringLiteral("comports"));
}

QList<ComPort> readComMap(const QString &folder)
{
    QList<ComPort> ports;
    // QDir takes an empty path as the current directory, which must not be searched for links.
    if (folder.isEmpty())
        return ports;
    const QDir dir(folder);
    // QDir::System is needed because a link to a device node does not count as a regular file.
    const QFileInfoList entries =
        dir.entryInfoList(QStringList{QStringLiteral("COM*")}, QDir::System | QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink() || comPortNumber(entry.fileName()) == 0)
            continue;
        // The link's final target, so that every opener of the same tty uses the same path
        // (and the same lock file) however it reached it.
        const QString target = entry.canonicalFilePath();
        // The canonical path is empty when the link leads nowhere.
        if (target.isEmpty() || !isCharacterDevice(target))
            continue;
        ports.append({entry.fileName(), target, target});
    }
    sortByNumber(ports);
    return ports;
}

QList<ComPort> mergeComPorts(const QList<ComPort> &named, const QList<ComPort> &mapped)
{
    QSet<int> mappedNumbers;
    for (const ComPort &port : mapped)
        mappedNumbers.insert(comPortNumber(port.portName));
    QList<ComPort> merged = mapped;
    for (const ComPort &port : named) {
        // Only numbers are compared. A mapped COM1 hides the derived COM1, but a tty mapped as
        // COM5 is still listed under its derived name too.
        if (!mappedNumbers.contains(comPortNumber(port.portName)))
            merged.append(port);
    }
    sortByNumber(merged);
    return merged;
}

QList<ComPort> availableComPorts()
{
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
#ifdef Q_OS_WIN
    QList<ComPort> ports;
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.description(), info.systemLocation()});
    return ports;
#else
    QList<SerialDevice> devices;
    for (const QSerialPortInfo &info : infos)
        devices.append({info.portName(), info.description(), info.systemLocation()});
    return mergeComPorts(namedComPorts(devices), readComMap(comMapFolder()));
#endif
}

QString comPortLocation(const QString &portName)
{
#ifdef Q_OS_WIN
    return portName;
#else
    // Anything that is not a COM name, such as a device path, passes through unchanged.
    if (comPortNumber(portName) == 0)
        return portName;
    // A map entry wins over a system port of the same number, and the map is read at once,
    // while listing the system's ports takes tens of milliseconds of every connection.
    for (const ComPort &port : readComMap(comMapFolder())) {
        if (port.portName == portName)
            return port.systemLocation;
    }
    for (const ComPort &port : availableComPorts()) {
        if (port.portName == portName)
            return port.systemLocation;
    }
    // An unknown COM name comes back as it was given, not as an empty string.
    return portName;
#endif
}

int adapterLatencyMs(const QString &systemLocation)
{
#ifdef Q_OS_LINUX
    QString root = QFile::decodeName(qgetenv("QX7710_SYSFS_ROOT"));
    if (root.isEmpty())
        root = QStringLiteral("/sys");
    // Only the last path component counts: "/dev/ttyUSB0" leads to
    // class/tty/ttyUSB0/device/latency_timer. A link under another name finds no such file and
    // gives -1.
    const QString name = QFileInfo(systemLocation).fileName();
    if (name.isEmpty())
        return -1;
    QFile file(QStringLiteral("%1/class/tty/%2/device/latency_timer").arg(root, name));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const int ms = file.read(16).trimmed().toInt(&ok);
    // "16\n" gives 16; text that is not a number, 0 and 256 all give -1, the same answer as for a
    // port without this file.
    return ok && ms >= 1 && ms <= 255 ? ms : -1;
#else
    Q_UNUSED(systemLocation)
    return -1;
#endif
}
