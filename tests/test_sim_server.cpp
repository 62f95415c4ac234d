// The simulator on a real pseudo-terminal: round trips, the wire log, the faults it plays,
// hang-up, the adapters a reply may go through, the places it presents itself in, and the
// qx7710-sim program.

#include "parallelmain.h"
#include "simfixture.h"
#include "simpresent.h"
#include "simserver.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace
{

const QByteArray ack = "\r\n\r\nOK";
const QByteArray refused = "\r\n\r\nER";

struct Arrival {
    qint64 ms; // since the command was written
    QByteArray bytes;
};

// The program's side of the line, opened the plain way.
class Line
{
public:
    explicit Line(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY))
    {
    }
    ~Line()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    bool write(const QByteArray &bytes)
    {
        m_clock.start();
        return ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

    // Everything that arrives until `expected` bytes are in or timeoutMs have passed, one
    // entry per read, stamped from the last write.
    QList<Arrival> collect(int expected, int timeoutMs, bool *hungUp = nullptr)
    {
        QList<Arrival> arrivals;
        int total = 0;
        QElapsedTimer waited;
        waited.start();
        while (total < expected || expected < 0) {
            const int left = timeoutMs - int(waited.elapsed());
            if (left <= 0)
                break;
            pollfd fd{m_fd, POLLIN, 0};
            if (::poll(&fd, 1, left) <= 0)
                break;
            char buffer[8192];
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) { // the other end has gone
                if (hungUp)
                    *hungUp = true;
                break;
            }
            arrivals.append({m_clock.elapsed(), QByteArray(buffer, int(n))});
            total += int(n);
        }
        return arrivals;
    }

    QByteArray exchange(const QByteArray &command, int expected, int timeoutMs = 10000)
    {
        QByteArray all;
        if (write(command))
            for (const Arrival &a : collect(expected, timeoutMs))
                all += a.bytes;
        return all;
    }

private:
    int m_fd;
    QElapsedTimer m_clock;
};

QByteArray joined(const QList<Arrival> &arrivals)
{
    QByteArray all;
    for (const Arrival &a : arrivals)
        all += a.bytes;
    return all;
}

QString linkTarget(const QString &path)
{
    return QFileInfo(path).symLinkTarget();
}

// The longest reply there is (1363 bytes, 118 ms on the wire), and the least time it takes to
// reach the program through an adapter. However late a reader, it cannot take all of it in
// one read unless it was held up for the whole of that time.
const QByteArray longQuery = "#?ADC*";

QByteArray longReply()
{
    return SimInstrument().reply(longQuery);
}

qint64 lineMs(const QByteArray &reply)
{
    return qint64(reply.size() * SimLineSettings::byteMicros() / 1000);
}

// The simulator program, started on a COM map folder of its own with the given options: its
// banner once it is up; nothing when it refused the options and ended.
QByteArray startProgram(QProcess &sim, const QString &mapDir, const QStringList &options)
{
    sim.start(qEnvironmentVariable("QX_SIM_PROGRAM"),
              QStringList{"--com-dir", mapDir, "--no-usb"} + options);
    if (!sim.waitForStarted(5000))
        return {};
    QByteArray out;
    waitUntil(
        [&] {
            sim.waitForReadyRead(50);
            out += sim.readAllStandardOutput();
            return out.contains("Commands received") || sim.state() == QProcess::NotRunning;
        },
        10000);
    return out.contains("Commands received") ? out : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(SimFault::Kind)

class TestSimServer : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip();
    void wakeUpOverTheLine();
    void noiseDoesNotStall();
    void faults_data();
    void faults();
    void faultCountsAndPrecedence();
    void heldAnswerWaitsForRelease();
    void calibrationLogIsStreamed();
    void hangUpAndRestart_data();
    void hangUpAndRestart();
    void cutMidReply_data();
    void cutMidReply();
    void splitOnSlowLines_data();
    void splitOnSlowLines();
    void splitAfterText_data();
    void splitAfterText();
    void leadOpensTheAnswer();
    void waitForCommandsIsBounded();
    void lineDeliversInPieces_data();
    void lineDeliversInPieces();
    void lineCarriesRepliesUntilSentAndHangUp();
    void presentAsComPort();
    void presentAsFt232r();
    void fixtureRestoresEnvironment();
    void program();
    void programOptions_data();
    void programOptions();
    void controlChannel_data();
    void controlChannel();
};

void TestSimServer::roundTrip()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    SimServer &server = fixture.server();
    QVERIFY(server.ptyPath().startsWith("/dev/pts/"));

    // Through the COM map, as the program finds it
    Line line(fixture.comMapDir() + "/COM7");
    QVERIFY(line.isOpen());
    QVERIFY(line.write("#?IDN*"));
    // In one write; a busy line may still hand it over in pieces.
    QCOMPARE(joined(line.collect(31, 10000)), QByteArray("IDN=QX7710-FW - 1.07 12/03/24\r\n"));

    QCOMPARE(line.exchange("#SIAT 20*", 6), ack);
    server.withInstrument([](SimInstrument &i) { QCOMPARE(i.attenuationDb, 20); });

    QVERIFY(server.waitForCommands(2, 10000));
    const QList<SimLogEntry> log = server.wireLog();
    QCOMPARE(server.commands(), QStringList({"#?IDN*", "#SIAT 20*"}));
    QVERIFY(log.at(0).ms >= 0);
    QVERIFY(log.at(1).ms >= log.at(0).ms);

    server.clearLog();
    QVERIFY(server.commands().isEmpty());
}

void TestSimServer::wakeUpOverTheLine()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    Line line(fixture.server().ptyPath());
    QVERIFY(line.isOpen());

    QCOMPARE(line.exchange("#?IPS*", 1, 200), QByteArray()); // off: silent

    const QByteArray burst(320, '\x0F');
    QVERIFY(line.write(burst.left(100)));
    QTest::qWait(20);
    QVERIFY(line.write(burst.mid(100, 150)));
    QTest::qWait(20);
    QVERIFY(line.write(burst.mid(250)));
    QCOMPARE(joined(line.collect(11, 10000)), QByteArray("QX7710 ON\r\n"));
    QCOMPARE(line.exchange("#?IPS*", 7), QByteArray("IPS=0\r\n"));
    QCOMPARE(fixture.server().commands(), QStringList({"#?IPS*", "<WAKEUP>", "#?IPS*"}));
}

// A line full of noise never stalls the instrument: the next command is answered.
void TestSimServer::noiseDoesNotStall()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    Line line(fixture.server().ptyPath());
    QVERIFY(line.isOpen());
    QByteArray noise;
    for (int i = 0; i < 20000; ++i) {
        const char c = char((i * 7919) % 256);
        noise.append(c == '#' ? 'x' : c);
    }
    QVERIFY(line.write(noise));
    QCOMPARE(line.exchange("#?S/N*", 16), QByteArray("S/N=QX77100042\r\n"));
    QCOMPARE(fixture.server().commands(), QStringList({"#?S/N*"}));
}

// Each fault as the program's side of the line sees it, and whether the command was still
// carried out.
void TestSimServer::faults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<SimFault::Kind>("kind");
    QTest::addColumn<int>("ms");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QByteArray>("received");
    // Size of the first read, -1: any. A split reply's pieces may reach a reader that is late
    // as one read; only a reader that saw them apart can check the first one's size.
    QTest::addColumn<int>("firstChunk");
    QTest::addColumn<int>("minDelayMs"); // before the first byte
    QTest::addColumn<int>("minLastMs");  // before the last byte
    QTest::addColumn<bool>("carriedOut");

    QTest::newRow("silent") << "#SIAT 30*" << SimFault::Silent << 0 << 0 << QByteArray() << -1 << 0
                            << 0 << false;
    QTest::newRow("refuse") << "#SIAT 30*" << SimFault::Refuse << 0 << 0 << refused << 6 << 0 << 0
                            << false;
    QTest::newRow("delay") << "#SIAT 30*" << SimFault::Delay << 250 << 0 << ack << 6 << 240 << 0
                           << true;
    QTest::newRow("split") << "#SIAT 30*" << SimFault::Split << 250 << 3 << ack << 3 << 0 << 240
                           << true;
    QTest::newRow("split in half")
        << "#SIAT 30*" << SimFault::Split << 100 << 0 << ack << 3 << 0 << 90 << true;
    QTest::newRow("short") << "#SIAT 30*" << SimFault::Short << 0 << 3 << ack.left(3) << 3 << 0 << 0
                           << true;
    QTest::newRow("garbage") << "#SIAT 30*" << SimFault::Garbage << 0 << 10
                             << QByteArray("\xFE\x00\x7F\x81\x1B?\xA5\x13\xFE\x00", 10) << -1 << 0
                             << 0 << true;
    QTest::newRow("by prefix") << "#SIAT" << SimFault::Refuse << 0 << 0 << refused << 6 << 0 << 0
                               << false;
    QTest::newRow("every command")
        << "" << SimFault::Refuse << 0 << 0 << refused << 6 << 0 << 0 << false;
    QTest::newRow("other command untouched")
        << "#SIAT 10*" << SimFault::Refuse << 0 << 0 << ack << 6 << 0 << 0 << true;
}

void TestSimServer::faults()
{
    QFETCH(QString, key);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, ms);
    QFETCH(int, bytes);
    QFETCH(QByteArray, received);
    QFETCH(int, firstChunk);
    QFETCH(int, minDelayMs);
    QFETCH(int, minLastMs);
    QFETCH(bool, carriedOut);

    SimFixture fixture;
    QVERIFY(fixture.isValid());
    SimFault fault;
    fault.kind = kind;
    fault.ms = ms;
    fault.bytes = bytes;
    fixture.server().setFault(key, fault);
    Line line(fixture.server().ptyPath());
    QVERIFY(line.isOpen());

    QVERIFY(line.write("#SIAT 30*"));
    const QList<Arrival> arrivals =
        line.collect(received.isEmpty() ? 1 : received.size(), received.isEmpty() ? 300 : 10000);
    QCOMPARE(joined(arrivals), received);
    if (!arrivals.isEmpty()) {
        if (firstChunk >= 0 && (kind != SimFault::Split || arrivals.size() > 1))
            QCOMPARE(arrivals.first().bytes.size(), firstChunk);
        QVERIFY2(arrivals.first().ms >= minDelayMs, QByteArray::number(arrivals.first().ms));
        QVERIFY2(arrivals.last().ms >= minLastMs, QByteArray::number(arrivals.last().ms));
    }
    QCOMPARE(fixture.server().commands(), QStringList({"#SIAT 30*"}));
    fixture.server().withInstrument(
        [&](SimInstrument &i) { QCOMPARE(i.attenuationDb, carriedOut ? 30 : 0); });
}

// A held answer leaves only when released, and the answers behind it wait with it.
void TestSimServer::heldAnswerWaitsForRelease()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.server().setFault("#SIAT 30*", {SimFault::Hold, 0, 0, 1});
    Line line(fixture.server().ptyPath());
    QVERIFY(line.isOpen());

    QVERIFY(line.write("#SIAT 30*"));
    QVERIFY(line.write("#SIAT 10*"));
    QVERIFY(fixture.server().waitForCommands(2, 10000));
    QVERIFY(line.collect(1, 300).isEmpty());
    fixture.server().releaseHeld();
    QCOMPARE(joined(line.collect(2 * ack.size(), 10000)), ack + ack);
    fixture.server().withInstrument([](SimInstrument &i) { QCOMPARE(i.attenuationDb, 10); });
}

// Exact entries win over prefixes, prefixes over "", and counted faults wear off.
void TestSimServer::faultCountsAndPrecedence()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    SimServer &server = fixture.server();
    SimFault refuse;
    refuse.kind = SimFault::Refuse;
    SimFault silentOnce;
    silentOnce.kind = SimFault::Silent;
    silentOnce.count = 1;
    SimFault shortTwice;
    shortTwice.kind = SimFault::Short;
    shortTwice.bytes = 3;
    shortTwice.count = 2;
    server.setFault("", refuse);
    server.setFault("#SIPS", silentOnce);
    server.setFault("#SIPS 3*", shortTwice);

    Line line(server.ptyPath());
    QVERIFY(line.isOpen());
    QCOMPARE(line.exchange("#SIPS 3*", 3), QByteArray("\r\n\r"));
    QCOMPARE(line.exchange("#SIPS 3*", 3), QByteArray("\r\n\r"));
    QCOMPARE(line.exchange("#SIPS 3*", 1, 200), QByteArray()); // the prefix's, once
    QCOMPARE(line.exchange("#SIPS 3*", 6), refused);           // then the one for all
    QCOMPARE(line.exchange("#?S/N*", 6), refused);

    SimFault none;
    server.setFault("", none); // kind None removes the entry
    QCOMPARE(line.exchange("#?IPS*", 7), QByteArray("IPS=3\r\n"));
    server.setFault("", refuse);
    server.clearFaults();
    QCOMPARE(line.exchange("#?IPS*", 7), QByteArray("IPS=3\r\n"));
}

// The log comes after the acknowledgement, in pieces spread over time, while the closing
// words arrive whole.
void TestSimServer::calibrationLogIsStreamed()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.server().withInstrument([](SimInstrument &i) {
        i.aclSteps = 2;
        i.aclStepMs = 60;
    });
    Line line(fixture.server().ptyPath());
    QVERIFY(line.isOpen());
    QVERIFY(line.write("#SACL*"));
    QList<Arrival> arrivals;
    while (!joined(arrivals).contains("Successfully Terminated\r\n")) {
        const QList<Arrival> more = line.collect(1, 10000);
        QVERIFY(!more.isEmpty());
        arrivals += more;
    }
    // A late reader may take several lines at once; what shows the streaming is that the
    // acknowledgement leads and the closing words come no earlier than three steps on.
    QVERIFY(arrivals.first().bytes.startsWith(ack));
    QCOMPARE(joined(arrivals), ack + "Calibration step 1 of 2 ... done\r\n"
                                     "Calibration step 2 of 2 ... done\r\n"
                                     "Autocalibration Successfully Terminated\r\n");
    QVERIFY2(arrivals.last().ms >= 3 * 60, QByteArray::number(arrivals.last().ms));
    QVERIFY(arrivals.last().bytes.contains("Successfully Terminated"));
}

// A hang-up, played as a fault or asked for, drops the line; a restart gives a new line in
// the same places, and the instrument keeps its state.
void TestSimServer::hangUpAndRestart_data()
{
    QTest::addColumn<bool>("asFault");
    QTest::newRow("fault") << true;
    QTest::newRow("hangUp()") << false;
}

void TestSimServer::hangUpAndRestart()
{
    QFETCH(bool, asFault);
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    SimServer &server = fixture.server();
    const QString firstPath = server.ptyPath();
    {
        Line line(firstPath);
        QVERIFY(line.isOpen());
        QCOMPARE(line.exchange("#SIAT 10*", 6), ack);
        if (asFault) {
            SimFault hangUp;
            hangUp.kind = SimFault::HangUp;
            server.setFault("#?BAT*", hangUp);
            QVERIFY(line.write("#?BAT*"));
        } else {
            server.hangUp();
        }
        bool hungUp = false;
        QCOMPARE(joined(line.collect(-1, 10000, &hungUp)), QByteArray());
        QVERIFY(hungUp);
        QVERIFY(!server.isRunning());
        QVERIFY(server.ptyPath().isEmpty());
    }
    // The old path leads nowhere, not to some other pty that got its number
    QVERIFY(!Line(firstPath).isOpen());
    QVERIFY(!Line(fixture.comMapDir() + "/COM7").isOpen());
    QVERIFY(fixture.restartServer());
    const QString newPath = server.ptyPath();
    QVERIFY(!newPath.isEmpty());
    QCOMPARE(linkTarget(fixture.comMapDir() + "/COM7"), newPath);
    QCOMPARE(linkTarget(fixture.usbRoot() + "/dev/ttyUSB0"), newPath);
    server.clearFaults();
    Line line(fixture.comMapDir() + "/COM7");
    QVERIFY(line.isOpen());
    QCOMPARE(line.exchange("#?IAT*", 8), QByteArray("IAT=10\r\n"));
}

// A cut reply: the program gets exactly the head of the answer, then the line drops, no sooner
// than the pause after the command, and through an adapter not before the head has come
// through. What the program has not read yet is kept for it until it has, up to cutReadMs:
// the kernel would throw it away with the line.
enum class Reader {
    OnTime, // reads as the bytes come
    Late,   // only once the whole head waits unread
    Never,  // not before the line has dropped
};
Q_DECLARE_METATYPE(Reader)

void TestSimServer::cutMidReply_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("ms");
    QTest::addColumn<Reader>("reader");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("attenuationDb"); // afterwards: the command was carried out

    const QByteArray identity = SimInstrument().reply("#?IDN*");
    const QByteArray table = longReply();
    const struct {
        const char *name;
        const char *line;
    } lines[] = {{"pty", "pty"}, {"FT232R 16 ms", "ft232r:16"}};
    for (const auto &l : lines) {
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(l.name, what)))
                   << QString(l.line);
        };
        row("three bytes of an acknowledgement, 150 ms")
            << QByteArray("#SIAT 30*") << 3 << 150 << Reader::OnTime << ack.left(3) << 30;
        row("half of the identity, at once")
            << QByteArray("#?IDN*") << 0 << 0 << Reader::OnTime << identity.left(15) << 0;
        row("more bytes than the answer: all of it")
            << QByteArray("#?IDN*") << 1000 << 0 << Reader::OnTime << identity << 0;
        row("700 bytes of the ADC table, at once")
            << longQuery << 700 << 0 << Reader::OnTime << table.left(700) << 0;
        row("read late") << QByteArray("#SIAT 30*") << 5 << 0 << Reader::Late << ack.left(5) << 30;
    }
    QTest::newRow("FT232R 255 ms: waits for the tick")
        << "ft232r:255" << QByteArray("#?IAT*") << 6 << 0 << Reader::OnTime << QByteArray("IAT=0\r")
        << 0;
    QTest::newRow("16550: 100 bytes of the ADC table")
        << "16550" << longQuery << 100 << 0 << Reader::OnTime << table.left(100) << 0;
    QTest::newRow("pty: never read")
        << "pty" << QByteArray("#SIAT 30*") << 3 << 0 << Reader::Never << QByteArray() << 30;
}

void TestSimServer::cutMidReply()
{
    QFETCH(QString, line);
    QFETCH(QByteArray, command);
    QFETCH(int, bytes);
    QFETCH(int, ms);
    QFETCH(Reader, reader);
    QFETCH(QByteArray, head);
    QFETCH(int, attenuationDb);

    SimLineSettings settings;
    QVERIFY(SimLineSettings::parse(line, &settings));
    SimFixture fixture(settings);
    QVERIFY(fixture.isValid());
    SimServer &server = fixture.server();
    SimFault cut;
    cut.kind = SimFault::Cut;
    cut.bytes = bytes;
    cut.ms = ms;
    server.setFault(QString::fromLatin1(command), cut);
    Line port(server.ptyPath());
    QVERIFY(port.isOpen());

    QElapsedTimer clock;
    clock.start();
    QVERIFY(port.write(command));
    if (reader == Reader::Late) {
        // The whole head waits unread, and the line stays up for it.
        QVERIFY(server.waitForUnread(head.size(), 10000));
        QVERIFY(server.isRunning());
    } else if (reader == Reader::Never) {
        QVERIFY(waitUntil([&] { return !server.isRunning(); }, 10000));
        QVERIFY2(clock.elapsed() >= SimServer::cutReadMs, QByteArray::number(clock.elapsed()));
    }
    bool hungUp = false;
    const QList<Arrival> arrivals = port.collect(-1, 10000, &hungUp);
    const qint64 dropMs = clock.elapsed();
    QCOMPARE(joined(arrivals), head);
    QVERIFY(hungUp);
    QVERIFY2(dropMs >= ms, QByteArray::number(dropMs));
    if (settings.adapter != SimLineSettings::Pty) // the pty has no line time
        QVERIFY2(dropMs >= lineMs(head), QByteArray::number(dropMs));
    QVERIFY(!server.isRunning());
    QCOMPARE(server.commands(), QStringList{QString::fromLatin1(command)});
    QCOMPARE(server.frontEnd().attenuationDb, attenuationDb);
}

// A reply split ms apart on an FT232R whose latency timer is long: the head comes first, the
// rest no sooner than ms after the command. When no tick of the timer falls within the
// pause, the two leave in one packet, as for a reader that was held up: with 255 ms the
// first tick comes 255 ms after the line started, so a command sent at once gets the whole
// reply then. A reader that got the pieces apart got the head alone.
void TestSimServer::splitOnSlowLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::newRow("pty") << "pty";
    QTest::newRow("FT232R 16 ms") << "ft232r:16";
    QTest::newRow("FT232R 64 ms") << "ft232r:64";
    QTest::newRow("FT232R 255 ms") << "ft232r:255";
}

void TestSimServer::splitOnSlowLines()
{
    QFETCH(QString, line);
    SimLineSettings settings;
    QVERIFY(SimLineSettings::parse(line, &settings));
    SimFixture fixture(settings);
    QVERIFY(fixture.isValid());
    fixture.server().setFault("#?IAT*", {SimFault::Split, 200, 6, -1});
    Line port(fixture.server().ptyPath());
    QVERIFY(port.isOpen());

    const QByteArray reply("IAT=0\r\n");
    QVERIFY(port.write("#?IAT*"));
    const QList<Arrival> arrivals = port.collect(reply.size(), 10000);
    QCOMPARE(joined(arrivals), reply);
    // A tick of the timer may fall while the head is still on the wire and cut it too.
    if (arrivals.size() > 1)
        QVERIFY2(reply.left(6).startsWith(arrivals.first().bytes), arrivals.first().bytes);
    QVERIFY2(arrivals.last().ms >= 200, QByteArray::number(arrivals.last().ms));
    QVERIFY2(arrivals.last().ms < 200 + settings.deliveryBoundMicros(1) / 1000 + 2000,
             QByteArray::number(arrivals.last().ms));
}

// A split after a text: the head ends right after its first occurrence, wherever that falls
// in the answer, and the rest follows ms later. A prefix's fault cuts every table it covers
// at its own closing line, whatever the table's size. Without the text the answer goes whole:
// the row's pause is longer than the wait for it, so a split answer would not be in.
void TestSimServer::splitAfterText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("ms");
    QTest::addColumn<QByteArray>("tail"); // what follows the cut

    const int points = SimInstrument::maxTablePoints;
    QTest::newRow("value, then its line end")
        << "#?IAT*" << QByteArray("#?IAT*") << QByteArray("IAT=0") << points << 1000
        << QByteArray("\r\n");
    QTest::newRow("the first of two occurrences")
        << "#?IDN*" << QByteArray("#?IDN*") << QByteArray("-") << points << 1000
        << QByteArray("FW - 1.07 12/03/24\r\n");
    const struct {
        const char *name;
        const char *command;
        int points;
    } tables[] = {{"factor table of one point", "#?FCT 0*", 1},
                  {"factor table of 29 points", "#?FCT 33*", 29},
                  {"factor table of 62 points", "#?FCT 57*", 62}};
    for (const auto &table : tables) {
        QTest::newRow(table.name) << "#?FCT" << QByteArray(table.command) << QByteArray("FCT END")
                                  << table.points << 1000 << QByteArray("\r\n");
    }
    QTest::newRow("ADC table, 24 points")
        << "#?ADC*" << QByteArray("#?ADC*") << QByteArray("ADC END") << 24 << 1000
        << QByteArray("\r\n");
    // The log that streams behind the acknowledgement is looked into too.
    QTest::newRow("calibration log, after its closing words")
        << "#SACL*" << QByteArray("#SACL*") << QByteArray("Successfully Terminated") << points
        << 1000 << QByteArray("\r\n");
    QTest::newRow("text absent: whole, at once")
        << "#?IAT*" << QByteArray("#?IAT*") << QByteArray("FCT END") << points << 60000
        << QByteArray();
}

void TestSimServer::splitAfterText()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, command);
    QFETCH(QByteArray, after);
    QFETCH(int, points);
    QFETCH(int, ms);
    QFETCH(QByteArray, tail);

    SimFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.server().withInstrument([&](SimInstrument &i) {
        i.setTablePoints(points);
        i.aclStepMs = 0;
    });
    const QByteArray whole = fixture.server().instrument().reply(command);
    QVERIFY(whole.endsWith(tail));
    const QByteArray head = whole.left(whole.size() - tail.size());
    fixture.server().setFault(key, {SimFault::Split, ms, 0, -1, after});
    Line port(fixture.server().ptyPath());
    QVERIFY(port.isOpen());

    QVERIFY(port.write(command));
    // The head is in long before the rest leaves, and a read takes what is in.
    QCOMPARE(joined(port.collect(head.size(), 10000)), head);
    if (tail.isEmpty())
        return;
    const QList<Arrival> rest = port.collect(tail.size(), 10000);
    QCOMPARE(joined(rest), tail);
    QVERIFY2(rest.first().ms >= ms, QByteArray::number(rest.first().ms));
}

// A reply opened by bytes of the fault's own, once; the next answer is as ever.
void TestSimServer::leadOpensTheAnswer()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.server().setFault("#?IAT*", {SimFault::Lead, 0, 0, 1, "\n"});
    Line port(fixture.server().ptyPath());
    QVERIFY(port.isOpen());
    QCOMPARE(port.exchange("#?IAT*", 8), QByteArray("\nIAT=0\r\n"));
    QCOMPARE(port.exchange("#?IAT*", 7), QByteArray("IAT=0\r\n"));
}

void TestSimServer::waitForCommandsIsBounded()
{
    SimFixture fixture;
    QVERIFY(fixture.isValid());
    QElapsedTimer clock;
    clock.start();
    QVERIFY(!fixture.server().waitForCommands(1, 100));
    QVERIFY(clock.elapsed() >= 90);
    QVERIFY(clock.elapsed() < 10000);
    QVERIFY(fixture.server().waitForCommands(0, 0));
}

// Through an adapter a long reply reaches the program in pieces, no sooner than the line can
// carry it, and whole once joined.
void TestSimServer::lineDeliversInPieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("whileRunning"); // set on a server that runs on the plain pty
    QTest::newRow("FT232R 1 ms") << "ft232r:1" << false;
    QTest::newRow("FT232R 16 ms") << "ft232r:16" << false;
    QTest::newRow("16550") << "16550" << false;
    QTest::newRow("16550, set while running") << "16550" << true;
}

void TestSimServer::lineDeliversInPieces()
{
    QFETCH(QString, line);
    QFETCH(bool, whileRunning);
    SimLineSettings settings;
    QVERIFY(SimLineSettings::parse(line, &settings));
    SimFixture fixture(whileRunning ? SimLineSettings() : settings);
    QVERIFY(fixture.isValid());
    if (whileRunning)
        fixture.server().setLine(settings);
    QCOMPARE(fixture.server().line().describe(), settings.describe());
    Line port(fixture.comMapDir() + "/COM7");
    QVERIFY(port.isOpen());

    const QByteArray reply = longReply();
    QVERIFY(port.write(longQuery));
    const QList<Arrival> arrivals = port.collect(reply.size(), 10000);
    QCOMPARE(joined(arrivals), reply);
    QVERIFY2(arrivals.size() >= 2, QByteArray::number(arrivals.size()));
    const qint64 last = arrivals.last().ms;
    QVERIFY2(last >= lineMs(reply), QByteArray::number(last));
    QVERIFY2(last < qint64(settings.deliveryBoundMicros(reply.size()) / 1000) + 2000,
             QByteArray::number(last));
}

// What the line still carries is not sent yet, and a hang-up waits until it has arrived.
void TestSimServer::lineCarriesRepliesUntilSentAndHangUp()
{
    SimLineSettings settings;
    QVERIFY(SimLineSettings::parse("ft232r:16", &settings));
    SimFixture fixture(settings);
    QVERIFY(fixture.isValid());
    SimServer &server = fixture.server();
    Line port(server.ptyPath());
    QVERIFY(port.isOpen());
    const QByteArray reply = longReply();

    QElapsedTimer clock;
    clock.start();
    QVERIFY(port.write(longQuery));
    QVERIFY(server.waitForCommands(1, 10000));
    QVERIFY(server.waitForRepliesSent(10000));
    QVERIFY2(clock.elapsed() >= lineMs(reply), QByteArray::number(clock.elapsed()));
    QCOMPARE(joined(port.collect(reply.size(), 10000)), reply);

    SimFault hangUp;
    hangUp.kind = SimFault::HangUp;
    server.setFault("#?BAT*", hangUp);
    clock.restart();
    QVERIFY(port.write(longQuery + "#?BAT*"));
    bool hungUp = false;
    const QByteArray received = joined(port.collect(-1, 10000, &hungUp));
    QVERIFY(hungUp);
    QVERIFY2(clock.elapsed() >= lineMs(reply), QByteArray::number(clock.elapsed()));
    QVERIFY(reply.startsWith(received));
    QVERIFY(!server.isRunning());
}

void TestSimServer::presentAsComPort()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString map = dir.filePath("deep/map"); // made when missing
    QVERIFY(::presentAsComPort(map, 3, "/dev/pts/90"));
    QCOMPARE(linkTarget(map + "/COM3"), QString("/dev/pts/90"));
    QVERIFY(::presentAsComPort(map, 3, "/dev/pts/91")); // replaces the older link
    QCOMPARE(linkTarget(map + "/COM3"), QString("/dev/pts/91"));
    QVERIFY(!::presentAsComPort(map, 0, "/dev/pts/91"));
    QVERIFY(!::presentAsComPort(map, 4, ""));
    QCOMPARE(QDir(map).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"COM3"}));
}

// The tree as Linux has it: class/tty/<tty>/device leads to the usb-serial port, two folders
// up from there (following the link, as the kernel does) is the USB device with its product.
void TestSimServer::presentAsFt232r()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    QVERIFY(::presentAsFt232r(root, "/dev/pts/90"));
    QVERIFY(::presentAsFt232r(root, "/dev/pts/91", "ttyUSB1", "Other UART"));

    const QString device0 = root + "/sys/class/tty/ttyUSB0/device";
    QCOMPARE(linkTarget(device0), root + "/sys/devices/usb1/1-1/1-1:1.0/ttyUSB0");
    QVERIFY(QFileInfo(device0).isDir());
    QFile product0(QFileInfo(device0).canonicalFilePath() + "/../../product");
    QVERIFY(product0.open(QIODevice::ReadOnly));
    QCOMPARE(product0.readAll(), QByteArray("FT232R USB UART\n"));

    const QString device1 = root + "/sys/class/tty/ttyUSB1/device";
    QFile product1(QFileInfo(device1).canonicalFilePath() + "/../../product");
    QVERIFY(product1.open(QIODevice::ReadOnly));
    QCOMPARE(product1.readAll(), QByteArray("Other UART\n"));
    QCOMPARE(linkTarget(root + "/dev/ttyUSB0"), QString("/dev/pts/90"));
    QCOMPARE(linkTarget(root + "/dev/ttyUSB1"), QString("/dev/pts/91"));

    // The link is relative, so the tree can be moved or read below another root
    char raw[256] = {};
    QVERIFY(::readlink(QFile::encodeName(device0).constData(), raw, sizeof raw - 1) > 0);
    QCOMPARE(QByteArray(raw), QByteArray("../../../devices/usb1/1-1/1-1:1.0/ttyUSB0"));

    QVERIFY(!::presentAsFt232r(root, ""));
    QVERIFY(!::presentAsFt232r(root, "/dev/pts/90", "a/b"));
}

void TestSimServer::fixtureRestoresEnvironment()
{
    const QString before = QDir::currentPath();
    qputenv("QX7710_COM_DIR", "/elsewhere");
    qunsetenv("QX7710_SYSFS_ROOT");
    QString fixtureDir;
    {
        SimFixture fixture;
        QVERIFY(fixture.isValid());
        fixtureDir = fixture.dir();
        QCOMPARE(QDir::currentPath(), QDir(fixtureDir).canonicalPath());
        QCOMPARE(qEnvironmentVariable("QX7710_COM_DIR"), fixture.comMapDir());
        QCOMPARE(qEnvironmentVariable("QX7710_SYSFS_ROOT"), fixture.usbRoot() + "/sys");
        QCOMPARE(qEnvironmentVariable("QX7710_DEV_ROOT"), fixture.usbRoot() + "/dev");
        QCOMPARE(fixture.comPortName(), QString("COM7"));
    }
    QCOMPARE(QDir::currentPath(), before);
    QCOMPARE(qgetenv("QX7710_COM_DIR"), QByteArray("/elsewhere"));
    QVERIFY(!qEnvironmentVariableIsSet("QX7710_SYSFS_ROOT"));
    QVERIFY(!QFileInfo::exists(fixtureDir));
    qunsetenv("QX7710_COM_DIR");
}

// qx7710-sim: says where it is, presents itself, answers, and takes everything away again
// when it is stopped.
void TestSimServer::program()
{
    const QString exe = qEnvironmentVariable("QX_SIM_PROGRAM");
    if (exe.isEmpty())
        QSKIP("run through ctest, which names the simulator program");
    QVERIFY2(QFileInfo(exe).isExecutable(), qPrintable(exe));

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString map = dir.filePath("map");
    const QString usb = dir.filePath("usb");
    QProcess sim;
    sim.start(exe, {"--com-dir", map, "--com", "5", "--usb-root", usb});
    QVERIFY(sim.waitForStarted(5000));
    QVERIFY(waitUntil([&] { return sim.canReadLine() || sim.waitForReadyRead(50); }, 5000));
    const QByteArray first = sim.readLine();
    QVERIFY2(first.startsWith("QX7710 simulator on /dev/pts/"), first.constData());
    const QString pty = QString::fromLatin1(first.mid(20).trimmed());
    QCOMPARE(linkTarget(map + "/COM5"), pty);
    QCOMPARE(linkTarget(usb + "/dev/ttyUSB0"), pty);
    {
        Line line(map + "/COM5");
        QVERIFY(line.isOpen());
        QCOMPARE(line.exchange("#?S/N*", 16), QByteArray("S/N=QX77100042\r\n"));
    }
    QVERIFY(waitUntil(
        [&] {
            sim.waitForReadyRead(50);
            return sim.peek(1 << 16).contains("#?S/N*");
        },
        5000));

    sim.terminate(); // SIGTERM
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(map));
    QVERIFY(!QFileInfo::exists(usb));
}

// The program's options show in its banner and in what it sends: the line its replies take,
// and tables of as many points as it is told. An option it cannot take is refused with its
// usage line.
void TestSimServer::programOptions_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("banner"); // lines of it; empty: refused
    QTest::addColumn<int>("points");
    QTest::addColumn<QByteArray>("usage"); // the refused option's usage line

    const QByteArray pty = "  Line:     pty\n";
    const auto tables = [](int points) {
        return "  Tables:   " + QByteArray::number(points) + " points\n";
    };
    // clang-format off
    QTest::newRow("default") << QStringList() << pty + tables(62) << 62 << QByteArray();
    QTest::newRow("ft232r:1") << QStringList{"--line", "ft232r:1"}
        << QByteArray("  Line:     FT232R 1 ms\n") << 62 << QByteArray();
    QTest::newRow("16550") << QStringList{"--line", "16550"} << QByteArray("  Line:     16550\n")
        << 62 << QByteArray();
    QTest::newRow("no such line") << QStringList{"--line", "ft232r:0"} << QByteArray() << 0
        << QByteArray("--line LINE");
    QTest::newRow("no line named") << QStringList{"--line"} << QByteArray() << 0
        << QByteArray("--line LINE");
    for (const int points : {30, 1, 62})
        QTest::newRow(qPrintable(QStringLiteral("%1 points").arg(points)))
            << QStringList{"--points", QString::number(points)} << tables(points) << points
            << QByteArray();
    QTest::newRow("30 points on an FT232R") << QStringList{"--points", "30", "--line", "ft232r:1"}
        << tables(30) << 30 << QByteArray();
    for (const char *bad : {"0", "63", "-1", "thirty", "30.5", ""})
        QTest::newRow(qPrintable(QStringLiteral("bad points: \"%1\"").arg(bad)))
            << QStringList{"--points", bad} << QByteArray() << 0 << QByteArray("--points N");
    QTest::newRow("no count") << QStringList{"--points"} << QByteArray() << 0
        << QByteArray("--points N");
    // clang-format on
}

void TestSimServer::programOptions()
{
    QFETCH(QStringList, options);
    QFETCH(QByteArray, banner);
    QFETCH(int, points);
    QFETCH(QByteArray, usage);
    if (qEnvironmentVariableIsEmpty("QX_SIM_PROGRAM"))
        QSKIP("run through ctest, which names the simulator program");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcess sim;
    const QByteArray out = startProgram(sim, dir.filePath("map"), options);
    if (banner.isEmpty()) {
        QVERIFY(out.isEmpty());
        QVERIFY(sim.state() == QProcess::NotRunning || sim.waitForFinished(10000));
        QCOMPARE(sim.exitCode(), 2);
        QVERIFY(sim.readAllStandardError().contains(usage));
        return;
    }
    QVERIFY2(out.contains(banner), out.constData());
    {
        SimInstrument expected;
        expected.setTablePoints(points);
        Line com(dir.filePath("map/COM7"));
        QVERIFY(com.isOpen());
        const QByteArray reply = expected.reply(longQuery);
        QCOMPARE(reply.count("Freq="), points);
        QVERIFY(com.write(longQuery));
        const QList<Arrival> arrivals = com.collect(reply.size(), 10000);
        QCOMPARE(joined(arrivals), reply);
        if (options.contains("--line"))
            QVERIFY2(arrivals.last().ms >= lineMs(reply), QByteArray::number(arrivals.last().ms));
        const QByteArray factors = expected.reply("#?FCT 0*");
        QCOMPARE(factors.count("Freq="), points);
        QCOMPARE(com.exchange("#?FCT 0*", factors.size()), factors);
    }
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

// What the simulator's control channel connects to the meter's input, as the detector then
// reports it; a line that connects nothing is told on stderr and changes nothing.
void TestSimServer::controlChannel_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("det"); // the reply's level and status
    QTest::addColumn<QByteArray>("complaint");

    const QByteArrayList none;
    QTest::newRow("open at start")
        << none << QByteArray() << QByteArray("84.00;dBuV;NORM") << QByteArray();
    QTest::newRow("calibrator") << none << QByteArray("calibrator") << QByteArray("88.00;dBuV;NORM")
                                << QByteArray();
    QTest::newRow("fixture") << none << QByteArray("fixture") << QByteArray("87.00;dBuV;NORM")
                             << QByteArray();
    QTest::newRow("open again") << QByteArrayList{"calibrator"} << QByteArray("open")
                                << QByteArray("84.00;dBuV;NORM") << QByteArray();
    QTest::newRow("antenna: 22 pF")
        << none << QByteArray("antenna") << QByteArray("88.60;dBuV;NORM") << QByteArray();
    QTest::newRow("short: over the detector's top")
        << none << QByteArray("short") << QByteArray("120.00;dBuV;OVER") << QByteArray();
    QTest::newRow("cap 12.3") << none << QByteArray("cap 12.3") << QByteArray("86.25;dBuV;NORM")
                              << QByteArray();
    QTest::newRow("any case, blanks around")
        << none << QByteArray("  CAP   6.3 \r") << QByteArray("85.00;dBuV;NORM") << QByteArray();
    QTest::newRow("cap beyond the detector's top")
        << none << QByteArray("cap 300") << QByteArray("120.00;dBuV;OVER") << QByteArray();
    QTest::newRow("unknown word")
        << QByteArrayList{"calibrator"} << QByteArray("rod") << QByteArray("88.00;dBuV;NORM")
        << QByteArray("qx7710-sim: \"rod\" is none of: open, calibrator, fixture, antenna, "
                      "short, cap <pF>; the meter input stays as it was\n");
    QTest::newRow("standard with a value")
        << QByteArrayList{"fixture"} << QByteArray("open 3") << QByteArray("87.00;dBuV;NORM")
        << QByteArray("\"open 3\" is none of");
    for (const char *bad : {"cap", "cap -1", "cap 1 2", "cap nan", "cap inf", "cap 12pF"})
        QTest::newRow(bad) << QByteArrayList{"short"} << QByteArray(bad)
                           << QByteArray("120.00;dBuV;OVER")
                           << QByteArray(": cap takes one capacitance in pF, 0 or more");
}

void TestSimServer::controlChannel()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, det);
    QFETCH(QByteArray, complaint);
    const QString exe = qEnvironmentVariable("QX_SIM_PROGRAM");
    if (exe.isEmpty())
        QSKIP("run through ctest, which names the simulator program");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath("input");
    QProcess sim;
    sim.start(exe, {"--com-dir", dir.filePath("map"), "--no-usb", "--control", fifo});
    QVERIFY(sim.waitForStarted(5000));
    QByteArray out;
    QByteArray err;
    const auto collect = [&] {
        sim.waitForReadyRead(50);
        out += sim.readAllStandardOutput();
        err += sim.readAllStandardError();
    };
    QVERIFY(waitUntil(
        [&] {
            collect();
            return out.contains("Commands received");
        },
        10000));
    QVERIFY(QFileInfo(fifo).exists());

    QByteArrayList lines = before;
    if (!line.isEmpty())
        lines << line;
    {
        QFile input(fifo);
        QVERIFY(input.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        for (const QByteArray &l : lines)
            QCOMPARE(input.write(l + "\n"), qint64(l.size() + 1));
    }
    // Each line gets its answer: what it connected on stdout, or the complaint on stderr.
    QVERIFY(waitUntil(
        [&] {
            collect();
            return out.count("Meter input: ") + err.count('\n') >= lines.size();
        },
        10000));
    QVERIFY2(complaint.isEmpty() ? err.isEmpty() : err.contains(complaint), err.constData());

    Line com(dir.filePath("map/COM7"));
    QVERIFY(com.isOpen());
    const QByteArray reply = com.exchange("#?DET*", 35);
    QVERIFY2(reply.startsWith("DET=" + det + ";"), reply.constData());

    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(fifo)); // made by the simulator, so gone with it
}

QX_TEST_GUILESS_MAIN_PARALLEL(TestSimServer)
#include "test_sim_server.moc"
