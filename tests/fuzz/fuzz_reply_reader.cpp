// The serial link's reply reader, one reader for a run of exchanges as the transport drives
// it, on a line whose clock moves only when the reader waits: replies in pieces with gaps up
// to one and a half seconds, line ends that come in a piece of their own, a "\n" that comes
// late after its "\r", stray line ends, a line that hangs up.
//
// The line keeps what it is given, as a port does. The flush before an exchange throws away
// only what has arrived by then; what a read left of its reply comes when it comes, and is
// then simply the first bytes that the next exchange's reader sees (the next reply starts
// after it: the instrument answers one command at a time). Such bytes are generated and
// allowed, not avoided: the rest of a reply reaches a later exchange only once every read of
// its own exchange has ended, and each of those ends is checked against the script. A reader
// that ends a reply early is caught where it ends, whichever exchange then meets the rest.
//
// Every read must keep to these, from the script (when each byte arrives) and the end rules of
// replyreader.h as the target's own model of a reply's end follows them, never from the
// reader's state:
//  - it returns the bytes it took off the line, in order, dropping nothing but the "\n" that
//    the "\r" of an earlier read still owes when it is the first byte to come after it (a flush
//    that throws bytes away, or any other byte taken first, cancels the debt);
//  - it ends where its reply ends and takes no piece after that; it reports Complete only
//    there;
//  - short of that end it stops only once the line has stayed quiet for its rule's gap after
//    the last piece it took (the next byte was not due by then), or at the bound of its plan
//    (the first wait, the gathering, the tail once whole), or full at the room in force, or
//    when the line went; a reply that its rule counts as whole is then Quiet, one short of its
//    length Short (at a bound, either);
//  - it never takes more than its room, but for the line end of its reply's closing line: once
//    the model has the closing words in and not yet their line's "\r\n", the read may go on up
//    to its closing room further, and only on that line; a read is full only at the room in
//    force when it ends, and never stops full between the closing words and their line end
//    while its closing room is not used up (a loop that stops at those words would leave the
//    line end to open the next reply);
//  - a further read's bytes fit its caller's buffer: its plan allows no more than that buffer
//    holds, and what it returns is copied, with its zero, into a buffer of exactly the size
//    that the plan was made for, as readResponse does, so an overrun is a heap overflow;
//  - it ends within the bound its plan allows, a dropped "\n" alone restarting the first wait;
//  - it never spins on the line.
//
// The input, read from the front (an input that runs out reads as zero bytes):
//   the adapter's latency (mod 4: not told, 1, 16, 255 ms); exchanges-1 (mod 8); then per
//   exchange:
//     the idle gap before its flush; its command (mod 8); its flags:
//       bits 0-1  3: raw bytes, else a plausible reply
//       bit 2     a last "\n" after "\r" comes in a piece of its own
//       bit 3     the line hangs up; a word follows: ms after the flush (mod 3001)
//       bits 4-5  reads-1
//       bit 6     the line ends that close the reply come in a piece of their own (a table's
//                 closing line is cut between its marker and its "\r")
//       bit 7     a stray "\n" ahead of the reply
//     the reply: raw: its length (mod 97) and its bytes; plausible: a size byte, and for a
//       table or the log an edge byte: from 128 up the reply is cut to fit and padded (its
//       title line, or the log's first line) so that its closing words end at its byte
//       room+(bits 0-2 mod 5)-2, counted from its first byte (a stray "\n" too), where room is
//       a further read's with a 512-byte buffer (bit 3) or a query's with no expected length;
//     the gap before its first piece; per piece its length-1 (mod 64) and the gap after it;
//     per read its kind (mod 4) and its parameters (decodeRead): some put the read's room at
//       the reply's closing words, or a byte or two either side, counted from where the read
//       starts (a query by its expected length, a further read by its caller's buffer size).
// A gap is one byte: below 224 one of gapTable's moments, else two more bytes up to 1500 ms.

#include "commands.h"
#include "fuzzinput.h"
#include "replyreader.h"
#include "sportqx7710.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace
{

constexpr qint64 never = std::numeric_limits<qint64>::max();
// A read makes a few calls per byte and per wait; this many means it spins.
constexpr int callLimit = 100000;
constexpr int longestGapMs = 1500;

const int replyWaitMs = int(SPortQx7710::replyTimeoutMs);

// Moments around every wait of the plans (the hold gaps are 46, 61 and 300 ms), so that short
// inputs hit their edges.
const int gapTable[] = {0,   0,   1,   2,   5,   10,   20,   45,   46,   47,  49,  50,
                        51,  60,  61,  62,  100, 200,  254,  255,  256,  299, 300, 301,
                        500, 899, 900, 901, 999, 1000, 1001, 1200, 1499, 1500};

class Input
{
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    int byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int word()
    {
        const int high = byte();
        return high << 8 | byte();
    }
    int pick(int count) { return byte() % count; }
    int gap()
    {
        const int b = byte();
        if (b < 224)
            return gapTable[b % int(sizeof gapTable / sizeof gapTable[0])];
        return word() % (longestGapMs + 1);
    }
    QByteArray bytes(int count)
    {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out.append(char(byte()));
        return out;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// How each command's reply ends, written here again rather than taken from replyEnd(), so that
// the model below does not lean on what it checks.
struct Expected {
    const char *command;
    enum Kind { LineEnd, OptionalLineEnd, ClosingLine, None } kind;
    char lineEnd;       // LineEnd
    const char *marker; // ClosingLine
    bool anywhere;      // the marker may stand anywhere in its line, not only at its head
};

// One of each way a reply ends: optional line end, '\r', '\n', nothing, two tables, an
// acknowledgement, and the calibration log behind its acknowledgement.
const Expected commands[] = {
    {"#?IAT*", Expected::OptionalLineEnd, 0, nullptr, false},
    {"#?BAT*", Expected::LineEnd, '\r', nullptr, false},
    {"#?TGA*", Expected::LineEnd, '\n', nullptr, false},
    {"#?DGN*", Expected::None, 0, nullptr, false},
    {"#?FCT 12*", Expected::ClosingLine, 0, "FCT END", false},
    {"#?ADC*", Expected::ClosingLine, 0, "ADC END", false},
    {"#SIAT 10*", Expected::None, 0, nullptr, false},
    {"#SACL*", Expected::ClosingLine, 0, "Successfully Terminated", true},
};

// What a command's acknowledgement sends, ahead of the calibration log.
const QByteArray acknowledgement = "\r\n\r\nOK";

// A reply as the instrument sends it; `lines` sets how many lines a table, the diagnostics or
// the log have.
QByteArray plausibleBody(int command, int size, bool late, int lines)
{
    const QByteArray digit = QByteArray::number(size % 10);
    QByteArray text;
    switch (command) {
    case 0:
        // With "\r\n", "\r" alone or no line end at all.
        text = "IAT=" + digit + (late ? "\r\n" : QByteArray("\r\n").left(size % 3));
        break;
    case 1:
        text = "BAT= " + digit + ".200\r";
        break;
    case 2:
        text = "TGA=-" + digit + "0.0\r\n";
        break;
    case 3:
        for (int i = 0; i <= lines % 5; ++i)
            text += "DGN " + QByteArray::number(i) + ": " + digit + "\r\n";
        break;
    case 4:
        text = "FCT 12\r\nIndex=12\r\nPoints=" + QByteArray::number(lines) + "\r\n";
        for (int i = 0; i < lines; ++i)
            text += "Freq=" + QByteArray::number(0.5 * (i + 1), 'f', 3) + ": -0.70 dB\r\n";
        text += "FCT END\r\n";
        break;
    case 5:
        text = "ADC TABLE\r\n";
        for (int i = 0; i < lines; ++i)
            text += "ADC " + QByteArray::number(i) + "=" + QByteArray::number(100 * i) + "\r\n";
        text += "ADC END\r\n";
        break;
    case 6:
        text = acknowledgement;
        break;
    default:
        text = acknowledgement;
        for (int i = 0; i < lines; ++i)
            text += "Step " + QByteArray::number(i) + ": " + digit + " dB\r\n";
        text += "Successfully Terminated\r\n";
        break;
    }
    return text;
}

// With closeAt >= 0 a table's or the log's closing words end at that byte, as near as its
// shortest form allows: its lines are cut to fit and its title line (the log's first line,
// behind the acknowledgement) is padded, so that its closing line can straddle a read's room
// wherever that room ends.
QByteArray plausibleReply(const Expected &expected, int command, int size, bool late, int closeAt)
{
    int lines = size % 21;
    QByteArray text = plausibleBody(command, size, late, lines);
    if (closeAt < 0 || expected.kind != Expected::ClosingLine)
        return text;
    const QByteArray marker(expected.marker);
    const auto closingEnd = [&] { return int(text.lastIndexOf(marker) + marker.size()); };
    while (closingEnd() > closeAt && lines > 0)
        text = plausibleBody(command, size, late, --lines);
    const int padAt =
        text.startsWith(acknowledgement) ? acknowledgement.size() : text.indexOf('\r');
    return text.insert(padAt, QByteArray(std::max(closeAt - closingEnd(), 0), '.'));
}

// Where one exchange's reply stands by its end rules, from the bytes its reads returned.
class ReplyModel
{
public:
    explicit ReplyModel(const Expected &expected) : m_expected(expected) {}

    void take(char c)
    {
        const char before = m_last;
        m_last = c;
        // Line ends before the first other byte are left over from an earlier reply.
        if (!m_begun && (c == '\r' || c == '\n'))
            return;
        m_begun = true;
        if (m_atEnd)
            return;
        switch (m_expected.kind) {
        case Expected::LineEnd:
            m_atEnd = c == m_expected.lineEnd;
            break;
        case Expected::OptionalLineEnd:
            m_atEnd = c == '\n';
            break;
        case Expected::ClosingLine:
            if (c == '\n' && before == '\r') {
                m_atEnd = onClosingLine();
                m_line.clear();
            } else {
                m_line.append(c);
            }
            break;
        case Expected::None:
            break;
        }
    }
    // The owed "\n", dropped: it is no byte of this reply, but the "\r" before it owes no more.
    void dropLineFeed() { m_last = '\n'; }

    bool atEnd() const { return m_atEnd; }
    bool closingLine() const { return m_expected.kind == Expected::ClosingLine; }
    // The closing words are in and their line has not reached its "\r\n": the only bytes a
    // read may take past its room.
    bool closingLineOpen() const { return closingLine() && !m_atEnd && onClosingLine(); }
    bool lineEndOnly() const { return m_expected.kind == Expected::LineEnd; }
    // The last byte is the "\r" of the "\r\n" that would end the reply.
    bool atFinalReturn() const
    {
        const bool crLf = m_expected.kind == Expected::OptionalLineEnd ||
                          m_expected.kind == Expected::ClosingLine ||
                          (m_expected.kind == Expected::LineEnd && m_expected.lineEnd == '\n');
        return m_begun && !m_atEnd && m_last == '\r' && crLf &&
               (m_expected.kind != Expected::ClosingLine || onClosingLine());
    }

private:
    bool onClosingLine() const
    {
        const QByteArray marker(m_expected.marker);
        return m_expected.anywhere ? m_line.contains(marker) : m_line.startsWith(marker);
    }

    Expected m_expected;
    QByteArray m_line; // ClosingLine: the current line so far
    char m_last = '\0';
    bool m_begun = false;
    bool m_atEnd = false;
};

// How many bytes of `bytes` a read takes until the closing words of its reply are in; -1 if
// they never are.
int closingWordsEnd(const Expected &expected, const QByteArray &bytes)
{
    ReplyModel reply(expected);
    for (int i = 0; i < bytes.size(); ++i) {
        reply.take(bytes.at(i));
        if (reply.closingLineOpen())
            return i + 1;
    }
    return -1;
}

// The quiet that ends a reply: after the "\r" of its last "\r\n", and where it has no such end
// in sight, longer than the adapter holds bytes back.
struct Gaps {
    int quietMs = 0;
    int holdMs = 0;
};

// What the rules give a read that holds `got`: ended, or the quiet after its last piece that
// ends it (`quietEnds`: as a reply that counts as whole) or only the wait for its rest.
struct Due {
    bool ended = false;
    int gapMs = 0;
    bool quietEnds = false;
};

Due dueFor(const ReplyModel &reply, const ReadPlan &plan, const Gaps &gaps, const QByteArray &got)
{
    const bool whole = got.size() >= std::max(plan.want, 1);
    // Short of its length a reply has not ended at its line end, unless its plan says it may,
    // or it is a table, whose closing line ends it however long it is.
    const bool endCounts = whole || plan.endBeforeWhole || reply.closingLine();
    if (endCounts && reply.atEnd())
        return {true, 0, true};
    if (plan.wholeLines && got.endsWith('\n'))
        return {true, 0, true};
    if (endCounts && reply.atFinalReturn() && !reply.lineEndOnly())
        return {false, gaps.quietMs, true};
    if (plan.wholeLines)
        return {false, gaps.holdMs, true};
    if (!whole)
        return {false, plan.pieceWaitMs, false};
    if (reply.lineEndOnly())
        return {false, plan.tailMs, true};
    return {false, gaps.holdMs, true};
}

struct Byte {
    qint64 atMs;
    char value;
};

struct Taken {
    char value;
    qint64 atMs; // when it was taken
};

// A line with a clock of its own. The line goes at its hang-up time: what has not arrived by
// then never does, as on a port that is closed when it reports the line gone.
class FuzzLine : public ReplySource
{
public:
    qint64 bytesWaiting() override
    {
        count();
        return lineGone() ? 0 : qint64(arrived() - m_readAt);
    }
    bool waitForBytes(int waitMs) override
    {
        count();
        if (lineGone())
            return false;
        if (arrived() > m_readAt)
            return true;
        const qint64 until = m_nowMs + std::max(waitMs, 0);
        const qint64 next = nextArrivalMs();
        if (next <= until) {
            m_nowMs = std::max(m_nowMs, next);
            return true;
        }
        m_nowMs = std::min(until, m_hangUpMs);
        return false;
    }
    qint64 readBytes(char *to, qint64 maxBytes) override
    {
        count();
        if (lineGone())
            return -1;
        const qint64 n = std::min<qint64>(maxBytes, qint64(arrived() - m_readAt));
        for (qint64 i = 0; i < n; ++i) {
            const Byte &byte = m_bytes[m_readAt++];
            taken.push_back({byte.value, m_nowMs});
            to[i] = byte.value;
        }
        pieces.push_back(n);
        return n;
    }
    bool lineGone() override
    {
        count();
        return m_nowMs >= m_hangUpMs;
    }
    qint64 nowMs() override
    {
        count();
        return m_nowMs;
    }

    qint64 now() const { return m_nowMs; }
    bool gone() const { return m_nowMs >= m_hangUpMs; }
    void hangUpAt(qint64 atMs) { m_hangUpMs = std::min(m_hangUpMs, atMs); }
    void idle(qint64 ms) { m_nowMs = std::min(m_nowMs + ms, std::max(m_hangUpMs, m_nowMs)); }
    // Bytes come in order: none before the last one given.
    void arrive(qint64 atMs, char value) { m_bytes.push_back({std::max(atMs, lastMs()), value}); }
    qint64 lastMs() const { return m_bytes.empty() ? 0 : m_bytes.back().atMs; }
    qint64 given() const { return qint64(m_bytes.size()); }
    qint64 readAt() const { return qint64(m_readAt); }
    // When the first byte not yet taken arrives (or arrived); never if the line goes first.
    qint64 nextArrivalMs() const
    {
        if (m_readAt >= m_bytes.size() || m_bytes[m_readAt].atMs >= m_hangUpMs)
            return never;
        return m_bytes[m_readAt].atMs;
    }

    // The transport's flush before a new exchange: what has arrived is thrown away; what has
    // not stays on its way. Returns the bytes thrown away.
    qint64 flush()
    {
        if (gone())
            return 0;
        const size_t end = arrived();
        const qint64 thrown = qint64(end - m_readAt);
        m_readAt = end;
        return thrown;
    }

    std::vector<Taken> taken;   // every byte a read took off the line, in order
    std::vector<qint64> pieces; // the sizes handed out in the current read
    int calls = 0;

private:
    size_t arrived()
    {
        while (m_arrivedEnd < m_bytes.size() && m_bytes[m_arrivedEnd].atMs <= m_nowMs &&
               m_bytes[m_arrivedEnd].atMs < m_hangUpMs)
            ++m_arrivedEnd;
        return m_arrivedEnd;
    }
    void count()
    {
        if (++calls > callLimit)
            fuzzFailure("the reader spins: too many calls on the line in one read");
    }

    std::vector<Byte> m_bytes;
    size_t m_readAt = 0;     // bytes before it have left the line
    size_t m_arrivedEnd = 0; // bytes before it have arrived
    qint64 m_nowMs = 0;
    qint64 m_hangUpMs = never;
};

enum ReadKind { Query, QueryToLineEnd, Acknowledge, Further };

struct PlannedRead {
    ReadKind kind = Query;
    ReadPlan plan;
    int bufferSize = 0; // Further: the caller's buffer, its terminating zero included
};

// closeIn: the bytes the read has to take for its reply's closing words to be in (0 or less:
// none to come).
PlannedRead decodeRead(Input &in, int holdGapMs, int replySize, int closeIn)
{
    // A room at the closing words, or a byte or two either side of them.
    const auto edge = [&] { return (closeIn > 0 ? closeIn : replySize) + in.pick(5) - 2; };
    PlannedRead read;
    read.kind = ReadKind(in.pick(4));
    switch (read.kind) {
    case Query:
    case QueryToLineEnd: {
        // The callers' expected lengths: none, the short replies', the identity's and serial
        // number's chunks, the tables'; or near the reply's own length, or so that the room
        // (the expected length and what a receive buffer holds beyond it) is at the edge.
        const int lengths[] = {0, 1, 5, 6, 7, 9, 14, 29, 500};
        const int choice = in.pick(13);
        int want;
        if (choice < 9) {
            want = lengths[choice];
        } else if (choice < 11) {
            want = std::max(replySize + choice - 10, 0);
        } else if (choice < 12) {
            want = in.word() % 601;
        } else {
            const int beyond = SPortQx7710::replyPlan(1, false, holdGapMs).room - 1;
            want = std::max(edge() - beyond, 0);
        }
        read.plan = SPortQx7710::replyPlan(want, read.kind == QueryToLineEnd, holdGapMs);
        break;
    }
    case Acknowledge:
        read.plan = SPortQx7710::acknowledgePlan(in.byte() < 192 ? replyWaitMs : in.gap());
        break;
    default: {
        const int delays[] = {300, 500, 0, 100};
        const int choice = in.pick(5);
        const int delay = choice < 4 ? delays[choice] : in.word() % 601;
        const int sizing = in.byte();
        if (sizing < 144) {
            read.bufferSize = 512;
        } else if (sizing < 208) {
            read.bufferSize = 2 + in.word() % 599;
        } else {
            // The smallest buffer whose read has that room.
            const int room = edge();
            read.bufferSize = std::max(room + 1, 2);
            while (SPortQx7710::responsePlan(delay, read.bufferSize, holdGapMs).room < room &&
                   read.bufferSize <= room + 8)
                ++read.bufferSize;
        }
        read.plan = SPortQx7710::responsePlan(delay, read.bufferSize, holdGapMs);
        break;
    }
    }
    return read;
}

// `owed`: a "\r" that a read returned still owes its "\n".
void checkRead(FuzzLine &line, const ReadPlan &plan, const Gaps &gaps, const ReadResult &got,
               ReplyModel &reply, bool &owed, size_t takenBefore, qint64 startMs, qint64 hangUpMs)
{
    // What this read took off the line, and what it must return of it.
    const std::vector<Taken> took(line.taken.begin() + qint64(takenBefore), line.taken.end());
    QByteArray handed;
    for (const Taken &t : took)
        handed.append(t.value);
    const bool drop = owed && handed.startsWith('\n');
    if (got.bytes != (drop ? handed.mid(1) : handed)) {
        if (drop && got.bytes == handed)
            fuzzFailure("a read returned the \"\\n\" that an earlier read's \"\\r\" owed");
        if (!drop && handed.startsWith('\n') && got.bytes == handed.mid(1))
            fuzzFailure("a read dropped a \"\\n\" that nothing owed");
        fuzzFailure("a read returned other bytes than it took off the line");
    }
    if (!handed.isEmpty())
        owed = false;

    // The reply's state piece by piece: when it became whole, when its last piece came, and
    // whether a dropped "\n" alone restarted the wait for the first byte.
    const int want = std::max(plan.want, 1);
    const int room = std::max(plan.room, 1);
    const int closingRoom = std::max(plan.closingRoom, 0);
    QByteArray returned;
    qint64 wholeAtMs = -1;
    qint64 lastPieceMs = -1;
    qint64 restartMs = -1;
    size_t at = 0;
    for (size_t p = 0; p < line.pieces.size(); ++p) {
        const size_t size = size_t(std::max<qint64>(line.pieces[p], 0));
        if (size == 0)
            continue;
        size_t from = at;
        if (at == 0 && drop) {
            reply.dropLineFeed();
            from = 1;
            if (size == 1)
                restartMs = took[0].atMs;
        }
        if (!returned.isEmpty() && dueFor(reply, plan, gaps, returned).ended)
            fuzzFailure("a read took a piece after its reply had ended");
        for (size_t i = from; i < at + size; ++i) {
            if (returned.size() >= room && !reply.closingLineOpen())
                fuzzFailure("a read took more than its room, and not on its open closing line");
            reply.take(took[i].value);
            returned.append(took[i].value);
        }
        at += size;
        if (from < at) {
            lastPieceMs = took[at - 1].atMs;
            if (wholeAtMs < 0 && returned.size() >= want)
                wholeAtMs = lastPieceMs;
        }
    }

    if (got.bytes.size() > room + closingRoom)
        fuzzFailure("a read returned more than its room and its closing line's room");
    // The room in force as the read ended: with the closing line open, its line end's too.
    const bool closingLineOpen = reply.closingLineOpen();
    const int roomInForce = room + (closingLineOpen ? closingRoom : 0);
    if (got.outcome == ReadResult::Full) {
        if (closingLineOpen && got.bytes.size() < roomInForce)
            fuzzFailure("a read stopped full between its closing marker and its line end");
        if (got.bytes.size() < roomInForce)
            fuzzFailure("a read ended full short of its room");
        if (got.bytes.size() > roomInForce)
            fuzzFailure("a read ended full past its room");
    }
    if (got.outcome == ReadResult::Failed)
        fuzzFailure("a read failed on a line that never fails a read");
    if ((got.outcome == ReadResult::Gone) != (line.now() >= hangUpMs))
        fuzzFailure("a read's outcome disagrees with the line being gone");

    // The latest a read may end: the first wait (restarted by a dropped "\n" that came alone),
    // the gathering until whole, then the reply's tail from the moment it was whole.
    const qint64 firstEndMs = (restartMs >= 0 ? restartMs : startMs) + plan.firstWaitMs;
    const qint64 gatherEndMs =
        std::max(startMs + std::max(plan.totalMs, plan.firstWaitMs), firstEndMs);
    const qint64 boundMs = returned.isEmpty() ? firstEndMs
                           : wholeAtMs < 0    ? gatherEndMs
                                              : wholeAtMs + plan.tailMs;
    if (line.now() > boundMs)
        fuzzFailure("a read went on past its bound");

    const Due due = returned.isEmpty() ? Due() : dueFor(reply, plan, gaps, returned);
    switch (got.outcome) {
    case ReadResult::Complete:
        if (!due.ended)
            fuzzFailure("a read reported its reply complete before its end");
        break;
    case ReadResult::Quiet:
    case ReadResult::Short: {
        if (due.ended)
            fuzzFailure("a read at its reply's end reported it quiet or short");
        // The line had to stay quiet until then: the rule's gap after the last piece, or the
        // plan's bound.
        const qint64 quietUntilMs =
            returned.isEmpty() ? boundMs : std::min(lastPieceMs + due.gapMs, boundMs);
        if (line.nextArrivalMs() <= quietUntilMs)
            fuzzFailure("a read ended while the next byte was due within its rule's gap");
        if (got.outcome == ReadResult::Quiet && !due.quietEnds)
            fuzzFailure("a read reported a reply short of its length as ended by quiet");
        if (got.outcome == ReadResult::Short && due.quietEnds && lastPieceMs + due.gapMs <= boundMs)
            fuzzFailure("a read reported short a reply that its quiet gap ended");
        break;
    }
    default:
        break;
    }

    // A read that stops at the "\r" of its reply's last "\r\n" leaves the "\n" owed; one that
    // took nothing leaves the debt as it was.
    if (got.ok() && !handed.isEmpty())
        owed = reply.atFinalReturn();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    FuzzLine line;
    ReplyReader reader;
    bool owed = false;
    qint64 hangUpMs = never;
    // The adapter's latency as the system may tell it, or not at all.
    const int latencies[] = {-1, 1, 16, 255};
    const int latencyMs = latencies[in.pick(4)];
    // The gaps as the rules give them, not as the transport's plans copy them, so that a plan
    // that gets them wrong fails too: 50 ms after a final "\r", the latency and 45 ms of margin,
    // 300 ms when the latency is not told. An acknowledgement's six bytes end by their count:
    // its plan's gaps stand.
    const Gaps ruleGaps{50, latencyMs > 0 ? latencyMs + 45 : 300};
    const int holdGapMs = SPortQx7710::holdGapFor(latencyMs);
    const int exchanges = 1 + in.pick(8);

    for (int exchange = 0; exchange < exchanges; ++exchange) {
        line.idle(in.gap());
        const int command = in.pick(8);
        const Expected &expected = commands[command];
        const int flags = in.byte();
        const bool raw = (flags & 3) == 3;
        const bool late = flags & 4;
        const int reads = 1 + ((flags >> 4) & 3);

        const qint64 thrown = line.flush();
        reader.tracker().discarded(thrown);
        if (thrown > 0)
            owed = false;
        const qint64 sendAtMs = line.now();
        if (flags & 8) {
            hangUpMs = std::min(hangUpMs, sendAtMs + in.word() % 3001);
            line.hangUpAt(hangUpMs);
        }

        const bool stray = flags & 128;
        QByteArray bytes;
        if (raw) {
            bytes = in.bytes(in.byte() % 97);
        } else {
            const int size = in.byte();
            int closeAt = -1;
            if (expected.kind == Expected::ClosingLine) {
                const int edge = in.byte();
                const int room = edge & 8 ? SPortQx7710::responsePlan(0, 512, holdGapMs).room
                                          : SPortQx7710::replyPlan(0, false, holdGapMs).room;
                if (edge >= 128)
                    closeAt = room + (edge & 7) % 5 - 2 - (stray ? 1 : 0);
            }
            bytes = plausibleReply(expected, command, size, late, closeAt);
        }
        if (stray)
            bytes.prepend('\n');
        // Where the reply's closing words end on the line, for the reads that size their room
        // by them.
        const int closingEnd = closingWordsEnd(expected, bytes);
        const qint64 closingEndOnLine = closingEnd < 0 ? -1 : line.given() + closingEnd;
        // An adapter cuts a reply anywhere; these cuts are the ones the end rules turn on.
        int closeAt = bytes.size();
        while (closeAt > 0 && (bytes.at(closeAt - 1) == '\r' || bytes.at(closeAt - 1) == '\n'))
            --closeAt;
        const int cuts[] = {flags & 64 ? closeAt : -1,
                            late && bytes.endsWith("\r\n") ? bytes.size() - 1 : -1};
        // The reply follows whatever is still on its way of the one before.
        qint64 at = sendAtMs + in.gap();
        for (int i = 0; i < bytes.size();) {
            int end = std::min(i + 1 + in.pick(64), int(bytes.size()));
            for (const int cut : cuts) {
                if (cut > i && cut < end)
                    end = cut;
            }
            for (; i < end; ++i)
                line.arrive(at, bytes.at(i));
            at = line.lastMs() + in.gap();
        }

        reader.begin(replyEnd(QString::fromLatin1(expected.command)));
        ReplyModel reply(expected);
        for (int r = 0; r < reads; ++r) {
            const int closeIn = closingEndOnLine < 0 ? -1 : int(closingEndOnLine - line.readAt());
            const PlannedRead read = decodeRead(in, holdGapMs, bytes.size(), closeIn);
            const ReadPlan &plan = read.plan;
            const size_t takenBefore = line.taken.size();
            const qint64 startMs = line.now();
            line.calls = 0;
            line.pieces.clear();
            const ReadResult got = reader.read(line, plan);
            if (read.kind == Further) {
                // As readResponse hands it on: into its caller's buffer, with a zero.
                std::unique_ptr<char[]> buffer(new char[size_t(read.bufferSize)]);
                std::memcpy(buffer.get(), got.bytes.constData(), size_t(got.bytes.size()));
                buffer[size_t(got.bytes.size())] = '\0';
                // Even a read that did not fill it must not have been allowed to.
                if (std::max(plan.room, 1) + std::max(plan.closingRoom, 0) > read.bufferSize - 1)
                    fuzzFailure("a further read's plan lets it write past its caller's buffer");
            }
            const Gaps gaps =
                read.kind == Acknowledge ? Gaps{plan.quietGapMs, plan.holdGapMs} : ruleGaps;
            checkRead(line, plan, gaps, got, reply, owed, takenBefore, startMs, hangUpMs);
        }
    }
    return 0;
}
