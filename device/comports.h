#pragma once
// COM-port names on every platform.
//
// The program names serial ports the Windows way ("COM3"): the start window lists only
// entries that carry "COM", and the serial transport is given "COM<n>" to open. On Windows
// the names are the system's own and pass through unchanged. Elsewhere this layer gives each
// serial device a COM number derived from its device name, so that the number stays the
// same while other adapters come and go, and adds the entries of a COM map folder: symlinks
// named COM<n> that point at any tty. The map is how a pseudo-terminal (which the system's
// port list never shows) or any other device is presented under a COM name of one's choice.

#include <QList>
#include <QString>

struct ComPort {
    QString portName;       // "COM<n>"
    QString description;    // may be empty
    QString systemLocation; // the device path to open
};

// A serial device as the system reports it, before it gets its COM name.
struct SerialDevice {
    QString name; // "ttyUSB0"
    QString description;
    QString systemLocation; // "/dev/ttyUSB0"
};

// The number of "COM<n>" (n from 1, no leading zeros), or 0 for any other text.
int comPortNumber(const QString &portName);

// The fixed COM number of a device name: ttyS<k> is COM<k+1> (k < 32), ttyUSB<k> is COM<k+33>
// (k < 32), ttyACM<k> is COM<k+65> (k < 64); 0 for any other name.
int derivedComNumber(const QString &deviceName);

// First number given, in device-name order, to devices that no rule above names.
constexpr int firstSpareComNumber = 129;

// COM names for the devices, sorted by number.
QList<ComPort> namedComPorts(const QList<SerialDevice> &devices);

// The map folder: $QX7710_COM_DIR, else "comports" in the program's configuration folder.
QString comMapFolder();

// The map's valid entries, sorted by number; systemLocation is the tty the link leads to.
// Links whose name is no COM name, or that lead nowhere or to something other than a
// character device, are skipped.
QList<ComPort> readComMap(const QString &folder);

// Both lists in one, sorted by number; a map entry replaces a named device of the same number.
QList<ComPort> mergeComPorts(const QList<ComPort> &named, const QList<ComPort> &mapped);

// Every serial port under its COM name: the system's ports and the map's entries.
QList<ComPort> availableComPorts();

// The device path that a port name such as "COM7" stands for; a name this layer doesn't know
// is returned unchanged, so that opening it fails with the system's own error.
QString comPortLocation(const QString &portName);

// The latency timer in ms (1 to 255) of the USB serial adapter behind a device path, where
// the system tells it: on Linux the `latency_timer` of a ttyUSB's usb-serial device, under
// $QX7710_SYSFS_ROOT (else /sys). -1 where nothing tells it (a plain COM port, a
// pseudo-terminal, another system) or the value is out of that range.
int adapterLatencyMs(const QString &systemLocation);
