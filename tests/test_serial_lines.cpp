// The serial transport on the lines the instrument may sit behind: the bare pseudo-terminal,
// which hands every reply over whole, and the real lines that hand a reply over in pieces at
// 115200 baud: an FT232R at 1 ms and at 16 ms and a 16550 UART. Each exchange must bring the
// whole reply after one send, however it is cut, within its line time, the adapter's hold
// and the quiet gap, with room for a busy machine.
#include "commands.h"
#include "parallelmain.h"
#include "seriallink.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{

enum Exchange { Identity, SerialNumber, Command, Query, Table };

// Room for a busy machine; still short of the reply wait that a stall or a second send
// would add to a short reply.
constexpr int marginMs = 700;
constexpr int tableRetryDelayMs = 300; // the automatic calibration's delay between reads

struct Row {
    const char *name;
    Exchange exchange;
    const char *command;
    int length;            // the query's expected length
    const char *endMarker; // a table's last line
};

const Row rows[] = {
    {"identity", Identity, "#?IDN*", 0, ""},
    {"serial number", SerialNumber, "#?S/N*", 0, ""},
    {"acknowledgement", Command, "#SIAT 10*", 0, ""},
    {"detector", Query, "#?DET*", 35, ""},
    {"generator frequency", Query, "#?TGF*", 10, ""},
    {"battery", Query, "#?BAT*", 5, ""},
    {"attenuator", Query, "#?IAT*", 6, ""},
    {"diagnostics", Query, "#?DGN*", 110, ""},
    {"ADC table", Table, "#?ADC*", 500, "ADC END"},
    {"factor table", Table, "#?FCT 12*", 500, "FCT END"},
};

} // namespace

class TestSerialLines : public QObject
{
    Q_OBJECT
private slots:
    void wholeReplyAfterOneSend_data();
    void wholeReplyAfterOneSend();
    void readResponseFillsTheCallersBuffer();
};

void TestSerialLines::wholeReplyAfterOneSend_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("exchange");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("endMarker");
    for (const SimLineSettings &line : serialLines() + longLatencyLines()) {
        for (const Row &row : rows) {
            QTest::newRow(qPrintable(QString("%1 on %2").arg(row.name, line.describe())))
                << line << int(row.exchange) << row.command << row.length << row.endMarker;
        }
    }
}

void TestSerialLines::wholeReplyAfterOneSend()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, exchange);
    QFETCH(QString, command);
    QFETCH(int, length);
    QFETCH(QString, endMarker);

    SerialLink link(line);
    QVERIFY(link.open);
    const QByteArray sent = link.sim.server().instrument().reply(command.toLatin1());
    QVERIFY(!sent.isEmpty());

    QString text;
    QString expected = QString::fromLatin1(sent);
    bool ok = false;
    QElapsedTimer clock;
    clock.start();
    switch (exchange) {
    case Identity:
        ok = link.port.getIdentity(text);
        break;
    case SerialNumber:
        ok = link.port.getSerialNumber(text);
        expected = "QX77100042";
        break;
    case Command:
        ok = link.port.sendCommand(command);
        expected.clear();
        break;
    case Query:
        ok = link.port.query(command, text, length);
        break;
    case Table: {
        // As the automatic calibration reads a table: its query, then the rest through
        // readResponse until the closing line.
        ok = link.port.query(command, text, length);
        char buffer[512];
        while (ok && !text.contains(endMarker)) {
            ok = link.port.readResponse(buffer, tableRetryDelayMs, int(sizeof buffer));
            if (ok)
                text += QString::fromLatin1(buffer);
        }
        // The reading stops at the closing line; its line end may still be on its way.
        expected.truncate(qMax(text.size(), expected.indexOf(endMarker) + endMarker.size()));
        break;
    }
    }
    const qint64 elapsed = clock.elapsed();

    QVERIFY(ok);
    QCOMPARE(text, expected);
    QCOMPARE(link.commands(), QStringList{command});
    // No reply can be in before its last byte has crossed the line; the upper bound is that
    // byte's worst delivery, the gap that may end a reply (the quiet gap, or the adapter's
    // hold for a reply with no end of its own), and the margin.
    const double lineMs = line.adapter == SimLineSettings::Pty
                              ? 0.0
                              : sent.size() * SimLineSettings::byteMicros() / 1000;
    const int endGapMs =
        replyEnd(command).kind == ReplyEnd::None ? link.port.holdGapMs() : SPortQx7710::quietGapMs;
    const double boundMs = line.deliveryBoundMicros(sent.size()) / 1000 + endGapMs + marginMs;
    QVERIFY2(elapsed >= std::floor(lineMs) && elapsed <= boundMs,
             qPrintable(QString("%1 ms, line time %2 ms, bound %3 ms")
                            .arg(elapsed)
                            .arg(lineMs, 0, 'f', 1)
                            .arg(boundMs, 0, 'f', 1)));
}

// The rest of a long reply is served in pieces of at most the caller's buffer less its
// terminator, each as zero-terminated text; with nothing more to come the read ends after
// three of the caller's delays, as the USB link's four polls do, false, and sends nothing.
void TestSerialLines::readResponseFillsTheCallersBuffer()
{
    SimLineSettings line;
    QVERIFY(SimLineSettings::parse("ft232r:16", &line));
    SerialLink link(line);
    QVERIFY(link.open);
    const QByteArray table = link.sim.server().instrument().reply("#?ADC*");

    QString reply;
    QVERIFY(link.port.query("#?ADC*", reply, 500));
    QVERIFY(reply.size() >= 500 && reply.size() < table.size());

    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 'x');
    QVERIFY(link.port.readResponse(buffer, tableRetryDelayMs, 8));
    QVERIFY(qstrlen(buffer) >= 1 && qstrlen(buffer) <= 7); // up to a line end, or the room
    QCOMPARE(buffer[8], 'x'); // nothing past the capacity the caller gave
    QByteArray joined = reply.toLatin1() + QByteArray(buffer);
    while (joined.size() < table.size() &&
           link.port.readResponse(buffer, tableRetryDelayMs, int(sizeof buffer)))
        joined += buffer;
    QCOMPARE(joined, table);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!link.port.readResponse(buffer, tableRetryDelayMs, int(sizeof buffer)));
    QVERIFY(clock.elapsed() >= 3 * tableRetryDelayMs);
    QCOMPARE(QByteArray(buffer), QByteArray());
    QCOMPARE(link.commands(), QStringList{"#?ADC*"});
}

QX_TEST_MAIN_PARALLEL(TestSerialLines)
#include "test_serial_lines.moc"
