// How long an RS232 connection takes against the simulator: from the click on "RS232" until
// the click's handling has the last reply of the initialisation in, set against the floor of
// the pauses the connection must keep (the 200 ms the main window gives the instrument after
// its identity). Prints every run, the median and the ratio to the floor.
//
//   bench_connect [runs]      10 runs when not given, after one that warms up

#include "test_startwindow_session.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

constexpr double floorMs = 200.0; // the pause between the identity and the serial number
constexpr double targetRatio = 1.2;

QElapsedTimer clock;     // started at the click
double lastReadMs = -1.0; // when the transport logged its latest read of reply bytes
double firstReadMs = -1.0;

// The transport logs each read of reply bytes ("Read=..."): the last one of a connection is
// the last initialisation reply coming in. Everything else stays quiet but real trouble.
void watchMessages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Read=")) && clock.isValid())
    {
        lastReadMs = clock.nsecsElapsed() / 1e6;
        if (firstReadMs < 0)
            firstReadMs = lastReadMs;
    }
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// One connection; the time in ms, or a negative value when it did not reach the main window.
double connectOnce()
{
    StartSession s(true);
    if (!s.sim.isValid())
        return -1.0;
    auto *list = s.child<QComboBox>("cbCom");
    list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
    s.server().clearLog();

    lastReadMs = firstReadMs = -1.0;
    clock.start();
    s.click("pbRS232");
    const double ms = lastReadMs;
    clock.invalidate();

    // The run counts only when it went the whole way: the identity, the serial number and
    // the initialisation, nothing sent twice.
    const QStringList expected = QStringList{"#?IDN*", "#?S/N*"} + initialisationQueries();
    if (s.server().commands() != expected || !deviceOn || ms < 0)
        return -1.0;
    const QList<SimLogEntry> log = s.server().wireLog();
    if (qEnvironmentVariableIsSet("QX_BENCH_DETAIL")) {
        std::printf("  first reply read at %.1f ms; first to last command %lld ms:", firstReadMs,
                    log.last().ms - log.first().ms);
        for (int i = 1; i < log.size(); ++i)
            std::printf(" %lld", log.at(i).ms - log.at(i - 1).ms);
        std::printf("\n");
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler(watchMessages);
    QLoggingCategory::setFilterRules(QStringLiteral("qx.wire.debug=true")); // the "Read=" lines
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    connectOnce(); // libraries, fonts and the resource bundle load on first use
    QList<double> times;
    for (int run = 1; run <= runs; ++run) {
        const double ms = connectOnce();
        if (ms < 0) {
            std::printf("run %d: the connection did not complete\n", run);
            return 2;
        }
        std::printf("run %d: %.1f ms\n", run, ms);
        times << ms;
    }
    std::sort(times.begin(), times.end());
    const double median = times.size() % 2 ? times.at(times.size() / 2)
                                           : (times.at(times.size() / 2 - 1) +
                                              times.at(times.size() / 2)) / 2.0;
    const double ratio = median / floorMs;
    std::printf("RS232 connect, click to last initialisation reply: median %.1f ms over %d runs "
                "(min %.1f, max %.1f)\n",
                median, runs, times.first(), times.last());
    std::printf("floor of the pauses: %.0f ms; ratio %.2f (target <= %.1f)\n", floorMs, ratio,
                targetRatio);
    return ratio <= targetRatio ? 0 : 1;
}
