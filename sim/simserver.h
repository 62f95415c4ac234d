#pragma once

#include "siminstrument.h"
#include "simline.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

// One logged command as the instrument saw it: a monotonic time stamp in ms and the framed
// command ("#?IDN*"), or "<WAKEUP>" for the whole wake-up burst.
struct SimLogEntry {
    qint64 ms = 0;
    QByteArray command;
};

// A misbehaviour played instead of the normal answer to a command.
//  Silent   no answer; the command is not carried out
//  Refuse   six bytes without "OK"; the command is not carried out
//  HangUp   the line drops (as hangUp()); the command is not carried out
//  Delay    the answer leaves ms later (answers after it queue behind it)
//  Split    the answer in two pieces, ms apart; the first holds `bytes` bytes (0: half),
//           or, when `text` is set, ends right after the first occurrence of that text (an
//           answer without it goes whole, at once): the rest of a table after its closing
//           marker, say, whatever size the table has, or of the calibration log after its
//           closing words (the text is looked for in the log that streams after the
//           acknowledgement too, and the piece that holds it is the one split)
//  Lead     `text` goes out at once ahead of the answer, in the same piece: a reply that a
//           line feed opens, say
//  Short    the answer cut to `bytes` bytes
//  Garbage  `bytes` bytes of line noise (0: 16) in place of the answer
//  Hold     the answer leaves only once releaseHeld() is called (answers after it queue
//           behind it): a test that must look at the program while it waits for the answer
//           does so without a race against a fixed delay
//  Cut      the first `bytes` bytes of the answer (0: half) go out, then the line drops ms
//           after them, as with HangUp; nothing else follows. Through an adapter the drop
//           waits until those bytes have reached the program. Either way it waits, for up
//           to cutReadMs, until the program has read them, since the kernel throws away what
//           a hung-up line still holds unread; a command without an answer just drops the
//           line ms later
// Delay to Hold and Lead carry the command out and bend only its immediate answer (but for
// a Split after a text): a calibration log streamed after the acknowledgement follows as
// usual. Cut carries the command out too.
// count -1: for ever; otherwise the next count occurrences only.
struct SimFault {
    enum Kind { None, Silent, Refuse, Delay, Split, Short, Garbage, HangUp, Hold, Cut, Lead };
    // A constructor rather than an aggregate, so that the many faults written as
    // {kind, ms, bytes, count} need not spell out the text of the few that cut after one.
    SimFault(Kind kind = None, int ms = 0, int bytes = 0, int count = -1,
             const QByteArray &text = {})
        : kind(kind), ms(ms), bytes(bytes), count(count), text(text)
    {
    }
    Kind kind;
    int ms;
    int bytes;
    int count;
    QByteArray text; // Split, Lead
};

// The instrument on a pseudo-terminal: the slave side is what the program opens, the master
// side is served by a thread of its own. Every public call is thread-safe.
class SimServer
{
public:
    SimServer();
    ~SimServer();
    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    bool start();
    void stop();
    bool isRunning() const;
    QString ptyPath() const; // "/dev/pts/N", empty when not running

    // How replies reach the program (the plain pty unless set). Set while running, the new
    // line takes over once the old one has handed over what it carries.
    void setLine(const SimLineSettings &settings);
    SimLineSettings line() const;

    template <class F> void withInstrument(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        f(m_instrument);
    }
    // The instrument's settings as the commands so far have left them.
    SimFrontEnd frontEnd() const;
    // A copy of the whole instrument as it is now, to ask what it would answer.
    SimInstrument instrument() const;

    // The fault applies to the command given exactly ("#?BAT*", "<WAKEUP>"), to every value
    // command of a prefix ("#SIAT", "#?FCT"), or with "" to every command. An exact entry
    // wins over a prefix, a prefix over "". A fault of kind None removes the entry.
    void setFault(const QString &command, const SimFault &fault);
    void clearFaults();
    // Lets every answer held so far leave, in order.
    void releaseHeld();

    QList<SimLogEntry> wireLog() const;
    QStringList commands() const; // the log's commands only, in order
    void clearLog();
    bool waitForCommands(int count, int timeoutMs) const;
    // Waits until at least count reply bytes have reached the program's side of the line and
    // still wait there, unread. Only a program that is not reading meanwhile (no event loop,
    // no wait on the port) can be waited for this way.
    bool waitForUnread(int count, int timeoutMs) const;
    // Waits until every reply queued so far has been written to the line and, on a line with
    // an adapter, has reached the program's side.
    bool waitForRepliesSent(int timeoutMs) const;

    // Closes the master side: the program sees the line drop, and the old path cannot be
    // opened again. start() opens a new line (a new pty path); the instrument keeps its state.
    void hangUp();

    // The wire log's clock: ms since the server was made.
    qint64 nowMs() const;

    // How long a Cut's drop waits at most, once due, for the program to read what it was
    // handed: a program that has stopped reading still sees the line drop.
    static constexpr int cutReadMs = 2000;

private:
    struct Pending {
        qint64 due = 0; // ms on the log's clock
        QByteArray bytes;
        bool hangUp = false;
        bool held = false;
        bool afterRead = false; // a drop that waits until the program has read its bytes
    };

    void run();
    void handleBytes(const QByteArray &bytes); // with m_mutex held
    bool takeFault(const QByteArray &command, SimFault *fault);
    void enqueue(const QList<SimReplyPiece> &pieces, qint64 extraDelay = 0, bool hangUp = false,
                 bool held = false);
    qint64 nowUs() const;
    void closeLine(); // with m_mutex held
    void wakeThread(); // with m_mutex held
    // Whether a due drop may go now (with m_mutex held); if not, *wakeAt says when to look again.
    bool dropNow(const Pending &drop, qint64 now, qint64 *wakeAt) const;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_logChanged;
    SimInstrument m_instrument;
    std::map<QByteArray, SimFault> m_faults;
    QList<SimLogEntry> m_log;
    std::list<Pending> m_output;     // replies waiting for their time, in order
    bool m_writing = false;          // a reply is on its way to the line
    SimLineSettings m_lineSettings;  // as set
    SimLineSettings m_activeLine;    // as the run loop has it
    std::unique_ptr<SimLine> m_line; // none on the plain pty: replies go whole
    qint64 m_lastDue = 0;
    std::chrono::steady_clock::time_point m_epoch;
    int m_master = -1;
    int m_slave = -1; // held open so that the program's closing never hangs up the master
    int m_wakePipe[2] = {-1, -1};
    QString m_ptyPath;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_running = false;
};
