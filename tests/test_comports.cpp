// COM names on Linux: derived from device names, read from the map folder, merged, resolved.
#include "comports.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pty.h>
#include <unistd.h>

// Checks how Linux serial devices get COM names and how a COM name leads back to a device.
// Table-driven tests feed plain strings and device lists to the naming functions, while the map
// tests build temporary folders of links that lead to a real pseudo-terminal. Tests of the
// program's own entry points first point environment variables at such a folder, so the variable
// has to be set before the call that reads it. The declaration lets a whole device list be one
// cell of a test table.
Q_DECLARE_METATYPE(QList<SerialDevice>)

namespace
{

// A pseudo-terminal that exists for the lifetime of the object: a real tty to point at.
class Pty
{
public:
    // If openpty fails, the path stays empty, which is how a test can tell that there is no tty to
    // link to.
    Pty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) == 0)
            m_path = QString::fromLocal8Bit(name);
    }
    // Closing the master end makes the /dev/pts entry go away, so the object must outlive every
    // use of a link to path().
    ~Pty()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    QString path() const { return m_path; }

private:
    // -1 means not opened. The destructor tests for >= 0 because 0 is a valid descriptor.
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
};

// Keeps the order of the ports, so comparing the result checks the sorting as well as the names.
QStringList names(const QList<ComPort> &ports)
{
    QStringList result;
    for (const ComPort &port : ports)
        result << port.portName;
    return result;
}

QStringList locations(const QList<ComPort> &ports)
{
    QStringList result;
    for (const ComPort &port : ports)
        result << port.systemLocation;
    return result;
}

// "ttyS1" becomes {"ttyS1", "desc ttyS1", "/dev/ttyS1"}. namedPorts() relies on this pattern to
// work out which description belongs to a location.
QList<SerialDevice> devices(const QStringList &deviceNames)
{
    QList<SerialDevice> result;
    for (const QString &name : deviceNames)
        result.append({name, "desc " + name, "/dev/" + name});
    return result;
}

} // namespace

// QtTest runs the private slots as tests, and a slot with a partner ending in _data runs once for
// each row that partner adds.
class TestComPorts : public QObject
{
    Q_OBJECT
private slots:
    void portNumber_data();
    void portNumber();
    void derivedNumber_data();
    void derivedNumber();
    void namedPorts_data();
    void namedPorts();
    void mapFolder();
    void mergeMapWins();
    void resolveAndList();
    void adapterLatency_data();
    void adapterLatency();

private:
    TempWorkDir m_work;
};

void TestComPorts::portNumber_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("COM1") << "COM1" << 1;
    QTest::newRow("COM7") << "COM7" << 7;
    QTest::newRow("COM256") << "COM256" << 256;
    // 0 means "not a COM name". The number must follow upper-case COM directly, start with a digit
    // other than 0 and end the text, so a port has one spelling only: COM7 is accepted, COM07 is
    // not.
    QTest::newRow("leading zero") << "COM07" << 0;
    QTest::newRow("COM0") << "COM0" << 0;
    QTest::newRow("lower case") << "com3" << 0;
    QTest::newRow("no number") << "COM" << 0;
    QTest::newRow("trailing blank") << "COM3 " << 0;
    QTest::newRow("prefixed") << "xCOM3" << 0;
    QTest::newRow("device path") << "/dev/ttyS0" << 0;
}

void TestComPorts::portNumber()
{
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(comPortNumber(name), number);
}

// Each kind of device has a fixed block: ttyS index + 1 fills 1 to 32, ttyUSB index + 33 fills 33
// to 64, ttyACM index + 65 fills 65 to 128. An index past its block gives 0 because it would run
// into the next one: ttyS32 would become 33, which belongs to ttyUSB0.
void TestComPorts::derivedNumber_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("number");
    QTest::newRow("ttyS0") << "ttyS0" << 1;
    QTest::newRow("ttyS31") << "ttyS31" << 32;
    QTest::newRow("ttyS32 beyond its block") << "ttyS32" << 0;
    QTest::newRow("ttyUSB0") << "ttyUSB0" << 33;
    QTest::newRow("ttyUSB31") << "ttyUSB31" << 64;
    QTest::newRow("ttyUSB32 beyond its block") << "ttyUSB32" << 0;
    QTest::newRow("ttyACM0") << "ttyACM0" << 65;
    QTest::newRow("ttyACM63") << "ttyACM63" << 128;
    QTest::newRow("ttyACM64 beyond its block") << "ttyACM64" << 0;
    QTest::newRow("other kind") << "ttyAMA0" << 0;
    QTest::newRow("no index") << "ttyUSB" << 0;
    QTest::newRow("leading zero") << "ttyUSB01" << 0;
    QTest::newRow("path, not name") << "/dev/ttyUSB0" << 0;
}

void TestComPorts::derivedNumber()
{
    QFETCH(QString, device);
    QFETCH(int, number);
    QCOMPARE(derivedComNumber(device), number);
}

void TestComPorts::namedPorts_data()
{
    QTest::addColumn<QList<SerialDevice>>("input");
    QTest::addColumn<QStringList>("expectedNames");
    QTest::addColumn<QStringList>("expectedLocations");

    QTest::newRow("none") << QList<SerialDevice>() << QStringList() << QStringList();
    // A second adapter's number must not depend on whether the first is plugged in.
    QTest::newRow("ttyUSB1 alone")
        << devices({"ttyUSB1"}) << QStringList{"COM34"} << QStringList{"/dev/ttyUSB1"};
    QTest::newRow("ttyUSB1 with ttyUSB0")
        << devices({"ttyUSB1", "ttyUSB0"}) << QStringList{"COM33", "COM34"}
        << QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"};
    // The input is out of order on purpose. Sorted as text, COM10 would come before COM2.
    QTest::newRow("sorted by number, not text")
        << devices({"ttyACM0", "ttyS9", "ttyS1", "ttyUSB2"})
        << QStringList{"COM2", "COM10", "COM35", "COM65"}
        << QStringList{"/dev/ttyS1", "/dev/ttyS9", "/dev/ttyUSB2", "/dev/ttyACM0"};
    // Devices without a derived number are counted on from 129, the first number after the ttyACM
    // block. ttyS40 lies beyond its own block, so it joins them and, last by name, gets 131. These
    // numbers depend on which other such devices are present.
    QTest::newRow("other kinds after the blocks, in name order")
        << devices({"ttyS0", "rfcomm0", "ttyAMA0", "ttyS40"})
        << QStringList{"COM1", "COM129", "COM130", "COM131"}
        << QStringList{"/dev/ttyS0", "/dev/rfcomm0", "/dev/ttyAMA0", "/dev/ttyS40"};
}

void TestComPorts::namedPorts()
{
    QFETCH(QList<SerialDevice>, input);
    QFETCH(QStringList, expectedNames);
    QFETCH(QStringList, expectedLocations);
    const QList<ComPort> ports = namedComPorts(input);
    QCOMPARE(names(ports), expectedNames);
    QCOMPARE(locations(ports), expectedLocations);
    // mid(5) cuts off "/dev/", so this shows that each description stayed with its own device
    // through the sorting.
    for (const ComPort &port : ports)
        QCOMPARE(port.description, "desc " + port.systemLocation.mid(5));
}

// Only links named COM<n> that lead to a character device count; the location is the tty
// itself, however many links lead there.
void TestComPorts::mapFolder()
{
    Pty pty;
    QVERIFY(!pty.path().isEmpty());
    QTemporaryDir map;
    const QDir dir(map.path());
    QVERIFY(QFile::link(pty.path(), dir.filePath("COM7")));
    QVERIFY(QFile::link(dir.filePath("COM7"), dir.filePath("COM12")));   // link to a link
    QVERIFY(QFile::link(dir.filePath("missing"), dir.filePath("COM8"))); // dangling
    QVERIFY(QFile::link(pty.path(), dir.filePath("COM09")));             // not a COM name
    QVERIFY(QFile::link(pty.path(), dir.filePath("tty")));               // not a COM name
    QFile plain(dir.filePath("COM9"));                                   // not a link
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QFile other(dir.filePath("notes"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    QVERIFY(QFile::link(dir.filePath("notes"), dir.filePath("COM10"))); // to a regular file
    QVERIFY(dir.mkdir("sub"));
    QVERIFY(QFile::link(dir.filePath("sub"), dir.filePath("COM11"))); // to a folder

    const QList<ComPort> ports = readComMap(map.path());
    // COM12 reaches the tty by way of COM7, yet both names are listed, in number order.
    QCOMPARE(names(ports), (QStringList{"COM7", "COM12"}));
    QCOMPARE(locations(ports), (QStringList{pty.path(), pty.path()}));
    QVERIFY(!ports.first().description.contains(": COM"));

    // A missing folder and an empty path both give an empty list.
    QVERIFY(readComMap(dir.filePath("does-not-exist")).isEmpty());
    QVERIFY(readComMap(QString()).isEmpty());
}

// COM7 is in both lists and must come out once, with the mapped location, so /dev/ttyS6
// disappears. COM10 exists only in the map and is sorted in by number, between COM7 and COM33.
void TestComPorts::mergeMapWins()
{
    const QList<ComPort> named = {{"COM1", "serial", "/dev/ttyS0"},
                                  {"COM7", "serial", "/dev/ttyS6"},
                                  {"COM33", "usb", "/dev/ttyUSB0"}};
    const QList<ComPort> mapped = {{"COM7", "/dev/pts/3", "/dev/pts/3"},
                                   {"COM10", "/dev/pts/4", "/dev/pts/4"}};
    const QList<ComPort> merged = mergeComPorts(named, mapped);
    QCOMPARE(names(merged), (QStringList{"COM1", "COM7", "COM10", "COM33"}));
    QCOMPARE(locations(merged),
             (QStringList{"/dev/ttyS0", "/dev/pts/3", "/dev/pts/4", "/dev/ttyUSB0"}));
}

// The program's own entry points: the map named by QX7710_COM_DIR is listed and opened.
void TestComPorts::resolveAndList()
{
    Pty pty;
    QTemporaryDir map;
    QVERIFY(QFile::link(pty.path(), QDir(map.path()).filePath("COM7")));
    ScopedEnv env("QX7710_COM_DIR", map.path().toLocal8Bit());
    QCOMPARE(comMapFolder(), map.path());

    const QList<ComPort> ports = availableComPorts();
    // The machine running the test may have serial ports of its own, so COM7 is searched for
    // instead of being expected at a fixed place.
    const int at = names(ports).indexOf("COM7");
    QVERIFY(at >= 0);
    QCOMPARE(ports.at(at).systemLocation, pty.path());
    for (const ComPort &port : ports)
        QVERIFY(comPortNumber(port.portName) > 0);

    QCOMPARE(comPortLocation("COM7"), pty.path());
    QCOMPARE(comPortLocation("COM250"), QString("COM250")); // unknown: opening reports it
    // What is not a COM name, such as a path or an empty text, comes back unchanged.
    QCOMPARE(comPortLocation(pty.path()), pty.path());
    QCOMPARE(comPortLocation(QString()), QString());
}

// The latency timer of the adapter behind a tty, as the USB serial driver publishes it; where
// nothing tells it, the caller must assume the longest.
void TestComPorts::adapterLatency_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QByteArray>("file"); // the tty's latency_timer; empty: none
    QTest::addColumn<int>("ms");

    // The number in the file is followed by a line end, which must not spoil the parsing.
    QTest::newRow("default timer") << "/dev/ttyUSB3" << QByteArray("16\n") << 16;
    QTest::newRow("low latency") << "/dev/ttyUSB3" << QByteArray("1\n") << 1;
    QTest::newRow("longest") << "/dev/ttyUSB3" << QByteArray("255\n") << 255;
    QTest::newRow("no such attribute") << "/dev/ttyUSB3" << QByteArray() << -1;
    // The timer file is always placed under ttyUSB3, so the 16 must not be reported for any other
    // tty.
    QTest::newRow("other tty") << "/dev/ttyS0" << QByteArray("16\n") << -1;
    QTest::newRow("pseudo-terminal") << "/dev/pts/4" << QByteArray("16\n") << -1;
    // Only 1 to 255 counts as a timer value; anything else reads as -1, unknown.
    QTest::newRow("zero") << "/dev/ttyUSB3" << QByteArray("0\n") << -1;
    QTest::newRow("beyond the driver's range") << "/dev/ttyUSB3" << QByteArray("256\n") << -1;
    QTest::newRow("not a number") << "/dev/ttyUSB3" << QByteArray("fast\n") << -1;
}

void TestComPorts::adapterLatency()
{
    QFETCH(QString, location);
    QFETCH(QByteArray, file);
    QFETCH(int, ms);

    QTemporaryDir sys;
    // Copies the layout of /sys/class/tty below a temporary root, so no adapter has to be plugged
    // in.
    const QString device = sys.filePath("class/tty/ttyUSB3/device");
    QVERIFY(QDir().mkpath(device));
    if (!file.isEmpty()) {
        // The file is closed, and its text flushed to disk, when this block ends, which must
        // happen before adapterLatencyMs() reads it.
        QFile timer(device + "/latency_timer");
        QVERIFY(timer.open(QIODevice::WriteOnly));
        timer.write(file);
    }
    ScopedEnv env("QX7710_SYSFS_ROOT", sys.path().toLocal8Bit());
    QCOMPARE(adapterLatencyMs(location), ms);
}

// Runs with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TestComPorts)
#include "test_comports.moc"
