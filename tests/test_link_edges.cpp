// The link at the edges of what users set and do, against the simulated instrument: a line
// end that comes late, an adapter's latency timer up to 255 ms, a cable pulled during a
// reply, and the tables of the automatic calibration on every line. Each row plays a user's
// report: the exchange that follows must get its own answer, whole, after one send.
#include "commands.h"
#include "factortables.h"
#include "parallelmain.h"
#include "seriallink.h"
#include "usbqx7710.h"

#include <QtTest>

#include <memory>

namespace
{

enum Transport { Rs232, Usb };
enum Next { SerialNumber, Acknowledged, Query };

// The simulator and one transport opened on it; the wire log starts empty.
struct Link {
    SerialLink serial;
    std::unique_ptr<USBQx7710> usb;
    IQx7710Devices *device = nullptr;

    Link(Transport transport, const SimLineSettings &line) : serial(line)
    {
        if (transport == Rs232) {
            device = serial.open ? &serial.port : nullptr;
            return;
        }
        serial.port.closeDevice();
        usb = std::make_unique<USBQx7710>();
        if (usb->openDevice())
            device = usb.get();
        serial.sim.server().clearLog();
    }
    SimServer &server() { return serial.sim.server(); }
    QByteArray reply(const QString &command)
    {
        return server().instrument().reply(command.toLatin1());
    }
};

SimLineSettings lineOf(const char *text)
{
    SimLineSettings line;
    SimLineSettings::parse(QString::fromLatin1(text), &line);
    return line;
}

// The exchange that follows a bent reply at once: it must get its own answer. *command is what
// it sends.
void nextExchange(Link &link, Next next, QString *command)
{
    QString text;
    switch (next) {
    case SerialNumber:
        *command = qrySn;
        QVERIFY(link.device->getSerialNumber(text));
        QCOMPARE(text, QString("QX77100042"));
        break;
    case Acknowledged:
        *command = valueCommand(cmdSiat, 0);
        QVERIFY2(link.device->sendCommand(*command),
                 qPrintable(QStringLiteral("%1 (%2)")
                                .arg(link.device->getErrorString())
                                .arg(link.device->getLastError())));
        break;
    case Query:
        *command = qryIpa;
        QVERIFY(link.device->query(qryIpa, text, 7));
        QCOMPARE(text, QString::fromLatin1(link.reply(qryIpa)));
        break;
    }
}

// Every table the automatic calibration downloads: the ADC table and the forty factor
// tables.
QStringList tableCommands()
{
    QStringList commands{QStringLiteral("#?ADC*")};
    for (int t = 0; t < factorTableCount; ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        for (int n = layout.firstIndex; n < layout.endIndex; ++n)
            commands << QStringLiteral("#?FCT %1*").arg(n);
    }
    return commands;
}

// Where a long reply parts from the one expected, for a failure message: a few characters of
// each around that place, line ends shown.
QString difference(const QString &actual, const QString &expected)
{
    int at = 0;
    while (at < actual.size() && at < expected.size() && actual.at(at) == expected.at(at))
        ++at;
    const auto around = [at](const QString &text) {
        return text.mid(qMax(at - 10, 0), 20)
            .replace(QLatin1Char('\r'), QLatin1String("\\r"))
            .replace(QLatin1Char('\n'), QLatin1String("\\n"));
    };
    return QStringLiteral("%1 characters of %2 (%3 expected) agree: \"%4\" instead of \"%5\"")
        .arg(at)
        .arg(actual.size())
        .arg(expected.size())
        .arg(around(actual), around(expected));
}

// A table as the automatic calibration reads it: its query, then further reads until the
// closing line is in.
bool readTable(IQx7710Devices &device, const QString &command, QString &text)
{
    const QString marker = command == QLatin1String("#?ADC*") ? adcEndMarker : fctEndMarker;
    return device.query(command, text, 500) && completeLongReply(&device, text, marker, 300);
}

} // namespace

Q_DECLARE_METATYPE(Transport)
Q_DECLARE_METATYPE(Next)

class TestLinkEdges : public QObject
{
    Q_OBJECT
private slots:
    void lateLineFeed_data();
    void lateLineFeed();
    void replyWithoutEndOnLongLatency_data();
    void replyWithoutEndOnLongLatency();
    void lineGoneDuringReply_data();
    void lineGoneDuringReply();
    void tableDownload_data();
    void tableDownload();
};

// "IAT=0\r" and its "\n" a while later: the query ends at the "\r" (or takes the "\n" when
// it comes within the quiet gap), and the next exchange, sent at once, gets its own answer.
void TestLinkEdges::lateLineFeed_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("lateMs");
    QTest::addColumn<Next>("next");

    const struct {
        Transport transport;
        const char *line;
        const char *name;
    } links[] = {
        {Rs232, "pty", "RS232"}, {Rs232, "ft232r:16", "RS232, FT232R 16 ms"}, {Usb, "pty", "USB"}};
    const struct {
        Next next;
        const char *name;
    } nexts[] = {
        {SerialNumber, "serial number"}, {Acknowledged, "acknowledged command"}, {Query, "query"}};
    for (const auto &link : links) {
        for (const int late : {20, 60, 200, 900}) {
            for (const auto &next : nexts) {
                QTest::newRow(qPrintable(QStringLiteral("%1: LF %2 ms late, %3")
                                             .arg(link.name)
                                             .arg(late)
                                             .arg(next.name)))
                    << link.transport << lineOf(link.line) << late << next.next;
            }
        }
    }
}

void TestLinkEdges::lateLineFeed()
{
    QFETCH(Transport, transport);
    QFETCH(SimLineSettings, line);
    QFETCH(int, lateMs);
    QFETCH(Next, next);

    Link link(transport, line);
    QVERIFY(link.device);
    link.server().setFault(qryIat, {SimFault::Split, lateMs, 6, 1});

    QString text;
    QVERIFY(link.device->query(qryIat, text, 6));
    QVERIFY2(text == "IAT=0\r" || text == "IAT=0\r\n", qPrintable(text));

    QString nextCommand;
    nextExchange(link, next, &nextCommand);
    if (QTest::currentTestFailed())
        return;
    // Nothing of the two replies is left to open a third.
    QVERIFY(link.device->query(qryIro, text, 7));
    QCOMPARE(text, QString::fromLatin1(link.reply(qryIro)));
    QCOMPARE(link.server().commands(), (QStringList{qryIat, nextCommand, qryIro}));
}

// A reply with no end of its own ("#?DGN*", 138 bytes): its last packet, held by the
// adapter's latency timer, is still part of it, and the battery query after it reads its
// own reply.
// Where the system tells the adapter's latency timer, the wait follows it; elsewhere it is
// the longest an adapter can be set to.
void TestLinkEdges::replyWithoutEndOnLongLatency_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<bool>("told");
    for (const char *line : {"ft232r:16", "ft232r:64", "ft232r:255"}) {
        QTest::newRow(line) << lineOf(line) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, timer told").arg(line)))
            << lineOf(line) << true;
    }
}

void TestLinkEdges::replyWithoutEndOnLongLatency()
{
    QFETCH(SimLineSettings, line);
    QFETCH(bool, told);
    Link link(Rs232, line);
    QVERIFY(link.device);
    if (told) {
        // The driver's attribute for the tty the COM name leads to; it is read at the open.
        const QString tty = QFileInfo(link.serial.sim.server().ptyPath()).fileName();
        const QString device = link.serial.sim.usbRoot() + "/sys/class/tty/" + tty + "/device";
        QVERIFY(QDir().mkpath(device));
        QFile timer(device + "/latency_timer");
        QVERIFY(timer.open(QIODevice::WriteOnly));
        timer.write(QByteArray::number(line.latencyMs) + "\n");
        timer.close();
        QVERIFY(link.serial.port.closeDevice());
        QVERIFY(link.serial.port.openDevice());
    }
    QCOMPARE(link.serial.port.holdGapMs(), SPortQx7710::holdGapFor(told ? line.latencyMs : -1));
    const QByteArray diagnostics = link.reply(qryDgn);
    QVERIFY(diagnostics.size() > 124);

    QString text;
    QVERIFY(link.device->query(qryDgn, text, 110));
    QCOMPARE(text, QString::fromLatin1(diagnostics));
    QVERIFY(link.device->query(qryBat, text, 5));
    QCOMPARE(text, QString::fromLatin1(link.reply(qryBat)));
    QCOMPARE(link.server().commands(), (QStringList{qryDgn, qryBat}));
}

// The cable pulled after the first bytes of a reply: the exchange fails, whatever came.
void TestLinkEdges::lineGoneDuringReply_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<QString>("exchange");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("bytes"); // of the reply that still come

    for (const char *line : {"pty", "ft232r:16"}) {
        const SimLineSettings settings = lineOf(line);
        lineRow(settings, "query, one byte") << "query" << qryTga << 1;
        lineRow(settings, "query, its prefix") << "query" << qryTga << 5;
        lineRow(settings, "identity") << "identity" << qryIdn << 10;
        lineRow(settings, "acknowledgement") << "acknowledgement"
                                             << "#SIAT 10*" << 3;
        lineRow(settings, "further read") << "further read"
                                          << "#?ADC*" << 900;
    }
}

void TestLinkEdges::lineGoneDuringReply()
{
    QFETCH(SimLineSettings, line);
    QFETCH(QString, exchange);
    QFETCH(QString, command);
    QFETCH(int, bytes);

    Link link(Rs232, line);
    QVERIFY(link.device);
    link.server().setFault(command, {SimFault::Cut, 0, bytes, 1});
    QString text;
    if (exchange == "query") {
        QVERIFY(!link.device->query(command, text, 10));
    } else if (exchange == "identity") {
        QVERIFY(!link.device->getIdentity(text));
    } else if (exchange == "acknowledgement") {
        const int before = link.device->getLastError();
        QVERIFY(!link.device->sendCommand(command));
        QVERIFY(link.device->getLastError() != before);
        QCOMPARE(link.device->getLastError(), int(SPortQx7710::ErrReplyTimeout));
    } else {
        // The query takes what fits its buffers; the line goes during the further reads.
        QVERIFY(link.device->query(command, text, 500));
        QVERIFY(text.size() < bytes);
        char buffer[longReplyBufferSize];
        bool ok = true;
        for (int reads = 0; ok && reads < 10; ++reads)
            ok = link.device->readResponse(buffer, 300, int(sizeof buffer));
        QVERIFY(!ok);
    }
    QCOMPARE(link.server().commands(), QStringList{command});
}

// Every table of the automatic calibration, 30-point and 62-point, on each line: whole, after
// one send each, and nothing of one left to open the next.
void TestLinkEdges::tableDownload_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("points");
    for (const SimLineSettings &line : serialLines()) {
        for (const int points : {30, 62})
            lineRow(line, points == 30 ? "30 points" : "62 points") << points;
    }
}

void TestLinkEdges::tableDownload()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, points);

    Link link(Rs232, line);
    QVERIFY(link.device);
    link.server().withInstrument([&](SimInstrument &qx) { qx.setTablePoints(points); });
    const QStringList commands = tableCommands();
    QCOMPARE(commands.size(), 1 + factorQueryCount);
    for (const QString &command : commands) {
        QString text;
        QVERIFY2(readTable(*link.device, command, text), qPrintable(command));
        // A table may end at its closing line's "\r" when the "\n" is a moment late: the next
        // read drops that "\n".
        const QString expected = QString::fromLatin1(link.reply(command));
        QVERIFY2(text == expected || text + '\n' == expected,
                 qPrintable(command + ": " + difference(text, expected)));
    }
    QString text;
    QVERIFY(link.device->query(qryIat, text, 6));
    QCOMPARE(text, QString::fromLatin1(link.reply(qryIat)));
    QCOMPARE(link.server().commands(), commands + QStringList{qryIat});
}

QX_TEST_MAIN_PARALLEL_ROWS(TestLinkEdges)
#include "test_link_edges.moc"
