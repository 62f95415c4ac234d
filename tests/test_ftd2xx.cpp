// Our D2XX-style layer on fake sysfs trees whose tty nodes are pseudo-terminals: the
// discovery by USB description, exclusive opening, and the queue, purge, read time-out and
// hang-up behaviour the USB transport builds on.

#include "ftd2xx.h"
#include "testenv.h"

#include <QDir>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// The master side stays with the test; the slave is what the layer opens through /dev.
struct Pty {
    // A descriptor of -1 means not open. If openpty fails, both stay at -1 and slavePath stays
    // empty, so the destructor has nothing to close.
    int master = -1;
    int slave = -1;
    QString slavePath;

    Pty()
    {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) {
            slavePath = QString::fromLocal8Bit(name);
            ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        }
    }
    // The test's own slave descriptor stays open for the whole life of the object. Tests use it to
    // query the terminal's settings and lock, and it keeps the slave side open after the layer
    // closes its own descriptor.
    ~Pty()
    {
        closeMaster();
        if (slave >= 0)
            ::close(slave);
    }
    // Closing the master hangs up the line for everyone who has the slave open. Resetting it to -1
    // lets a test close it early and the destructor call this again without closing a descriptor
    // number that may since belong to something else.
    void closeMaster()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // The master is non-blocking, so a full terminal buffer gives a short count or -1 instead of a
    // stall, and either makes this return false.
    bool send(const QByteArray &bytes) const
    {
        return ::write(master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }
    // What the layer wrote, collected for up to timeoutMs.
    QByteArray receive(int expected, int timeoutMs = 10000) const
    {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        // The loop ends at the expected count or at the time-out, whichever comes first. The
        // result can be longer than expected, since one read takes up to 256 bytes; comparing it
        // with the exact bytes therefore also catches surplus output.
        while (got.size() < expected && timer.elapsed() < timeoutMs) {
            pollfd pfd{master, POLLIN, 0};
            // Polling in slices of 20 ms lets the loop look at the timer again while the line is
            // silent. A shorter time-out, such as the 10 ms in ttyOf, can thus take about 20 ms.
            if (::poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
                char buf[256];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n > 0)
                    got.append(buf, int(n));
            }
        }
        return got;
    }
};

// One entry of a fake /sys/class/tty and /dev.
struct FakeTty {
    QString name;
    QString product; // empty: not a USB port (a platform UART such as ttyS0)
    // PtyNode becomes a link to a live slave, Missing a dangling link, and RegularFile an empty
    // file that opens but is no terminal. PtyNode is the default, so {"ttyUSB0", bridge} describes
    // a working bridge.
    enum Node { PtyNode, Missing, RegularFile } node = PtyNode;
};

// A fake system root: R/sys and R/dev as the kernel lays them out for ftdi_sio, plus a
// console without a device and a platform UART, which the discovery must pass over.
class FakeSystem
{
public:
    explicit FakeSystem(const QList<FakeTty> &ttys, bool withTtyClass = true)
        : m_sysfs("QX7710_SYSFS_ROOT", QFile::encodeName(m_root.filePath("sys"))),
          m_dev("QX7710_DEV_ROOT", QFile::encodeName(m_root.filePath("dev")))
    {
        QDir root(m_root.path());
        root.mkpath("dev");
        root.mkpath("sys");
        // Without sys/class/tty there is nothing to enumerate, although both roots exist; this is
        // the case where FT_ListDevices must report FT_IO_ERROR rather than zero devices.
        if (!withTtyClass)
            return;
        root.mkpath("sys/class/tty/console");
        root.mkpath("sys/devices/platform/serial8250/tty/ttyS0");
        root.mkpath("sys/class/tty/ttyS0");
        // A relative link target is resolved from the directory that holds the link: three steps
        // up from sys/class/tty/ttyS0 is sys, which leads to
        // sys/devices/platform/serial8250/tty/ttyS0.
        QFile::link("../../../devices/platform/serial8250/tty/ttyS0",
                    root.filePath("sys/class/tty/ttyS0/device"));
        // The number advances for each tty, USB or not, so every entry gets a device directory of
        // its own and no product file is shared or overwritten.
        int usbPort = 1;
        for (const FakeTty &tty : ttys)
            add(tty, usbPort++);
    }

    // Gives null for an unknown name and for a tty whose node is not a pseudo-terminal. The
    // pointer stays owned by the FakeSystem and must not outlive it.
    Pty *pty(const QString &name) { return m_ptys.value(name).get(); }

private:
    void add(const FakeTty &tty, int usbPort)
    {
        QDir root(m_root.path());
        const QString usbDev = QString("1-%1").arg(usbPort);
        const QString usbDir = "sys/devices/usb1/" + usbDev;
        // For ttyUSB0 on port 1 this is sys/devices/usb1/1-1/1-1:1.0/ttyUSB0, while the
        // description lies in sys/devices/usb1/1-1/product, two levels above the tty's directory.
        const QString portDir = usbDir + "/" + usbDev + ":1.0/" + tty.name;
        if (tty.product.isEmpty()) {
            // A tty whose device has no USB product string two levels up.
            root.mkpath("sys/devices/platform/uart" + QString::number(usbPort) + "/" + tty.name);
            root.mkpath("sys/class/tty/" + tty.name);
            QFile::link("../../../devices/platform/uart" + QString::number(usbPort) + "/" +
                            tty.name,
                        root.filePath("sys/class/tty/" + tty.name + "/device"));
        } else {
            root.mkpath(portDir);
            QFile product(root.filePath(usbDir + "/product"));
            product.open(QIODevice::WriteOnly);
            // The file ends in a line feed, as sysfs attributes do, whereas the description passed
            // to FT_OpenEx has none. A bridge is found only if the layer leaves the line feed out
            // of the comparison.
            product.write(tty.product.toUtf8() + "\n");
            product.close();
            root.mkpath("sys/class/tty/" + tty.name);
            // mid(4) drops the leading "sys/", because the three steps up already end in the sys
            // directory.
            QFile::link("../../../" + portDir.mid(4),
                        root.filePath("sys/class/tty/" + tty.name + "/device"));
        }
        const QString node = root.filePath("dev/" + tty.name);
        switch (tty.node) {
        case FakeTty::PtyNode: {
            auto pty = std::make_shared<Pty>();
            QFile::link(pty->slavePath, node);
            m_ptys.insert(tty.name, pty);
            break;
        }
        case FakeTty::Missing:
            // Nothing creates dev/gone, so opening the node fails while the class entry still
            // counts as a device.
            QFile::link(root.filePath("dev/gone"), node);
            break;
        case FakeTty::RegularFile: {
            QFile file(node);
            file.open(QIODevice::WriteOnly);
            break;
        }
        }
    }

    // Must stay declared before the two ScopedEnv members: members are initialised in declaration
    // order, and their initialisers ask m_root for its paths.
    QTemporaryDir m_root;
    ScopedEnv m_sysfs;
    ScopedEnv m_dev;
    // QMap needs copyable values, which rules out unique_ptr. Each pair lives as long as the
    // system, so the raw pointers from pty() stay valid for a whole test.
    QMap<QString, std::shared_ptr<Pty>> m_ptys;
};

const QString bridge = QStringLiteral("FT232R USB UART");

FT_STATUS openBridge(FT_HANDLE *handle)
{
    QByteArray description = bridge.toLatin1();
    return FT_OpenEx(description.data(), FT_OPEN_BY_DESCRIPTION, handle);
}

// Which fake tty a handle drives: the one whose master sees a byte written through it.
QString ttyOf(FakeSystem &system, FT_HANDLE handle, const QStringList &names)
{
    // The probe is consumed by the receive that finds it. The comparison is with exactly "p", so
    // unread output from earlier writes on the same line would prevent a match. An empty result
    // means that the write failed or no line showed the byte in time.
    char probe = 'p';
    DWORD written = 0;
    if (FT_Write(handle, &probe, 1, &written) != FT_OK)
        return QString();
    // The byte may take its time on a busy machine: every line is watched until it shows.
    const QDeadlineTimer deadline(10000);
    do {
        for (const QString &name : names) {
            if (Pty *pty = system.pty(name); pty && pty->receive(1, 10) == "p")
                return name;
        }
    } while (!deadline.hasExpired());
    return QString();
}

} // namespace

// Lets a QList<FakeTty> travel through a QVariant, which the "ttys" column and its QFETCH depend
// on.
Q_DECLARE_METATYPE(QList<FakeTty>)

class TestFtd2xx : public QObject
{
    Q_OBJECT

private slots:
    void discovery_data();
    void discovery();
    void busyBridgeGivesWayAndIsFreedByClose();
    void lineIsRawAtTheSettingsGiven();
    void statusCountsQueueAndPurgeEmptiesIt();
    void readIsBoundedByCountAndTimeout_data();
    void readIsBoundedByCountAndTimeout();
    void hungUpLineFailsAtOnce();
    void staleAndBadHandlesAreRefused();
    void unsupportedSettingsAreRefused();

private:
    TempWorkDir m_work;
};

void TestFtd2xx::discovery_data()
{
    QTest::addColumn<bool>("withTtyClass");
    QTest::addColumn<QList<FakeTty>>("ttys");
    QTest::addColumn<uint>("listStatus");
    // The count covers each tty with a USB product string, whatever that string says; only opening
    // compares it with the description. A row can therefore list one device and still expect
    // FT_DEVICE_NOT_FOUND.
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("openStatus");
    QTest::addColumn<QString>("openedTty");

    using T = FakeTty;
    QTest::newRow("no tty class") << false << QList<T>() << uint(FT_IO_ERROR) << 0u
                                  << uint(FT_DEVICE_NOT_FOUND) << "";
    QTest::newRow("no USB port") << true << QList<T>{{"ttyS1", "", T::PtyNode}} << uint(FT_OK) << 0u
                                 << uint(FT_DEVICE_NOT_FOUND) << "";
    QTest::newRow("one bridge") << true << QList<T>{{"ttyUSB0", bridge, T::PtyNode}} << uint(FT_OK)
                                << 1u << uint(FT_OK) << "ttyUSB0";
    QTest::newRow("other product")
        << true << QList<T>{{"ttyUSB0", "USB-Serial Controller", T::PtyNode}} << uint(FT_OK) << 1u
        << uint(FT_DEVICE_NOT_FOUND) << "";
    QTest::newRow("product differs in case")
        << true << QList<T>{{"ttyUSB0", "FT232R USB Uart", T::PtyNode}} << uint(FT_OK) << 1u
        << uint(FT_DEVICE_NOT_FOUND) << "";
    QTest::newRow("bridge after other product")
        << true
        << QList<T>{{"ttyUSB0", "USB-Serial Controller", T::PtyNode},
                    {"ttyUSB1", bridge, T::PtyNode}}
        << uint(FT_OK) << 2u << uint(FT_OK) << "ttyUSB1";
    // Sorted as plain text, ttyUSB10 would come before ttyUSB2. The ttys are also created in that
    // order, so neither text order nor creation order passes this row.
    QTest::newRow("two bridges: natural order")
        << true << QList<T>{{"ttyUSB10", bridge, T::PtyNode}, {"ttyUSB2", bridge, T::PtyNode}}
        << uint(FT_OK) << 2u << uint(FT_OK) << "ttyUSB2";
    // A matching bridge exists but cannot be opened, which must be told apart from no match at
    // all: FT_DEVICE_NOT_OPENED, not FT_DEVICE_NOT_FOUND.
    QTest::newRow("node missing") << true << QList<T>{{"ttyUSB0", bridge, T::Missing}}
                                  << uint(FT_OK) << 1u << uint(FT_DEVICE_NOT_OPENED) << "";
    QTest::newRow("node not a terminal") << true << QList<T>{{"ttyUSB0", bridge, T::RegularFile}}
                                         << uint(FT_OK) << 1u << uint(FT_DEVICE_NOT_OPENED) << "";
    // A failed open does not end the search; the next tty with the same description is tried.
    QTest::newRow("unopenable node, then a good one")
        << true << QList<T>{{"ttyUSB0", bridge, T::Missing}, {"ttyUSB1", bridge, T::PtyNode}}
        << uint(FT_OK) << 2u << uint(FT_OK) << "ttyUSB1";
}

void TestFtd2xx::discovery()
{
    QFETCH(bool, withTtyClass);
    QFETCH(QList<FakeTty>, ttys);
    QFETCH(uint, listStatus);
    QFETCH(uint, count);
    QFETCH(uint, openStatus);
    QFETCH(QString, openedTty);

    FakeSystem system(ttys, withTtyClass);
    // The 99 proves that the count is written even when the call fails: the row without a tty
    // class expects 0.
    DWORD devices = 99;
    QCOMPARE(uint(FT_ListDevices(&devices, nullptr, FT_LIST_NUMBER_ONLY)), listStatus);
    QCOMPARE(uint(devices), count);

    // Starts as a non-null value so that the null check below can only pass if a failed open
    // clears the handle itself.
    FT_HANDLE handle = reinterpret_cast<FT_HANDLE>(0x1234);
    QCOMPARE(uint(openBridge(&handle)), openStatus);
    if (openStatus != FT_OK) {
        QVERIFY(handle == nullptr);
        return;
    }
    QStringList names;
    for (const FakeTty &tty : ttys)
        names << tty.name;
    QCOMPARE(ttyOf(system, handle, names), openedTty);
    QCOMPARE(uint(FT_Close(handle)), uint(FT_OK));
}

namespace
{
// Whether the terminal refuses plain opens (TIOCEXCL); -1 when that cannot be asked.
int exclusive(const Pty *pty)
{
    int flag = -1;
    // The exclusive flag belongs to the terminal, not to one descriptor, so the test can read
    // through its own slave what the layer set through another.
    return pty && ::ioctl(pty->slave, TIOCGEXCL, &flag) == 0 ? flag : -1;
}
} // namespace

void TestFtd2xx::busyBridgeGivesWayAndIsFreedByClose()
{
    FakeSystem system({{"ttyUSB0", bridge}, {"ttyUSB1", bridge}});
    const QStringList names{"ttyUSB0", "ttyUSB1"};
    FT_HANDLE first = nullptr, second = nullptr, third = nullptr;
    QCOMPARE(uint(openBridge(&first)), uint(FT_OK));
    QCOMPARE(uint(openBridge(&second)), uint(FT_OK));
    QCOMPARE(ttyOf(system, first, names), QString("ttyUSB0"));
    QCOMPARE(ttyOf(system, second, names), QString("ttyUSB1"));
    // Both bridges match but are held, so the third open runs out of candidates and reports not
    // opened rather than not found.
    QCOMPARE(uint(openBridge(&third)), uint(FT_DEVICE_NOT_OPENED));
    // Held against a plain open too (a serial terminal on the same ttyUSB), not only against
    // programs that ask for the lock; a refused open leaves the holder's hold alone.
    QCOMPARE(exclusive(system.pty("ttyUSB0")), 1);
    QCOMPARE(exclusive(system.pty("ttyUSB1")), 1);

    QCOMPARE(uint(FT_Close(first)), uint(FT_OK));
    QCOMPARE(exclusive(system.pty("ttyUSB0")), 0);
    QCOMPARE(uint(openBridge(&third)), uint(FT_OK));
    QCOMPARE(ttyOf(system, third, names), QString("ttyUSB0"));
    // The same tty is open again, yet under a new handle value, so the closed handle cannot reach
    // the new connection.
    QVERIFY(third != first);
    FT_Close(second);
    FT_Close(third);
}

void TestFtd2xx::lineIsRawAtTheSettingsGiven()
{
    FakeSystem system({{"ttyUSB0", bridge}});
    Pty *pty = system.pty("ttyUSB0");
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));
    QCOMPARE(uint(FT_SetBaudRate(handle, 115200)), uint(FT_OK));
    QCOMPARE(uint(FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE)),
             uint(FT_OK));

    termios tio{};
    // Terminal settings are shared by all descriptors of a terminal, so the test's slave shows
    // what the layer configured.
    QCOMPARE(::tcgetattr(pty->slave, &tio), 0);
    QCOMPARE(cfgetospeed(&tio), speed_t(B115200));
    QCOMPARE(cfgetispeed(&tio), speed_t(B115200));
    QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), tcflag_t(0));

    // Every byte value passes unchanged both ways: no echo, no CR/LF translation, no
    // XON/XOFF, no signal or erase characters, and the wake-up byte 0x0F.
    const QByteArray special("\r\n\x03\x04\x0f\x11\x13\x1a\x7f\xff\x00 OK\r\n", 16);
    DWORD written = 0;
    QCOMPARE(uint(FT_Write(handle, const_cast<char *>(special.constData()), DWORD(special.size()),
                           &written)),
             uint(FT_OK));
    // The explicit length of 16 keeps the NUL inside the data. A layer that treated the buffer as
    // a C string would stop after 10 bytes.
    QCOMPARE(int(written), special.size());
    QCOMPARE(pty->receive(special.size()), special);

    QVERIFY(pty->send(special));
    char buffer[64] = {};
    DWORD got = 0;
    // No wait for the queue is needed here: the read itself waits up to 500 ms for all 16 bytes.
    FT_SetTimeouts(handle, 500, 0);
    QCOMPARE(uint(FT_Read(handle, buffer, DWORD(special.size()), &got)), uint(FT_OK));
    QCOMPARE(QByteArray(buffer, int(got)), special);
    QCOMPARE(pty->receive(1, 100), QByteArray()); // nothing echoed back
    FT_Close(handle);
}

void TestFtd2xx::statusCountsQueueAndPurgeEmptiesIt()
{
    FakeSystem system({{"ttyUSB0", bridge}});
    Pty *pty = system.pty("ttyUSB0");
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));

    DWORD rx = 99, tx = 99, event = 99;
    QCOMPARE(uint(FT_GetStatus(handle, &rx, &tx, &event)), uint(FT_OK));
    QCOMPARE(int(rx), 0);

    QVERIFY(pty->send("S/N=QX77100042\r\n"));
    // The comma expression asks for a fresh status on each retry, since bytes sent to the master
    // need not be queued on the slave at once. The text is 16 bytes long: 4 for "S/N=", 10 for the
    // number and 2 for the line end.
    QTRY_VERIFY_WITH_TIMEOUT((FT_GetStatus(handle, &rx, &tx, &event), rx == 16), 10000);
    QCOMPARE(int(tx), 0);
    QCOMPARE(int(event), 0);

    // A read of part of the queue leaves the rest counted.
    char buffer[32] = {};
    DWORD got = 0;
    QCOMPARE(uint(FT_Read(handle, buffer, 4, &got)), uint(FT_OK));
    QCOMPARE(QByteArray(buffer, int(got)), QByteArray("S/N="));
    FT_GetStatus(handle, &rx, &tx, &event);
    // 16 bytes queued less the 4 just read.
    QCOMPARE(int(rx), 12);

    QCOMPARE(uint(FT_Purge(handle, FT_PURGE_RX)), uint(FT_OK));
    FT_GetStatus(handle, &rx, &tx, &event);
    QCOMPARE(int(rx), 0);

    QVERIFY(pty->send("late"));
    QTRY_VERIFY_WITH_TIMEOUT((FT_GetStatus(handle, &rx, &tx, &event), rx == 4), 10000);
    QCOMPARE(uint(FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX)), uint(FT_OK));
    FT_GetStatus(handle, &rx, &tx, &event);
    QCOMPARE(int(rx), 0);
    FT_Close(handle);
}

void TestFtd2xx::readIsBoundedByCountAndTimeout_data()
{
    QTest::addColumn<QByteArray>("queued");
    QTest::addColumn<int>("asked");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("waitsForTimeout");

    QTest::newRow("all queued bytes") << QByteArray("OK\r\n") << 4 << QByteArray("OK\r\n") << false;
    QTest::newRow("fewer than queued")
        << QByteArray("IDN=QX7710") << 4 << QByteArray("IDN=") << false;
    // Two bytes are there and six are asked for, so the read waits out the time-out and then
    // returns the two with FT_OK: a time-out is not an error, and callers must look at the count.
    QTest::newRow("more than queued") << QByteArray("OK") << 6 << QByteArray("OK") << true;
    QTest::newRow("nothing queued") << QByteArray() << 6 << QByteArray() << true;
}

void TestFtd2xx::readIsBoundedByCountAndTimeout()
{
    QFETCH(QByteArray, queued);
    QFETCH(int, asked);
    QFETCH(QByteArray, expected);
    QFETCH(bool, waitsForTimeout);

    FakeSystem system({{"ttyUSB0", bridge}});
    Pty *pty = system.pty("ttyUSB0");
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));
    // A time-out long enough that a read which does not wait for it stays well below it.
    FT_SetTimeouts(handle, 2000, 0);
    if (!queued.isEmpty()) {
        QVERIFY(pty->send(queued));
        DWORD rx = 0, tx = 0, event = 0;
        // With the bytes already queued before the timer starts, the elapsed time measures the
        // read alone and not the delivery through the pseudo-terminal.
        QTRY_VERIFY_WITH_TIMEOUT((FT_GetStatus(handle, &rx, &tx, &event), int(rx) == queued.size()),
                                 10000);
    }

    char buffer[64];
    // The filler makes an overrun visible: after a read that returns 2 bytes, buffer[2] must still
    // be '#'.
    memset(buffer, '#', sizeof buffer);
    DWORD got = 99;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(uint(FT_Read(handle, buffer, DWORD(asked), &got)), uint(FT_OK));
    const qint64 elapsed = timer.elapsed();
    QCOMPARE(QByteArray(buffer, int(got)), expected);
    QCOMPARE(buffer[got], '#'); // nothing written past the bytes returned
    if (waitsForTimeout) {
        // The lower bound leaves 10 ms of tolerance below the 2000 ms time-out, and the upper one
        // leaves room for a busy machine.
        QVERIFY2(elapsed >= 1990 && elapsed < 10000, QByteArray::number(elapsed));
    } else {
        QVERIFY2(elapsed < 2000, QByteArray::number(elapsed));
    }
    FT_Close(handle);
}

void TestFtd2xx::hungUpLineFailsAtOnce()
{
    FakeSystem system({{"ttyUSB0", bridge}});
    Pty *pty = system.pty("ttyUSB0");
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));
    // Twice the 5000 ms allowed below for all three calls together, so a single read that waited
    // for its time-out would fail the test.
    FT_SetTimeouts(handle, 10000, 0);
    pty->closeMaster();

    QElapsedTimer timer;
    timer.start();
    DWORD rx = 99, tx = 99, event = 99;
    QCOMPARE(uint(FT_GetStatus(handle, &rx, &tx, &event)), uint(FT_IO_ERROR));
    // The count is cleared on failure too, so a caller that ignores the status does not see stale
    // bytes as queued.
    QCOMPARE(int(rx), 0);
    char buffer[16];
    DWORD got = 99;
    QCOMPARE(uint(FT_Read(handle, buffer, 6, &got)), uint(FT_IO_ERROR));
    QCOMPARE(int(got), 0);
    char bytes[] = "#?IDN*";
    DWORD written = 0;
    QCOMPARE(uint(FT_Write(handle, bytes, 6, &written)), uint(FT_IO_ERROR));
    QVERIFY2(timer.elapsed() < 5000, "a dead line must not cost the read time-out");
    // A hang-up does not invalidate the handle; it still has to be closed, and closing succeeds.
    QCOMPARE(uint(FT_Close(handle)), uint(FT_OK));
}

void TestFtd2xx::staleAndBadHandlesAreRefused()
{
    FakeSystem system({{"ttyUSB0", bridge}});
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));
    QCOMPARE(uint(FT_Close(handle)), uint(FT_OK));

    // Three kinds of bad handle: one that was valid until closed, null, and a value no open gave
    // out. Each must be refused by lookup, since following the closed one as a pointer would touch
    // freed memory.
    for (FT_HANDLE bad : {handle, FT_HANDLE(nullptr), reinterpret_cast<FT_HANDLE>(-1)}) {
        char buffer[8];
        DWORD n = 99, tx = 99, event = 99;
        QCOMPARE(uint(FT_Close(bad)), uint(FT_INVALID_HANDLE));
        QCOMPARE(uint(FT_Purge(bad, FT_PURGE_RX)), uint(FT_INVALID_HANDLE));
        QCOMPARE(uint(FT_SetTimeouts(bad, 1000, 0)), uint(FT_INVALID_HANDLE));
        QCOMPARE(uint(FT_SetBaudRate(bad, 115200)), uint(FT_INVALID_HANDLE));
        QCOMPARE(uint(FT_GetStatus(bad, &n, &tx, &event)), uint(FT_INVALID_HANDLE));
        QCOMPARE(int(n), 0);
        QCOMPARE(uint(FT_Read(bad, buffer, 8, &n)), uint(FT_INVALID_HANDLE));
        QCOMPARE(uint(FT_Write(bad, buffer, 8, &n)), uint(FT_INVALID_HANDLE));
    }

    // A new open never hands out the closed handle again.
    FT_HANDLE again = nullptr;
    QCOMPARE(uint(openBridge(&again)), uint(FT_OK));
    QVERIFY(again != handle);
    FT_Close(again);
}

void TestFtd2xx::unsupportedSettingsAreRefused()
{
    FakeSystem system({{"ttyUSB0", bridge}});
    FT_HANDLE handle = nullptr;
    QCOMPARE(uint(openBridge(&handle)), uint(FT_OK));
    // termios has no speed constant for 12345 baud, so the rate is refused rather than rounded to
    // a near one.
    QCOMPARE(uint(FT_SetBaudRate(handle, 12345)), uint(FT_INVALID_PARAMETER));
    QCOMPARE(uint(FT_SetDataCharacteristics(handle, 7, FT_STOP_BITS_1, FT_PARITY_NONE)),
             uint(FT_INVALID_PARAMETER));
    QCOMPARE(uint(FT_Purge(handle, 4)), uint(FT_INVALID_PARAMETER));
    DWORD count = 0;
    QCOMPARE(uint(FT_ListDevices(&count, nullptr, 0)), uint(FT_INVALID_PARAMETER));
    FT_HANDLE other = nullptr;
    QByteArray description = bridge.toLatin1();
    // The only bridge is still held by the first handle, so a search would end in
    // FT_DEVICE_NOT_OPENED. Expecting FT_INVALID_PARAMETER shows that the flag is judged first.
    QCOMPARE(uint(FT_OpenEx(description.data(), 1, &other)), uint(FT_INVALID_PARAMETER));
    FT_Close(handle);
}

// The tests need no window system, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestFtd2xx)
#include "test_ftd2xx.moc"
