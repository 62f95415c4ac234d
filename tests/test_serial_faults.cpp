// The serial transport when the port or the line misbehaves: ports that cannot be opened or
// are held elsewhere, a line that drops or never stops talking, closing after a time-out,
// and the line settings that reach the tty.
#include "comports.h"
#include "modalanswerer.h"
#include "simfixture.h"
#include "sportqx7710.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace
{

// A bare pseudo-terminal presented as COM3, for what the simulator does not play.
class Pty
{
public:
    Pty()
    {
        char name[128] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
            return;
        m_path = QString::fromLocal8Bit(name);
        m_env.reset(new ScopedEnv("QX7710_COM_DIR", m_map.path().toLocal8Bit()));
        m_valid = QFile::link(m_path, QDir(m_map.path()).filePath("COM3"));
    }
    ~Pty()
    {
        stopTalking();
        ::close(m_slave);
        ::close(m_master);
    }
    bool isValid() const { return m_valid; }
    int slave() const { return m_slave; }

    // Writes one byte every intervalMs until stopped: a line that never falls silent.
    void startTalking(int intervalMs)
    {
        m_talking = true;
        m_talker = std::thread([this, intervalMs] {
            while (m_talking) {
                [[maybe_unused]] const ssize_t n = ::write(m_master, "x", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
        });
    }
    void stopTalking()
    {
        m_talking = false;
        if (m_talker.joinable())
            m_talker.join();
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QTemporaryDir m_map;
    std::unique_ptr<ScopedEnv> m_env;
    bool m_valid = false;
    std::atomic<bool> m_talking{false};
    std::thread m_talker;
};

double mainThreadCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

const char heldMarker[] = "PORT-HELD";

} // namespace

class TestSerialFaults : public QObject
{
    Q_OBJECT
private slots:
    void openFailure_data();
    void openFailure();
    void heldByAnotherProcess();
    void closeAfterTimeout();
    void hangUp_data();
    void hangUp();
    void lineSettings_data();
    void lineSettings();
    void lineThatNeverFallsSilent();
};

// The critical box shows the port's own text; nothing is left open or marked connected.
void TestSerialFaults::openFailure_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QString>("text");
    QTest::newRow("no such port") << "COM250,115200,8,N,1"
                                  << "No such file or directory";
    QTest::newRow("baud rate not a number") << "COM7,fast,8,N,1"
                                            << "Invalid baud rate value";
    QTest::newRow("port name only") << "COM7"
                                    << "Invalid baud rate value";
}

void TestSerialFaults::openFailure()
{
    QFETCH(QString, settings);
    QFETCH(QString, text);
    SimFixture sim;
    QVERIFY(sim.isValid());
    SPortQx7710 port;
    QVERIFY(!port.sendCommand("#SIAT 10*")); // an earlier failure: -201

    ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    port.setPortSettings(settings);
    QVERIFY(!port.openDevice());
    QVERIFY(!port.connected);
    QCOMPARE(port.getLastError(), -201);
    QCOMPARE(answerer.count(), 1);
    const RecordedBox &box = answerer.last();
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.buttons.size(), 1);

    // A port opened and then refused its settings was closed again: it can be opened now.
    port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
    QVERIFY(port.openDevice());
    QVERIFY(port.sendCommand("#SIAT 10*"));
    QCOMPARE(answerer.count(), 1);
}

void TestSerialFaults::heldByAnotherProcess()
{
    if (childScenario() == "hold") {
        // The other process: holds COM7 until its input closes.
        SPortQx7710 port;
        port.setPortSettings("COM7,115200,8,N,1");
        if (!port.openDevice())
            QFAIL("the holder could not open the port");
        std::printf("%s\n", heldMarker);
        std::fflush(stdout);
        QFile in;
        in.open(stdin, QIODevice::ReadOnly);
        in.readAll();
        port.closeDevice();
        return;
    }

    SimFixture sim;
    QVERIFY(sim.isValid());
    QProcess holder;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QX_CHILD", "hold");
    holder.setProcessEnvironment(env);
    holder.start(QCoreApplication::applicationFilePath(), {"heldByAnotherProcess"});
    QVERIFY(holder.waitForStarted(60000));
    // The child may take its time to start on a busy machine: only its marker ends the wait.
    QByteArray output;
    const bool held = waitUntil(
        [&] {
            output += holder.readAllStandardOutput();
            return output.contains(heldMarker) || holder.state() == QProcess::NotRunning;
        },
        60000);
    QVERIFY2(held && output.contains(heldMarker), output.constData());

    // What the port itself says when asked now; the box must show exactly that.
    QSerialPort probe(comPortLocation("COM7"));
    QVERIFY(!probe.open(QIODevice::ReadWrite));
    const QString portText = probe.errorString();
    QVERIFY(!portText.isEmpty());

    SPortQx7710 port;
    port.setPortSettings("COM7,115200,8,N,1");
    ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    QVERIFY(!port.openDevice());
    QVERIFY(!port.connected);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QString("QX7710Utility"));
    QCOMPARE(answerer.last().text, portText);

    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(60000));
    QVERIFY(port.openDevice());
    QVERIFY(port.sendCommand("#SIAT 10*"));
}

// A wait that ran out is no reason to keep a closed port marked open: the transport closes,
// and opens again.
void TestSerialFaults::closeAfterTimeout()
{
    SimFixture sim;
    QVERIFY(sim.isValid());
    SPortQx7710 port;
    port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
    QVERIFY(port.openDevice());
    sim.server().setFault("#SIAT", SimFault{SimFault::Silent, 0, 0, 1});
    QVERIFY(!port.sendCommand("#SIAT 10*"));
    QCOMPARE(port.getLastError(), -103);

    QVERIFY(port.closeDevice());
    QVERIFY(!port.connected);
    QCOMPARE(port.getLastError(), -103);
    QVERIFY(port.openDevice());
    QVERIFY(port.sendCommand("#SIAT 10*"));
}

// The other end hangs up during an exchange or between exchanges. The event loop must not
// spin on the dead line, every later exchange fails at once, and the transport still closes
// and opens the new line.
void TestSerialFaults::hangUp_data()
{
    QTest::addColumn<bool>("duringExchange");
    QTest::newRow("during an exchange") << true;
    QTest::newRow("between exchanges") << false;
}

void TestSerialFaults::hangUp()
{
    QFETCH(bool, duringExchange);
    SimFixture sim;
    QVERIFY(sim.isValid());
    SPortQx7710 port;
    port.setPortSettings(sim.comPortName() + ",115200,8,N,1");
    QVERIFY(port.openDevice());
    QVERIFY(port.sendCommand("#SIAT 10*"));

    // A dead line ends a wait at once: with a wait of a minute, anything well short of it
    // shows that, however busy the machine.
    constexpr quint16 longWaitMs = 60000;
    QElapsedTimer clock;
    if (duringExchange) {
        sim.server().setFault("#SIAT", SimFault{SimFault::HangUp, 0, 0, 1});
        clock.start();
        QVERIFY(!port.sendCommand("#SIAT 20*", longWaitMs));
        QCOMPARE(port.getLastError(), -103);
        QVERIFY(clock.elapsed() < longWaitMs / 2);
    } else {
        sim.server().hangUp();
    }

    // A loop spinning on the dead line would take most of the second's CPU time, even on a
    // busy machine; a quiet one takes next to none.
    const double cpuBefore = mainThreadCpuMs();
    QTest::qWait(1000);
    const double cpuUsed = mainThreadCpuMs() - cpuBefore;
    QVERIFY2(cpuUsed < 150, qPrintable(QString("%1 ms of CPU while idle").arg(cpuUsed)));

    // Every later exchange fails at once: five of them stay below one reply wait.
    port.lastError = 0;
    clock.start();
    QVERIFY(!port.sendCommand("#SIPA ON*"));
    QCOMPARE(port.getLastError(), -103);
    QString text;
    QVERIFY(!port.query("#?BAT*", text, 5));
    QVERIFY(!port.getIdentity(text));
    QVERIFY(!port.getSerialNumber(text));
    QVERIFY(!port.setRfOutput(true));
    QVERIFY(clock.elapsed() < 1000);
    QVERIFY(port.connected);

    QVERIFY(port.closeDevice());
    QVERIFY(!port.connected);
    QVERIFY(sim.restartServer());
    QVERIFY(port.openDevice());
    QVERIFY(port.sendCommand("#SIPA ON*"));
}

// The settings string reaches the tty; keys the tables lack fall back to the value 0. A
// pseudo-terminal keeps the speed and the stop bits; it always has eight data bits and no
// parity, and refuses a port that asks for parity, so an open that succeeds shows that a
// parity key the table lacks came out as no parity.
void TestSerialFaults::lineSettings_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<speed_t>("speed");
    QTest::addColumn<bool>("twoStopBits");

    QTest::newRow("COM3,115200,8,N,1") << "COM3,115200,8,N,1" << speed_t(B115200) << false;
    QTest::newRow("COM3,9600,8,N,2") << "COM3,9600,8,N,2" << speed_t(B9600) << true;
    QTest::newRow("unknown parity key") << "COM3,19200,8,X,2" << speed_t(B19200) << true;
    QTest::newRow("unknown data and stop keys") << "COM3,57600,9,N,3" << speed_t(B57600) << false;
}

void TestSerialFaults::lineSettings()
{
    QFETCH(QString, settings);
    QFETCH(speed_t, speed);
    QFETCH(bool, twoStopBits);

    Pty pty;
    QVERIFY(pty.isValid());
    // Start from the opposite of what is expected, so that each setting has to be made.
    termios tio{};
    QCOMPARE(::tcgetattr(pty.slave(), &tio), 0);
    ::cfsetspeed(&tio, B1200);
    tio.c_cflag = twoStopBits ? (tio.c_cflag & ~tcflag_t(CSTOPB)) : (tio.c_cflag | CSTOPB);
    tio.c_cflag |= CRTSCTS;
    QCOMPARE(::tcsetattr(pty.slave(), TCSANOW, &tio), 0);

    SPortQx7710 port;
    port.setPortSettings(settings);
    ModalAnswerer answerer;
    QVERIFY(port.openDevice());
    QCOMPARE(answerer.count(), 0);

    QCOMPARE(::tcgetattr(pty.slave(), &tio), 0);
    QCOMPARE(::cfgetospeed(&tio), speed);
    QCOMPARE(::cfgetispeed(&tio), speed);
    QCOMPARE(bool(tio.c_cflag & CSTOPB), twoStopBits);
    QVERIFY(!(tio.c_cflag & CRTSCTS));
    QVERIFY(port.closeDevice());
}

// Pieces that keep coming, each well within the wait but too slowly to make up the reply's
// length before the limit, must not hold the caller for ever.
void TestSerialFaults::lineThatNeverFallsSilent()
{
    Pty pty;
    QVERIFY(pty.isValid());
    SPortQx7710 port;
    port.setPortSettings("COM3,115200,8,N,1");
    QVERIFY(port.openDevice());
    pty.startTalking(200); // 29 bytes would take 5.8 s

    QString identity;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(port.getIdentity(identity));
    const qint64 elapsed = clock.elapsed();
    pty.stopTalking();
    // At most one more reply wait after the limit, with room for a busy machine.
    QVERIFY2(elapsed >= SPortQx7710::replyCollectLimitMs &&
                 elapsed < SPortQx7710::replyCollectLimitMs + 3000,
             qPrintable(QString::number(elapsed)));
    QVERIFY(identity.startsWith("xxx"));
    QVERIFY(port.closeDevice());
}

QX_TEST_MAIN_PARALLEL(TestSerialFaults)
#include "test_serial_faults.moc"
