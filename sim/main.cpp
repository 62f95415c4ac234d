// qx7710-sim: a QX7710 on a pseudo-terminal, presented to the utility as a COM port (through
// a COM map folder) and as an FT232R USB bridge (through a fake sysfs and device tree).
// Runs until SIGINT or SIGTERM, then removes what it created. With --control, a FIFO takes
// lines that change what the instrument sees at its input (see usage()).

#include "simcontrol.h"
#include "simpresent.h"
#include "simserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <pthread.h>

namespace
{

// Command line settings. The defaults hold for each option not given; main() later fills an empty
// comDir or usbRoot with a place in its temporary folder.
struct Options {
    QString comDir;
    int comNumber = 7;
    QString usbRoot;
    bool com = true;
    bool usb = true;
    bool off = false;
    // -1 keeps the gap the instrument has by itself; 0 is a real value and sends the log lines
    // without a gap.
    int aclStepMs = -1;
    int tablePoints = SimInstrument::maxTablePoints;
    QString control;
    SimLineSettings line;
};

void usage(FILE *out)
{
    std::fprintf(out,
                 "Usage: qx7710-sim [options]\n"
                 "  --com-dir DIR      COM map folder to put the COM<n> link in\n"
                 "                     (default: a new temporary folder)\n"
                 "  --com N            COM port number (default 7)\n"
                 "  --usb-root DIR     folder for the fake sys/ and dev/ trees of the FT232R\n"
                 "                     (default: a new temporary folder); DIR/sys and DIR/dev\n"
                 "                     must not exist yet\n"
                 "  --no-com           do not present a COM port\n"
                 "  --no-usb           do not present an FT232R\n"
                 "  --off              start switched off (the utility must wake it)\n"
                 "  --acl-step-ms MS   gap between the lines of the calibration log\n"
                 "  --points N         frequencies of the ADC and factor tables, 1..%d (default\n"
                 "                     %d): the first N of the instrument's list\n"
                 "  --line LINE        how replies reach the utility: pty (whole, at once; the\n"
                 "                     default), ft232r or ft232r:MS (an FT232R with its\n"
                 "                     latency timer, 16 ms unless given, 1..255), 16550 (a\n"
                 "                     16550 UART), all at 115200 baud\n"
                 "  --control FIFO     take lines naming what the capacitance meter's input\n"
                 "                     is connected to from this FIFO (made if missing):\n"
                 "                     %s\n"
                 "  -h, --help         this text\n",
                 SimInstrument::maxTablePoints, SimInstrument::maxTablePoints,
                 SimInstrument::inputChoices.constData());
}

// Reads the options into o and stops with false at the first one that is unknown or has a bad
// value; fields set before that keep their new values. A value option takes the next argument
// whatever it looks like, so "--com-dir --off" names a folder "--off". When an option is repeated,
// the last one counts.
bool parse(const QStringList &args, Options *o)
{
    for (int i = 1; i < args.size(); ++i) {
        const QString &a = args.at(i);
        // A value option that comes last has no value to take, matches no branch and is refused
        // like an unknown one.
        const bool hasNext = i + 1 < args.size();
        bool ok = true;
        if (a == QLatin1String("--com-dir") && hasNext)
            o->comDir = args.at(++i);
        else if (a == QLatin1String("--com") && hasNext)
            o->comNumber = args.at(++i).toInt(&ok);
        else if (a == QLatin1String("--usb-root") && hasNext)
            o->usbRoot = args.at(++i);
        else if (a == QLatin1String("--no-com"))
            o->com = false;
        else if (a == QLatin1String("--no-usb"))
            o->usb = false;
        else if (a == QLatin1String("--off"))
            o->off = true;
        else if (a == QLatin1String("--acl-step-ms") && hasNext)
            o->aclStepMs = args.at(++i).toInt(&ok);
        else if (a == QLatin1String("--points") && hasNext)
            o->tablePoints = args.at(++i).toInt(&ok);
        else if (a == QLatin1String("--control") && hasNext)
            o->control = args.at(++i);
        else if (a == QLatin1String("--line") && hasNext)
            ok = SimLineSettings::parse(args.at(++i), &o->line);
        else
            return false;
        // Checked after each option on the whole struct, which works because the defaults pass.
        // "--points 0" and "--com 0" are refused here, and so is "--com x", through ok.
        if (!ok || o->comNumber < 1 || (o->aclStepMs < -1) || o->tablePoints < 1 ||
            o->tablePoints > SimInstrument::maxTablePoints)
            return false;
    }
    return true;
}

// Makes bytes visible on one line of output: 0x0A becomes \xa and 0x1B becomes \x1b, without a
// leading zero. The uchar cast keeps bytes from 0x80 up from turning negative where char is
// signed.
QByteArray printable(const QByteArray &command)
{
    QByteArray out;
    for (const char c : command)
        out +=
            (c >= 0x20 && c < 0x7F) ? QByteArray(1, c) : "\\x" + QByteArray::number(uchar(c), 16);
    return out;
}

// One line of the control channel: what it connects is logged with the commands, a line that
// connects nothing is told on stderr, where the person who typed it looks.
void controlLine(SimServer &server, const QByteArray &line)
{
    // A bare Enter is no mistake and gets no message.
    if (line.trimmed().isEmpty())
        return;
    QByteArray connected;
    QByteArray error;
    bool ok = false;
    // The results come out through the captured locals, so the printing below happens outside the
    // callback.
    server.withInstrument(
        [&](SimInstrument &instrument) { ok = instrument.connectInput(line, &connected, &error); });
    // The error quotes the typed line, hence printable(); the text of a success is built from
    // known words and a number.
    if (ok)
        std::printf("Meter input: %s\n", connected.constData());
    else
        std::fprintf(stderr, "qx7710-sim: %s; the meter input stays as it was\n",
                     printable(error).constData());
}

} // namespace

// Returns 0 after help or a stop by signal, 1 when a temporary folder, the pseudo-terminal or the
// presentation fails, and 2 for bad options, an occupied USB folder or an unusable control FIFO.
int main(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // Looked for before parse(), so that help also appears beside options that would be refused.
    if (args.contains(QLatin1String("-h")) || args.contains(QLatin1String("--help"))) {
        usage(stdout);
        return 0;
    }
    Options o;
    if (!parse(args, &o)) {
        usage(stderr);
        return 2;
    }

    // The signals are taken by sigtimedwait below; the server's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Closing the terminal ends the run like Ctrl+C, with the same clean-up.
    sigaddset(&stopSignals, SIGHUP);
    // Must come before server.start(), as a thread gets its mask when it is created. A signal that
    // arrives during the setup stays pending until the loop below takes it, so it cannot skip the
    // clean-up.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN); // a closed reader of our output must not skip the clean-up

    // Its destructor removes the folder with its contents on every return from main(). Being
    // declared before the control channel and the server, it goes after them.
    QTemporaryDir temp(QDir::tempPath() + QStringLiteral("/qx7710-sim-XXXXXX"));
    const bool needTemp = (o.com && o.comDir.isEmpty()) || (o.usb && o.usbRoot.isEmpty());
    if (needTemp && !temp.isValid()) {
        std::fprintf(stderr, "qx7710-sim: cannot create a temporary folder\n");
        return 1;
    }
    if (o.com && o.comDir.isEmpty())
        o.comDir = temp.filePath(QStringLiteral("comports"));
    if (o.usb && o.usbRoot.isEmpty())
        o.usbRoot = temp.filePath(QStringLiteral("usb"));
    // The paths are printed for starting the utility, perhaps from another folder, so they must
    // not be relative. An empty path becomes the current folder; that happens only with --no-com
    // or --no-usb, where it is not used.
    o.comDir = QDir(o.comDir).absolutePath();
    o.usbRoot = QDir(o.usbRoot).absolutePath();

    const QString sysDir = o.usbRoot + QStringLiteral("/sys");
    const QString devDir = o.usbRoot + QStringLiteral("/dev");
    // cleanUp() deletes both folders with all they hold, so a run must not begin on folders that
    // were there before.
    if (o.usb && (QFileInfo::exists(sysDir) || QFileInfo::exists(devDir))) {
        std::fprintf(stderr, "qx7710-sim: %s already holds sys/ or dev/\n", qPrintable(o.usbRoot));
        return 2;
    }
    // Noted before anything is presented; cleanUp() needs to know which folders were already
    // there.
    const bool comDirExisted = QFileInfo::exists(o.comDir);
    const bool usbRootExisted = QFileInfo::exists(o.usbRoot);
    const QString comLink = QDir(o.comDir).filePath(QStringLiteral("COM%1").arg(o.comNumber));

    // Ready before the instrument shows itself, so that whoever waits for the COM link or the
    // bridge may write to it at once.
    SimControlChannel control;
    QString controlError;
    // Nothing is presented yet, so a plain return is enough: the destructors undo what has been
    // made.
    if (!o.control.isEmpty() && !control.open(o.control, &controlError)) {
        std::fprintf(stderr, "qx7710-sim: control channel %s\n", qPrintable(controlError));
        return 2;
    }

    SimServer server;
    server.setLine(o.line);
    // Set before start(), so that the first command already meets the chosen state.
    server.withInstrument([&](SimInstrument &instrument) {
        instrument.poweredOn = !o.off;
        if (o.aclStepMs >= 0)
            instrument.aclStepMs = o.aclStepMs;
        instrument.setTablePoints(o.tablePoints);
    });
    if (!server.start()) {
        std::fprintf(stderr, "qx7710-sim: cannot open a pseudo-terminal\n");
        return 1;
    }
    const QString pty = server.ptyPath();

    // Removes only what this run made.
    const auto cleanUp = [&] {
        // The server stops first, then the link and the trees that lead to its terminal go.
        server.stop();
        if (o.com) {
            QFile::remove(comLink);
            // rmdir() takes only an empty folder, so one in which somebody has put other files
            // stays.
            if (!comDirExisted)
                QDir().rmdir(o.comDir);
        }
        if (o.usb) {
            QDir(sysDir).removeRecursively();
            QDir(devDir).removeRecursively();
            if (!usbRootExisted)
                QDir().rmdir(o.usbRoot);
        }
    };

    // If the COM port fails, the bridge is not tried. cleanUp() copes with such a half-made state,
    // since removing what does not exist does no harm.
    if ((o.com && !presentAsComPort(o.comDir, o.comNumber, pty)) ||
        (o.usb && !presentAsFt232r(o.usbRoot, pty))) {
        std::fprintf(stderr, "qx7710-sim: cannot present the simulator\n");
        cleanUp();
        return 1;
    }

    std::printf("QX7710 simulator on %s%s\n", qPrintable(pty), o.off ? " (switched off)" : "");
    std::printf("  Line:     %s\n", qPrintable(o.line.describe()));
    std::printf("  Tables:   %d points\n", o.tablePoints);
    QStringList env;
    if (o.com) {
        std::printf("  COM port: COM%d, map folder %s\n", o.comNumber, qPrintable(o.comDir));
        env << QStringLiteral("QX7710_COM_DIR=") + o.comDir;
    }
    if (o.usb) {
        std::printf("  USB:      FT232R USB UART as ttyUSB0 below %s\n", qPrintable(o.usbRoot));
        env << QStringLiteral("QX7710_SYSFS_ROOT=") + sysDir
            << QStringLiteral("QX7710_DEV_ROOT=") + devDir;
    }
    std::printf("Start the utility with:\n  %s ./QX7710Utility\n", qPrintable(env.join(' ')));
    if (!o.control.isEmpty())
        std::printf("Meter input lines (%s) to %s\n", SimInstrument::inputChoices.constData(),
                    qPrintable(o.control));
    std::printf("Stop with Ctrl+C. Commands received:\n");
    // Output to a pipe or file is buffered in blocks; without the flush a script waiting for these
    // lines would not see them yet.
    std::fflush(stdout);

    // Count of log entries already shown. This relies on wireLog() giving the whole log each time,
    // with new entries at the end.
    int printed = 0;
    for (;;) {
        // Without a control channel the descriptor is -1, which poll() passes over: a tick.
        pollfd input{control.fd(), POLLIN, 0};
        ::poll(&input, 1, 200);
        for (const QByteArray &line : control.readLines())
            controlLine(server, line);
        // A zero timeout only collects a signal that is already pending; otherwise the result is
        // -1. As blocked signals do not interrupt poll(), a stop may wait up to 200 ms.
        const timespec now{0, 0};
        const int sig = sigtimedwait(&stopSignals, nullptr, &now);
        // Read after the signal check and printed before the break, so commands logged up to the
        // stop still appear.
        const QList<SimLogEntry> log = server.wireLog();
        for (; printed < log.size(); ++printed)
            std::printf("%10lld ms  %s\n", static_cast<long long>(log.at(printed).ms),
                        printable(log.at(printed).command).constData());
        std::fflush(stdout);
        if (sig > 0)
            break;
    }
    cleanUp();
    std::printf("qx7710-sim: stopped\n");
    return 0;
}
