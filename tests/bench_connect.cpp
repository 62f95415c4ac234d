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
//    has no line end of its own, and a millisecond for the program and the simulator to wake
//    and hand the bytes on. The detector's row is the meter's reading cycle: its slowest
//    reading must stay far below a reply wait.
//
//   bench_connect [runs]      10 runs when not given, after one that warms up

#include "commands.h"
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
const QueryRow queryRows[] = {
    {"#?IDN*", 0},  {"#?S/N*", 0},  {"#?BAT*", 5},  {"#?IPS*", 5}, {"#?IAT*", 6}, {"#?MOD*", 7},
    {"#?IPA*", 7},  {"#?IHP*", 7},  {"#?IRO*", 7},  {"#?ICM*", 7}, {"#?TMP*", 8}, {"#?DGN*", 110},
    {"#?FPGA*", 6}, {"#?TGF*", 10}, {"#?TGA*", 10}, {"#?ITG*", 9}, {"#?CAL*", 8}, {"#?DET*", 35},
};

bool benchQueries(const SimLineSettings &line, int runs)
{
    SerialLink link(line);
    if (!link.open) {
        std::printf("  queries: the port did not open\n");
        return false;
    }
    const SimInstrument instrument = link.sim.server().instrument();
    bool allWithin = true;
    for (const QueryRow &row : queryRows) {
        const QString command = QString::fromLatin1(row.command);
        SimInstrument copy = instrument;
        const QByteArray whole = copy.reply(row.command);
        // A reply with no end of its own ends only after the line has been quiet for longer
        // than any adapter holds bytes back.
        const bool endsQuietly = replyEnd(command).kind == ReplyEnd::None;
        const double boundMs = line.deliveryBoundMicros(whole.size()) / 1000 +
                               (endsQuietly ? link.port.holdGapMs() : 0) + wakeAllowanceMs;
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
        ok = benchQueries(line, runs) && ok;
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
