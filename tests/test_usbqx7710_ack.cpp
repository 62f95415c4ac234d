// Acknowledgements on the USB transport, byte for byte: `sendCommand` accepts "OK" anywhere
// in the reply, `setRfOutput` only in its fifth and sixth byte. A scripted bridge answers
// every command with the same bytes, so each reply can be shaped exactly.

#include "commands.h"
#include "simpresent.h"
#include "testenv.h"
#include "usbqx7710.h"
#include "parallelmain.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace
{

// A pseudo-terminal presented as the FT232R; every '*' it receives is answered with `head`,
// then, `gapMs` later, with `tail`.
class ScriptedBridge
{
public:
    // If no pseudo-terminal can be had, the bridge stays invalid and no thread is started. The
    // thread comes last, when the members it uses are set.
    ScriptedBridge(const QByteArray &head, int gapMs, const QByteArray &tail)
        : m_head(head), m_tail(tail), m_gapMs(gapMs)
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_valid = presentAsFt232r(m_root.path(), QString::fromLocal8Bit(name));
        m_sysfs = std::make_unique<ScopedEnv>("QX7710_SYSFS_ROOT",
                                              QFile::encodeName(m_root.filePath("sys")));
        m_dev = std::make_unique<ScopedEnv>("QX7710_DEV_ROOT",
                                            QFile::encodeName(m_root.filePath("dev")));
        m_thread = std::thread([this] { serve(); });
    }
    // The thread is joined before the descriptors are closed, since it uses the master until it
    // ends. It is not joinable if the constructor returned early.
    ~ScriptedBridge()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_master);
        ::close(m_slave);
    }
    bool isValid() const { return m_valid; }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd pfd{m_master, POLLIN, 0};
            // The 20 ms limit lets the loop notice m_stop even when nothing arrives.
            if (::poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN))
                continue;
            char buffer[512];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            // Commands may arrive split or several in one read. Looking at single bytes for '*'
            // answers each command once in either case.
            for (ssize_t i = 0; i < n; ++i) {
                if (buffer[i] != '*')
                    continue;
                write(m_head);
                if (!m_tail.isEmpty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_gapMs));
                    write(m_tail);
                }
            }
        }
    }
    void write(const QByteArray &bytes)
    {
        // A short or failed write makes the bridge invalid, which the test checks again at its
        // end.
        if (::write(m_master, bytes.constData(), size_t(bytes.size())) != bytes.size())
            m_valid = false;
    }

    QTemporaryDir m_root;
    std::unique_ptr<ScopedEnv> m_sysfs;
    std::unique_ptr<ScopedEnv> m_dev;
    QByteArray m_head;
    QByteArray m_tail;
    int m_gapMs = 0;
    int m_master = -1;
    // Held open by the bridge as well: on Linux, a master whose last slave descriptor is closed
    // reports a hang-up.
    int m_slave = -1;
    // Written by the bridge's thread and read by the test's, hence atomic.
    std::atomic<bool> m_valid{false};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestUsbAcknowledge : public QObject
{
    Q_OBJECT

private slots:
    void acknowledgement_data();
    void acknowledgement();

private:
    TempWorkDir m_work;
};

void TestUsbAcknowledge::acknowledgement_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("sendCode"); // 0: accepted
    QTest::addColumn<int>("rfCode");

    // The two line ends fill bytes one to four, so "OK" lies in the fifth and sixth and both calls
    // accept it. In the next row it lies in the first and second, which is enough for sendCommand
    // alone.
    QTest::newRow("OK last") << QByteArray("\r\n\r\nOK") << 0 << QByteArray() << 0 << 0;
    QTest::newRow("OK first") << QByteArray("OK\r\n\r\n") << 0 << QByteArray() << 0 << -102;
    QTest::newRow("OK in the middle") << QByteArray("\r\nOK\r\n") << 0 << QByteArray() << 0 << -102;
    QTest::newRow("OK further on")
        << QByteArray("\r\n\r\nER\r\nOK") << 0 << QByteArray() << 0 << -102;
    QTest::newRow("six bytes without OK")
        << QByteArray("\r\n\r\nER") << 0 << QByteArray() << -102 << -102;
    QTest::newRow("lower-case ok") << QByteArray("\r\n\r\nok") << 0 << QByteArray() << -102 << -102;
    // The halves come at different polls; together they are the acknowledgement.
    QTest::newRow("three bytes, then three")
        << QByteArray("\r\n\r") << 600 << QByteArray("\nOK") << 0 << 0;
    // "OK" is there, but the reply stops at four bytes. sendCommand keeps waiting for six and
    // times out, while setRfOutput reports a wrong acknowledgement.
    QTest::newRow("four bytes only") << QByteArray("\r\nOK") << 0 << QByteArray() << -1006 << -102;
}

void TestUsbAcknowledge::acknowledgement()
{
    QFETCH(QByteArray, head);
    QFETCH(int, gapMs);
    QFETCH(QByteArray, tail);
    QFETCH(int, sendCode);
    QFETCH(int, rfCode);

    // Declared before the transport, so the line outlives it.
    ScriptedBridge bridge(head, gapMs, tail);
    QVERIFY(bridge.isValid());
    USBQx7710 usb;
    QVERIFY(usb.openDevice());

    QCOMPARE(usb.sendCommand(cmdSiroOn), sendCode == 0);
    QCOMPARE(usb.getLastError(), sendCode);

    // A successful call leaves the code as it was, and in the row "six bytes without OK" both
    // calls end in -102. After the reset, the code can come only from setRfOutput.
    usb.lastError = 0;
    QCOMPARE(usb.setRfOutput(true), rfCode == 0);
    QCOMPARE(usb.getLastError(), rfCode);
    QVERIFY(bridge.isValid());
}

QX_TEST_GUILESS_MAIN_PARALLEL_ROWS(TestUsbAcknowledge)
#include "test_usbqx7710_ack.moc"
