// The serial link against the simulator, on each line the instrument may sit behind: the bare
// pseudo-terminal, an FT232R at 1 ms and at 16 ms, a 16550 UART. Two measures a line:
//  - connect: an RS232 connection, from its first command until the click's handling has the
//    last reply of the initialisation in, set against the floor that its pauses and its line
//    set: the 200 ms the main window gives the instrument after its identity, and each reply's
//    time on the line (its bytes at 115200 baud and the adapter's hold of the last ones).
//    Median over the runs, and its ratio to the floor (target <= 1.2). The time from the
//    click, which adds opening the port and building the main window, is shown beside it.
//  - queries: each query of the command table, once a run: one send, the whole reply, and a
//    median time of at most its line time, the adapter's hold, the hold gap where the reply
//    has no line end of its own (with a few ms for that wait's own wake-up), and a
//    millisecond for the program and the simulator to wake and hand the bytes on. The
//    detector's row is the meter's reading cycle: its slowest reading must stay far below a
//    reply wait.
// Then two measures of the long replies:
//  - tables: the automatic calibration's download (the ADC table and the forty factor
//    queries), read as its window reads them, with 30-point and 62-point tables, on the
//    FT232R at 1 and 16 ms and on the 16550. Every reply whole after one send; the median
//    download against the floor of each reply's line time, one adapter hold and a
//    millisecond per exchange (target <= 1.2).
//  - the diagnostic on an FT232R at 16, 64 and 255 ms: a reply with no end of its own, so
//    the latency timer and the hold gap both count, at their longest.
//
//   bench_connect [runs]      10 runs when not given, after one that warms up
//
// Exits 1 when any measure is above its target or bound, or a reply is not whole after one
// send.

#include "commands.h"
#include "factortables.h"
#include "seriallink.h"
#include "test_startwindow_session.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr double pauseMs = 200.0; // between the identity and the serial number
constexpr double targetRatio = 1.2;
constexpr double wakeAllowanceMs = 1.0; // the program's and the simulator's own time
// A reply that ends only once the line has stayed quiet for the hold gap also pays that
// wait's own wake-up, which a busy scheduler can make a few ms late. Far less than one more
// gap (at least 46 ms) or a resend (a whole reply wait) that the bound is there to catch.
constexpr double gapWakeAllowanceMs = 5.0;

QElapsedTimer clock;      // started at the click
double lastReadMs = -1.0; // when the transport logged its latest read of reply bytes

// The transport logs each read of reply bytes ("Read=..."): the last one of a connection is
// the last initialisation reply coming in. Everything else stays quiet but real trouble.
void watchMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Read=")) && clock.isValid())
        lastReadMs = clock.nsecsElapsed() / 1e6;
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const int n = values.size();
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2.0;
}

struct Connection {
    double fromClickMs = -1.0; // negative: the connection did not reach the main window
    double exchangesMs = -1.0; // from its first command
    double floorMs = 0.0;
};

Connection connectOnce(const SimLineSettings &line)
{
    Connection c;
    StartSession s(true);
    if (!s.sim.isValid())
        return c;
    s.server().setLine(line);
    auto *list = s.child<QComboBox>("cbCom");
    list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
    SimInstrument replies = s.server().instrument();
    s.server().clearLog();

    lastReadMs = -1.0;
    clock.start();
    const qint64 simAtClickMs = s.server().nowMs();
    s.click("pbRS232");
    const double ms = lastReadMs;
    clock.invalidate();

    // The run counts only when it went the whole way: the identity, the serial number and
    // the initialisation, nothing sent twice.
    const QStringList expected = QStringList{"#?IDN*", "#?S/N*"} + initialisationQueries();
    if (s.server().commands() != expected || !deviceOn || ms < 0)
        return c;
    c.fromClickMs = ms;
    c.exchangesMs = ms - double(s.server().wireLog().first().ms - simAtClickMs);
    c.floorMs = pauseMs;
    for (const QString &command : expected)
        c.floorMs += line.deliveryBoundMicros(replies.reply(command.toLatin1()).size()) / 1000;
    return c;
}

bool benchConnect(const SimLineSettings &line, int runs)
{
    connectOnce(line); // libraries, fonts and the resource bundle load on first use
    QList<double> times;
    QList<double> fromClick;
    double floorMs = 0.0;
    for (int run = 1; run <= runs; ++run) {
        const Connection c = connectOnce(line);
        if (c.fromClickMs < 0) {
            std::printf("  connect run %d: the connection did not complete\n", run);
            return false;
        }
        times << c.exchangesMs;
        fromClick << c.fromClickMs;
        floorMs = c.floorMs;
    }
    const double ratio = median(times) / floorMs;
    std::printf("  connect: median %.1f ms over %d runs (min %.1f, max %.1f); floor %.1f ms; "
                "ratio %.2f (target <= %.1f); from the click %.1f ms\n",
                median(times), runs, *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()), floorMs, ratio, targetRatio,
                median(fromClick));
    return ratio <= targetRatio;
}

struct QueryRow {
    const char *command;
    int length; // 0: the identity's or the serial number's own read
};

// The queries the windows send, with the lengths they wait for.
const QList<QueryRow> queryRows = {
    {"#?IDN*", 0},  {"#?S/N*", 0},  {"#?BAT*", 5},  {"#?IPS*", 5}, {"#?IAT*", 6}, {"#?MOD*", 7},
    {"#?IPA*", 7},  {"#?IHP*", 7},  {"#?IRO*", 7},  {"#?ICM*", 7}, {"#?TMP*", 8}, {"#?DGN*", 110},
    {"#?FPGA*", 6}, {"#?TGF*", 10}, {"#?TGA*", 10}, {"#?ITG*", 9}, {"#?CAL*", 8}, {"#?DET*", 35},
};

bool benchQueries(const SimLineSettings &line, int runs, const QList<QueryRow> &rows)
{
    SerialLink link(line);
    if (!link.open) {
        std::printf("  queries: the port did not open\n");
        return false;
    }
    const SimInstrument instrument = link.sim.server().instrument();
    bool allWithin = true;
    for (const QueryRow &row : rows) {
        const QString command = QString::fromLatin1(row.command);
        SimInstrument copy = instrument;
        const QByteArray whole = copy.reply(row.command);
        // A reply with no end of its own ends only after the line has been quiet for longer
        // than any adapter holds bytes back.
        const bool endsQuietly = replyEnd(command).kind == ReplyEnd::None;
        const double boundMs = line.deliveryBoundMicros(whole.size()) / 1000 +
                               (endsQuietly ? link.port.holdGapMs() + gapWakeAllowanceMs : 0) +
                               wakeAllowanceMs;
        QList<double> times;
        bool wholeAfterOneSend = true;
        for (int run = 0; run <= runs; ++run) {
            link.sim.server().clearLog();
            QString text;
            QElapsedTimer timer;
            timer.start();
            if (row.length == 0 && command == qryIdn)
                link.port.getIdentity(text);
            else if (row.length == 0)
                link.port.getSerialNumber(text);
            else
                link.port.query(command, text, row.length);
            const double ms = timer.nsecsElapsed() / 1e6;
            const QString expected =
                command == qrySn ? QString::fromLatin1(instrument.serialNumber) : QString(whole);
            wholeAfterOneSend =
                wholeAfterOneSend && text == expected && link.commands() == QStringList{command};
            if (run > 0) // the first run warms up
                times << ms;
        }
        const double slowest = *std::max_element(times.begin(), times.end());
        const bool within = wholeAfterOneSend && median(times) <= boundMs;
        allWithin = allWithin && within;
        std::printf("  %-9s %5d bytes: median %6.1f ms, max %6.1f ms, bound %6.1f ms%s\n",
                    row.command, int(whole.size()), median(times), slowest, boundMs,
                    !wholeAfterOneSend ? "  NOT WHOLE AFTER ONE SEND"
                    : within           ? ""
                                       : "  ABOVE");
    }
    return allWithin;
}

SimLineSettings lineOf(const char *text)
{
    SimLineSettings line;
    SimLineSettings::parse(QString::fromLatin1(text), &line);
    return line;
}

// The automatic calibration's reading of one table: the query, then further reads until the
// closing line is in, through the window's own loop.
constexpr int tableQueryLength = 500;
constexpr int tableRetryDelayMs = 300;

bool readTable(SPortQx7710 &port, const QString &command, const QString &endMarker, QString &text)
{
    text.clear();
    port.query(command, text, tableQueryLength);
    return completeLongReply(&port, text, endMarker, tableRetryDelayMs);
}

struct TableExchange {
    QString command;
    QString endMarker;
    QByteArray whole; // the bytes the instrument sends
    double floorMs = 0.0;
    QList<double> times;
};

// The download in the window's order: the ADC table, then each table's factor queries.
QList<TableExchange> tableExchanges(SimInstrument instrument, const SimLineSettings &line)
{
    QList<TableExchange> exchanges;
    exchanges << TableExchange{QStringLiteral("#?ADC*"), adcEndMarker, {}, 0.0, {}};
    for (int table = 0; table < factorTableCount; ++table) {
        const FactorTableLayout &layout = factorTableLayout(table);
        for (int index = layout.firstIndex; index < layout.endIndex; ++index)
            exchanges << TableExchange{
                QStringLiteral("#?FCT %1*").arg(index), fctEndMarker, {}, 0.0, {}};
    }
    for (TableExchange &e : exchanges) {
        e.whole = instrument.reply(e.command.toLatin1());
        // The reply's line time, the hold of its last bytes, and the program's own time.
        e.floorMs = line.deliveryBoundMicros(e.whole.size()) / 1000 + wakeAllowanceMs;
    }
    return exchanges;
}

bool benchTables(const SimLineSettings &line, int runs)
{
    SerialLink link(line);
    if (!link.open) {
        std::printf("  tables: the port did not open\n");
        return false;
    }
    const QList<double> allFrequencies = SimInstrument().tableFrequenciesMHz;
    bool allWithin = true;
    for (const int points : {30, 62}) {
        link.sim.server().withInstrument([&](SimInstrument &instrument) {
            instrument.tableFrequenciesMHz = allFrequencies.mid(0, points);
        });
        QList<TableExchange> exchanges = tableExchanges(link.sim.server().instrument(), line);
        QStringList expectedCommands;
        double floorMs = 0.0;
        int bytes = 0;
        for (const TableExchange &e : qAsConst(exchanges)) {
            expectedCommands << e.command;
            floorMs += e.floorMs;
            bytes += e.whole.size();
        }
        QList<double> times;
        QString notWhole;
        for (int run = 0; run <= runs && notWhole.isEmpty(); ++run) {
            link.sim.server().clearLog();
            QElapsedTimer download;
            download.start();
            for (TableExchange &e : exchanges) {
                QString text;
                QElapsedTimer timer;
                timer.start();
                const bool ended = readTable(link.port, e.command, e.endMarker, text);
                const double ms = timer.nsecsElapsed() / 1e6;
                if (!ended || text.toLatin1() != e.whole) {
                    notWhole = e.command;
                    break;
                }
                if (run > 0) // the first run warms up
                    e.times << ms;
            }
            const double ms = download.nsecsElapsed() / 1e6;
            if (notWhole.isEmpty() && link.commands() != expectedCommands)
                notWhole = QStringLiteral("a command sent twice or missing");
            if (run > 0)
                times << ms;
        }
        if (!notWhole.isEmpty()) {
            std::printf("  tables, %d points: NOT WHOLE AFTER ONE SEND (%s)\n", points,
                        qPrintable(notWhole));
            allWithin = false;
            continue;
        }
        // Where the time beyond the floor goes: the exchange furthest above its own share.
        const TableExchange *worst = &exchanges.first();
        for (const TableExchange &e : qAsConst(exchanges))
            if (median(e.times) - e.floorMs > median(worst->times) - worst->floorMs)
                worst = &e;
        const double ratio = median(times) / floorMs;
        allWithin = allWithin && ratio <= targetRatio;
        std::printf("  tables, %d points: %d exchanges, %d bytes: median %.1f "
                    "ms (min %.1f, max %.1f); floor %.1f ms; ratio %.2f (target <= %.1f)%s\n",
                    points, int(exchanges.size()), bytes, median(times),
                    *std::min_element(times.begin(), times.end()),
                    *std::max_element(times.begin(), times.end()), floorMs, ratio, targetRatio,
                    ratio <= targetRatio ? "" : "  ABOVE");
        std::printf("    furthest above its share: %s, %d bytes: median %.1f ms, floor %.1f ms\n",
                    qPrintable(worst->command), int(worst->whole.size()), median(worst->times),
                    worst->floorMs);
        std::fflush(stdout);
    }
    return allWithin;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(watchMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("qx.wire.debug=true")); // the "Read=" lines
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    bool ok = true;
    for (const SimLineSettings &line : serialLines()) {
        std::printf("%s:\n", qPrintable(line.describe()));
        ok = benchConnect(line, runs) && ok;
        ok = benchQueries(line, runs, queryRows) && ok;
        std::fflush(stdout);
    }

    // The wire log is the connection's only: here it stays off unless QT_LOGGING_RULES asks
    // for it, and then goes to stderr as usual.
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QStringLiteral("qx.wire.debug=false"));
    for (const char *text : {"ft232r:1", "ft232r:16", "16550"}) {
        const SimLineSettings line = lineOf(text);
        std::printf("%s, table download:\n", qPrintable(line.describe()));
        ok = benchTables(line, runs) && ok;
    }
    for (const char *text : {"ft232r:16", "ft232r:64", "ft232r:255"}) {
        const SimLineSettings line = lineOf(text);
        std::printf("%s, diagnostic:\n", qPrintable(line.describe()));
        ok = benchQueries(line, runs, {{"#?DGN*", 110}}) && ok;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
