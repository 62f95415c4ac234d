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
enum Next { SerialNumber, Acknowledged, Query, Battery };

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
    case Battery:
        *command = qryBat;
        QVERIFY(link.device->query(qryBat, text, 5));
        QCOMPARE(text, QString::fromLatin1(link.reply(qryBat)));
        break;
    }
}

// After the bent reply to `first`, the next exchange at once, and a third: nothing of the two
// replies before it is left to open it, and each command went out once.
void followAtOnce(Link &link, Next next, const QString &first)
{
    QString nextCommand;
    nextExchange(link, next, &nextCommand);
    if (QTest::currentTestFailed())
        return;
    QString text;
    QVERIFY(link.device->query(qryIro, text, 7));
    QCOMPARE(text, QString::fromLatin1(link.reply(qryIro)));
    QCOMPARE(link.server().commands(), (QStringList{first, nextCommand, qryIro}));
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

// Sizes the instrument's tables (their points, then byte by byte through their title line)
// so that the closing words of `command`'s reply end right after its byte `wordsEnd`; gives
// that reply.
QByteArray sizeTableToEndAt(Link &link, const QString &command, int wordsEnd)
{
    const QByteArray words = fctEndMarker.toLatin1();
    for (int points = SimInstrument::maxTablePoints; points >= 1; --points) {
        SimInstrument qx = link.server().instrument();
        qx.setTablePoints(points);
        qx.tablePadding = 0;
        const QByteArray unpadded = qx.reply(command.toLatin1());
        const int padding = wordsEnd - (unpadded.lastIndexOf(words) + words.size());
        if (padding < 0)
            continue;
        link.server().withInstrument([&](SimInstrument &instrument) {
            instrument.setTablePoints(points);
            instrument.tablePadding = padding;
        });
        return link.reply(command);
    }
    return QByteArray();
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
    void lateLineEnd_data();
    void lateLineEnd();
    void replyWithoutEndOnLongLatency_data();
    void replyWithoutEndOnLongLatency();
    void lineGoneDuringReply_data();
    void lineGoneDuringReply();
    void tableDownload_data();
    void tableDownload();
    void closingLineAtTheRoom_data();
    void closingLineAtTheRoom();
    void connectionCarriesNoDebt_data();
    void connectionCarriesNoDebt();
    void purgeSettlesTheDebt();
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

    followAtOnce(link, next, qryIat);
}

// The value whole by the length the program asks for, its "\r\n" later than a moment's quiet
// (through an adapter, a tick of its timer or two later): the reply has not ended before its
// line end, and the exchange that follows at once gets its own answer, no line end in front.
void TestLinkEdges::lateLineEnd_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("length");       // as the program asks; 0: its serial-number read
    QTest::addColumn<QByteArray>("value"); // the reply up to its line end
    QTest::addColumn<Next>("next");

    const struct {
        const char *name;
        QString first;
        int length;
        const char *value;
        Next next;
    } exchanges[] = {
        {"mode, then serial number", qryMod, 7, "MOD=ANT", SerialNumber},
        {"serial number, then battery", qrySn, 0, "S/N=QX77100042", Battery},
        {"meter, then acknowledged command", qryIcm, 7, "ICM=Off", Acknowledged},
        {"attenuation 10 dB, then query", qryIat, 6, "IAT=10", Query},
    };
    for (const char *line : {"pty", "ft232r:16", "ft232r:100"}) {
        for (const auto &exchange : exchanges)
            lineRow(lineOf(line), exchange.name)
                << exchange.first << exchange.length << QByteArray(exchange.value) << exchange.next;
    }
}

void TestLinkEdges::lateLineEnd()
{
    QFETCH(SimLineSettings, line);
    QFETCH(QString, first);
    QFETCH(int, length);
    QFETCH(QByteArray, value);
    QFETCH(Next, next);

    Link link(Rs232, line);
    QVERIFY(link.device);
    // At 10 dB and more the attenuation's reply, too, fills its length before its line end.
    link.server().withInstrument([](SimInstrument &qx) { qx.attenuationDb = 10; });
    const QByteArray whole = link.reply(first);
    QCOMPARE(whole, value + "\r\n");
    link.server().setFault(first, {SimFault::Split, 120, 0, 1, value});

    QString text;
    if (length == 0) {
        // The number alone: the battery reply after it shows whether its line end was taken.
        QVERIFY(link.device->getSerialNumber(text));
        QCOMPARE(text, QString("QX77100042"));
    } else {
        QVERIFY(link.device->query(first, text, length));
        QCOMPARE(text, QString::fromLatin1(whole));
    }
    followAtOnce(link, next, first);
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
        lineRow(settings, "serial number") << "serial number" << qrySn << 8;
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
    } else if (exchange == "serial number") {
        // A number cut short is no number, however many of its characters came.
        QVERIFY2(!link.device->getSerialNumber(text), qPrintable(text));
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
// one send each, and nothing of one left to open the next. On an FT232R some table sizes leave
// the closing line's end, or part of it, to the next tick of the timer. An instrument that
// sends that line end late does so too: sent after the tick that carries the closing line, it
// comes a whole period after it.
void TestLinkEdges::tableDownload_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("closingLateMs"); // 0: the closing line's "\r\n" comes with it
    for (const SimLineSettings &line : serialLines()) {
        for (const int points : {30, 62})
            lineRow(line, points == 30 ? "30 points" : "62 points") << points << 0;
    }
    lineRow(lineOf("ft232r:64"), "29 points") << 29 << 0;
    lineRow(lineOf("ft232r:64"), "24 points") << 24 << 0;
    lineRow(lineOf("ft232r:64"), "closing line end 200 ms late") << 62 << 200;
    lineRow(lineOf("ft232r:255"), "closing line end 400 ms late") << 62 << 400;
}

void TestLinkEdges::tableDownload()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, points);
    QFETCH(int, closingLateMs);

    Link link(Rs232, line);
    QVERIFY(link.device);
    link.server().withInstrument([&](SimInstrument &qx) { qx.setTablePoints(points); });
    if (closingLateMs > 0) {
        // The ADC table and a few factor tables of different indices are enough: each late
        // line end costs a whole adapter hold.
        link.server().setFault("#?ADC*", {SimFault::Split, closingLateMs, 0, 1, "ADC END"});
        link.server().setFault("#?FCT", {SimFault::Split, closingLateMs, 0, 3, "FCT END"});
    }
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

// A table whose closing words end at a read's room: the query's, or the first further read's
// on a line that has the table in at once. Byte by byte through a few sizes, the room ends
// after the words, after their "\r", after their "\n" and a byte or two either side: each
// table is read to its closing line's end, whatever comes late, and the acknowledged command
// sent at once after it gets its own acknowledgement.
void TestLinkEdges::closingLineAtTheRoom_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("lateMs"); // the closing words' "\r\n" that much after them
    QTest::addColumn<bool>("furtherRead");
    lineRow(lineOf("16550"), "the query's room") << 0 << false;
    for (const char *line : {"pty", "ft232r:16"})
        lineRow(lineOf(line), "the query's room, the line end 30 ms late") << 30 << false;
    // Through an adapter the further reads end at the line ends its packets end at.
    lineRow(lineOf("pty"), "a further read's room, the line end 30 ms late") << 30 << true;
}

void TestLinkEdges::closingLineAtTheRoom()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, lateMs);
    QFETCH(bool, furtherRead);

    Link link(Rs232, line);
    QVERIFY(link.device);
    const QString command = QStringLiteral("#?FCT 32*");
    // The bytes a query for 500 takes at the most, and those a further read's 512-byte buffer
    // holds.
    const int queryRoom = SPortQx7710::replyPlan(500, false, 0).room;
    const int edge = queryRoom + (furtherRead ? longReplyBufferSize - 1 : 0);
    for (int wordsEnd = edge - 4; wordsEnd <= edge + 1; ++wordsEnd) {
        const QByteArray table = sizeTableToEndAt(link, command, wordsEnd);
        QVERIFY(!table.isEmpty());
        if (lateMs > 0)
            link.server().setFault(command, {SimFault::Split, lateMs, 0, 1, "FCT END"});
        link.server().clearLog();
        const QString at = QStringLiteral("closing words ending at %1: ").arg(wordsEnd);
        QString text;
        QVERIFY2(readTable(*link.device, command, text), qPrintable(at));
        QVERIFY2(text.toLatin1() == table || (text + '\n').toLatin1() == table,
                 qPrintable(at + difference(text, QString::fromLatin1(table))));
        followAtOnce(link, Acknowledged, command);
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(at + "the exchanges after it"));
    }
}

// The attenuation's reply stops at its "\r" and its "\n" never comes: the "\n" is owed. After
// a close and a new open, nothing is: the next reply, which a line feed opens here, is read
// with it.
void TestLinkEdges::connectionCarriesNoDebt_data()
{
    QTest::addColumn<Transport>("transport");
    QTest::newRow("RS232") << Rs232;
    QTest::newRow("USB") << Usb;
}

void TestLinkEdges::connectionCarriesNoDebt()
{
    QFETCH(Transport, transport);
    Link link(transport, lineOf("pty"));
    QVERIFY(link.device);
    link.server().setFault(qryIat, {SimFault::Short, 0, 6, 1});
    QString text;
    QVERIFY(link.device->query(qryIat, text, 6));
    QCOMPARE(text, QString("IAT=0\r"));

    QVERIFY(link.device->closeDevice());
    QVERIFY(link.device->openDevice());
    link.server().setFault(qryIpa, {SimFault::Lead, 0, 0, 1, "\n"});
    QVERIFY(link.device->query(qryIpa, text, 7));
    QCOMPARE(text, "\n" + QString::fromLatin1(link.reply(qryIpa)));
    QCOMPARE(link.server().commands(), (QStringList{qryIat, qryIpa}));
}

// Over USB the attenuation's "\n" comes after the poll that took its "\r", and waits in the
// queue: the purge before the next command throws it away unread, and with it the debt. The
// next reply, which a line feed opens here, is read with it. The "\n" comes late enough that
// a query's pause stretched by a busy machine still reads before it.
void TestLinkEdges::purgeSettlesTheDebt()
{
    Link link(Usb, lineOf("pty"));
    QVERIFY(link.device);
    link.server().setFault(qryIat, {SimFault::Split, 1500, 0, 1, "\r"});
    QString text;
    QVERIFY(link.device->query(qryIat, text, 6));
    QCOMPARE(text, QString("IAT=0\r"));
    // In the program's queue, not only written: the pseudo-terminal hands a byte on a moment
    // after the simulator writes it.
    QVERIFY(link.server().waitForUnread(1, 10000));

    link.server().setFault(qryIpa, {SimFault::Lead, 0, 0, 1, "\n"});
    QVERIFY(link.device->query(qryIpa, text, 7));
    QCOMPARE(text, "\n" + QString::fromLatin1(link.reply(qryIpa)));
    QCOMPARE(link.server().commands(), (QStringList{qryIat, qryIpa}));
}

QX_TEST_MAIN_PARALLEL_ROWS(TestLinkEdges)
#include "test_link_edges.moc"
