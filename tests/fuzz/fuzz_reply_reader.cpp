// The serial link's reply reader, one reader for a run of exchanges as the transport drives
// it, on a line whose clock moves only when the reader waits: replies in pieces with gaps up
// to one and a half seconds, a "\n" that comes late after its "\r", a line that hangs up.
// Every read must keep to three things:
//  - it returns only bytes of its own exchange, in the order the line brought them, and drops
//    nothing but a "\n" that comes straight after a "\r" a read returned;
//  - it never returns more than its room (a further read's bytes are copied into a buffer of
//    exactly its size, as the transport does, so an overrun is a heap overflow);
//  - it ends within the bound its plan allows, a dropped "\n" restarting the first wait once.
//
// The input, read from the front (an input that runs out reads as zero bytes):
//   exchanges-1 (mod 8), then per exchange: idle gap, command (mod 8), flags (bits 0-1: 3 for
//   raw bytes, else a plausible reply; bit 2: a late last "\n"; bit 3: a hang-up, its time
//   follows; bits 4-5: reads-1), the reply (raw: length mod 97 and the bytes; plausible: a
//   size byte), the gap before the first piece, per piece its length-1 (mod 64) and the gap
//   after it (a late "\n" is a piece of its own), then per read its kind (mod 4) and its
//   parameters. Ahead of all this, the adapter's latency (mod 4).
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

// Moments around every wait of the plans, so that short inputs hit their edges.
const int gapTable[] = {0,   0,   1,   2,   5,   10,   20,   45,   49,   50,
                        51,  60,  100, 200, 254, 255,  256,  299,  300,  301,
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

// One of each way a reply ends: optional line end, '\r', '\n', nothing, two tables, an
// acknowledgement, and the calibration log behind its acknowledgement.
const char *const commands[] = {"#?IAT*",    "#?BAT*", "#?TGA*",    "#?DGN*",
                                "#?FCT 12*", "#?ADC*", "#SIAT 10*", "#SACL*"};

struct Reply {
    QByteArray bytes;
    // Its last byte is a "\n" after a "\r" that ends the reply as its command says: coming
    // after the next exchange has begun, it is the "\n" that reply owes.
    bool owedLastLineFeed = false;
};

Reply plausibleReply(int command, int size, bool late)
{
    const QByteArray ack = "\r\n\r\nOK";
    const QByteArray digit = QByteArray::number(size % 10);
    const int lines = size % 21;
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
        text = ack;
        break;
    default:
        text = ack;
        for (int i = 0; i < lines; ++i)
            text += "Step " + QByteArray::number(i) + ": " + digit + " dB\r\n";
        text += "Successfully Terminated\r\n";
        break;
    }
    Reply reply{text, false};
    reply.owedLastLineFeed =
        replyEnd(QString::fromLatin1(commands[command])).endsWithCrLf() && text.endsWith("\r\n");
    return reply;
}

struct Byte {
    qint64 atMs;
    char value;
    int exchange;
    bool owedIfLate;
};

struct Taken {
    char value;
    int exchange;
    qint64 atMs; // when it was taken
    bool byRead;
};

// A line with a clock of its own. The line goes at its hang-up time: what has not been read
// by then is lost, as on a port that is closed when it reports the line gone.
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
        const qint64 next = m_arrivedEnd < m_bytes.size() ? m_bytes[m_arrivedEnd].atMs : never;
        if (next < m_hangUpMs && next <= until) {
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
        for (qint64 i = 0; i < n; ++i)
            to[i] = take(true);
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
    void arrive(const Byte &byte) { m_bytes.push_back(byte); }

    // The transport's flush before a new exchange: what has arrived is thrown away. What has
    // not arrived yet would reach the new exchange, where no reader can tell it from the new
    // reply; the instrument sends nothing of an old reply once a new command is in, with one
    // exception, so the rest is struck from the script: the "\n" a reply owes after the "\r"
    // a read returned, the last byte taken off the line. Returns the bytes thrown away, and
    // sets `sendAtMs` to when the new reply may start, after that "\n".
    qint64 flush(qint64 &sendAtMs)
    {
        qint64 thrown = 0;
        if (!gone()) {
            thrown = qint64(arrived() - m_readAt);
            for (qint64 i = 0; i < thrown; ++i)
                take(false);
        }
        sendAtMs = m_nowMs;
        const size_t pending = m_readAt;
        bool keep = false;
        if (pending < m_bytes.size() && !taken.empty()) {
            const Byte &next = m_bytes[pending];
            const Taken &last = taken.back();
            keep = next.owedIfLate && next.value == '\n' && last.value == '\r' && last.byRead &&
                   last.exchange == next.exchange && lastReadOk;
        }
        m_bytes.resize(pending + (keep ? 1 : 0));
        if (keep)
            sendAtMs = std::max(sendAtMs, m_bytes[pending].atMs);
        return thrown;
    }

    std::vector<Taken> taken;   // every byte taken off the line, in order
    std::vector<qint64> pieces; // the sizes handed out in the current read
    int calls = 0;
    bool lastReadOk = true;

private:
    size_t arrived()
    {
        while (m_arrivedEnd < m_bytes.size() && m_bytes[m_arrivedEnd].atMs <= m_nowMs &&
               m_bytes[m_arrivedEnd].atMs < m_hangUpMs)
            ++m_arrivedEnd;
        return m_arrivedEnd;
    }
    char take(bool byRead)
    {
        const Byte &byte = m_bytes[m_readAt++];
        taken.push_back({byte.value, byte.exchange, m_nowMs, byRead});
        return byte.value;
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

ReadPlan decodePlan(Input &in, int holdGapMs, int replySize, ReadKind &kind)
{
    kind = ReadKind(in.pick(4));
    switch (kind) {
    case Query:
    case QueryToLineEnd: {
        // The callers' expected lengths: none, the short replies', the identity's and serial
        // number's chunks, the tables'; or near the reply's own length.
        const int lengths[] = {0, 1, 5, 6, 7, 9, 14, 29, 500};
        const int choice = in.pick(12);
        int want;
        if (choice < 9)
            want = lengths[choice];
        else if (choice < 11)
            want = std::max(replySize + choice - 10, 0);
        else
            want = in.word() % 601;
        return SPortQx7710::replyPlan(want, kind == QueryToLineEnd, holdGapMs);
    }
    case Acknowledge:
        return SPortQx7710::acknowledgePlan(in.byte() < 192 ? replyWaitMs : in.gap());
    default: {
        const int delays[] = {300, 500, 0, 100};
        const int choice = in.pick(5);
        const int delay = choice < 4 ? delays[choice] : in.word() % 601;
        const int size = in.byte() < 160 ? 512 : 2 + in.word() % 599;
        return SPortQx7710::responsePlan(delay, size, holdGapMs);
    }
    }
}

// The latest a read may end: the first wait (restarted once by a dropped "\n" that came alone,
// as the only piece so far), the gathering until whole, then the reply's tail.
qint64 readBound(const ReadPlan &plan, qint64 startMs, qint64 restartMs, const ReadResult &got)
{
    const qint64 first = (restartMs >= 0 ? restartMs : startMs) + plan.firstWaitMs;
    const qint64 gather = std::max(startMs + std::max(plan.totalMs, plan.firstWaitMs), first);
    if (got.bytes.isEmpty())
        return first;
    if (!got.whole)
        return gather;
    return gather + plan.tailMs;
}

void checkRead(FuzzLine &line, const ReadPlan &plan, const ReadResult &got, int exchange,
               size_t takenBefore, qint64 startMs, qint64 hangUpMs)
{
    // What this read took off the line, and what it returned of it.
    const std::vector<Taken> took(line.taken.begin() + qint64(takenBefore), line.taken.end());
    QByteArray handed;
    for (const Taken &t : took)
        handed.append(t.value);
    const bool dropped = handed.size() == got.bytes.size() + 1;
    if (dropped) {
        if (handed.at(0) != '\n' || handed.mid(1) != got.bytes)
            fuzzFailure("a read dropped a byte other than a leading \"\\n\"");
        // Owed only by a "\r" a read returned, the last byte taken before it.
        const Taken *before = takenBefore > 0 ? &line.taken[takenBefore - 1] : nullptr;
        if (!before || before->value != '\r' || !before->byRead)
            fuzzFailure("a read dropped a \"\\n\" that no returned \"\\r\" owed");
    } else if (handed != got.bytes) {
        fuzzFailure("a read returned other bytes than it took off the line");
    }
    for (size_t i = dropped ? 1 : 0; i < took.size(); ++i) {
        if (took[i].exchange != exchange)
            fuzzFailure("a read returned a byte of another exchange");
    }

    const int room = std::max(plan.room, 1);
    if (got.bytes.size() > room)
        fuzzFailure("a read returned more than its room");
    if (got.outcome == ReadResult::Full && got.bytes.size() != room)
        fuzzFailure("a read ended full short of its room");
    if (got.whole != (got.bytes.size() >= std::max(plan.want, 1)))
        fuzzFailure("a read's \"whole\" disagrees with its length");
    if (got.outcome == ReadResult::Failed)
        fuzzFailure("a read failed on a line that never fails a read");
    if ((got.outcome == ReadResult::Gone) != (line.now() >= hangUpMs))
        fuzzFailure("a read's outcome disagrees with the line being gone");

    // A "\n" alone as the read's first piece restarts the wait for the reply.
    const qint64 restartMs =
        dropped && !line.pieces.empty() && line.pieces.front() == 1 ? took.front().atMs : -1;
    if (line.now() > readBound(plan, startMs, restartMs, got))
        fuzzFailure("a read went on past its bound");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    FuzzLine line;
    ReplyReader reader;
    qint64 hangUpMs = never;
    // The adapter's latency as the system may tell it, or not at all.
    const int latencies[] = {-1, 1, 16, 255};
    const int holdGapMs = SPortQx7710::holdGapFor(latencies[in.pick(4)]);
    const int exchanges = 1 + in.pick(8);

    for (int exchange = 0; exchange < exchanges; ++exchange) {
        line.idle(in.gap());
        const int command = in.pick(8);
        const int flags = in.byte();
        const bool raw = (flags & 3) == 3;
        const bool late = flags & 4;
        const int reads = 1 + ((flags >> 4) & 3);

        qint64 sendAtMs = 0;
        reader.tracker().discarded(line.flush(sendAtMs));
        if (flags & 8) {
            hangUpMs = std::min(hangUpMs, sendAtMs + in.word() % 3001);
            line.hangUpAt(hangUpMs);
        }

        Reply reply;
        if (raw) {
            reply.bytes = in.bytes(in.byte() % 97);
        } else {
            reply = plausibleReply(command, in.byte(), late);
        }
        // The reply in pieces; a late "\n" comes on its own.
        const QByteArray &bytes = reply.bytes;
        const int lateAt = late && bytes.endsWith("\r\n") ? bytes.size() - 1 : -1;
        qint64 at = sendAtMs + in.gap();
        for (int i = 0; i < bytes.size();) {
            int end = lateAt == i ? i + 1 : std::min(i + 1 + in.pick(64), int(bytes.size()));
            if (lateAt > i)
                end = std::min(end, lateAt);
            for (; i < end; ++i)
                line.arrive(
                    {at, bytes.at(i), exchange, reply.owedLastLineFeed && i == bytes.size() - 1});
            at += in.gap();
        }

        reader.begin(replyEnd(QString::fromLatin1(commands[command])));
        for (int r = 0; r < reads; ++r) {
            ReadKind kind;
            const ReadPlan plan = decodePlan(in, holdGapMs, bytes.size(), kind);
            const size_t takenBefore = line.taken.size();
            const qint64 startMs = line.now();
            line.calls = 0;
            line.pieces.clear();
            const ReadResult got = reader.read(line, plan);
            line.lastReadOk = got.ok();
            if (kind == Further) {
                // As readResponse hands it on: a buffer of its size, its room and a zero.
                std::unique_ptr<char[]> buffer(new char[size_t(plan.room) + 1]);
                std::memcpy(buffer.get(), got.bytes.constData(), size_t(got.bytes.size()));
                buffer[size_t(got.bytes.size())] = '\0';
            }
            checkRead(line, plan, got, exchange, takenBefore, startMs, hangUpMs);
        }
    }
    return 0;
}
