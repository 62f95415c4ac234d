#include "replyreader.h"

#include "wirelog.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr int pieceBytes = 512;

} // namespace

void ReplyTracker::reset()
{
    *this = ReplyTracker();
}

void ReplyTracker::begin(const ReplyEnd &end)
{
    // The debt of the reply before stays: only the bytes that come can settle it.
    m_end = end;
    m_line.clear();
    m_begun = false;
    m_atItsEnd = false;
    m_closingMarkerSeen = false;
    m_lastByte = '\0';
}

void ReplyTracker::take(QByteArray &piece)
{
    if (piece.isEmpty())
        return;
    if (m_owesLineFeed) {
        m_owesLineFeed = false;
        if (piece.at(0) == '\n') {
            piece.remove(0, 1);
            m_lastByte = '\n'; // the "\r" it closed owes nothing any more
        }
    }
    for (const char c : qAsConst(piece)) {
        const char before = m_lastByte;
        m_lastByte = c;
        const bool lineEnd = c == '\r' || c == '\n';
        if (!m_begun && lineEnd)
            continue;
        m_begun = true;
        if (m_atItsEnd)
            continue;
        switch (m_end.kind) {
        case ReplyEnd::LineEnd:
            m_atItsEnd = c == m_end.lineEnd;
            break;
        case ReplyEnd::OptionalLineEnd:
            m_atItsEnd = c == '\n';
            break;
        case ReplyEnd::ClosingLine:
            takeClosingLineByte(c, before);
            break;
        case ReplyEnd::None:
            break;
        }
    }
}

// Lines end at "\r\n", as the table parser splits them. Of a line only as much is kept as
// tells whether it is the closing line: its head where the marker must begin it, else its
// tail, which holds the marker the moment its last byte comes.
void ReplyTracker::takeClosingLineByte(char c, char before)
{
    if (c == '\n' && before == '\r') {
        m_atItsEnd = m_closingMarkerSeen;
        m_line.clear();
        m_closingMarkerSeen = false;
        return;
    }
    if (m_closingMarkerSeen)
        return;
    const int markerSize = m_end.closing.size();
    if (!m_end.closingAnywhere && m_line.size() >= markerSize)
        return; // the line's head has been looked at: it does not close
    m_line.append(c);
    if (m_end.closingAnywhere && m_line.size() > markerSize)
        m_line.remove(0, m_line.size() - markerSize);
    if (m_line.size() == markerSize)
        m_closingMarkerSeen = m_end.isClosingLine(QString::fromLatin1(m_line));
}

int ReplyTracker::take(char *bytes, int count)
{
    QByteArray piece(bytes, count);
    take(piece);
    std::memcpy(bytes, piece.constData(), size_t(piece.size()));
    return piece.size();
}

void ReplyTracker::discarded(qint64 count)
{
    if (count > 0)
        m_owesLineFeed = false;
}

bool ReplyTracker::atFinalCarriageReturn() const
{
    // A "\r" in the middle of a table is followed by the rest of it: only its closing line's
    // is final.
    return m_begun && !m_atItsEnd && m_lastByte == '\r' && m_end.endsWithCrLf() &&
           (m_end.kind != ReplyEnd::ClosingLine || m_closingMarkerSeen);
}

void ReplyTracker::finish()
{
    // A read that took nothing leaves a debt as it was: only bytes that come, or bytes thrown
    // away, settle it.
    if (atFinalCarriageReturn())
        m_owesLineFeed = true;
}

EndRule endRule(const ReplyTracker &reply, const ReadPlan &plan, const QByteArray &bytes,
                bool wholeByLength)
{
    const ReplyEnd::Kind kind = reply.end().kind;
    // A table's closing line ends it however long it is; other replies end at their line end
    // only once whole, unless the plan says otherwise.
    const bool endCounts = wholeByLength || plan.endBeforeWhole || kind == ReplyEnd::ClosingLine;
    if (endCounts && reply.atItsEnd())
        return {true, 0, true};
    if (plan.wholeLines && bytes.endsWith('\n'))
        return {true, 0, true};
    // A line end that always closes a value is worth a reply wait; an optional one, or a
    // closing line's, only a moment once its "\r" is in.
    if (endCounts && reply.atFinalCarriageReturn() && kind != ReplyEnd::LineEnd)
        return {false, plan.quietGapMs, true};
    if (plan.wholeLines)
        return {false, plan.holdGapMs, true};
    if (!wholeByLength)
        return {false, plan.pieceWaitMs, false};
    if (kind == ReplyEnd::LineEnd)
        return {false, plan.tailMs, true};
    return {false, plan.holdGapMs, true};
}

// How long the read may wait for its next piece from now (0 or less: not at all).
int ReplyReader::waitForNext(const ReadResult &result, const ReadPlan &plan, const Deadlines &at,
                             qint64 now) const
{
    qint64 due;
    if (result.bytes.isEmpty()) {
        due = std::min(at.first, at.gather);
    } else {
        const EndRule rule = endRule(m_tracker, plan, result.bytes, result.wholeByLength);
        const qint64 bound = result.wholeByLength ? at.tail : at.gather;
        due = std::min(at.lastPiece + rule.quietMs, bound);
    }
    return int(std::clamp<qint64>(due - now, -1, 1 << 30));
}

// The room of the read as its reply stands: a closing line whose marker is in may go on to
// its line end.
int ReplyReader::roomNow(const ReadPlan &plan) const
{
    return std::max(plan.room, 1) +
           (m_tracker.closingMarkerSeen() ? std::max(plan.closingRoom, 0) : 0);
}

ReadResult ReplyReader::read(ReplySource &line, const ReadPlan &plan)
{
    ReadResult result;
    const int want = std::max(plan.want, 1);
    const qint64 start = line.nowMs();
    Deadlines at;
    at.first = start + plan.firstWaitMs;
    at.gather = start + std::max(plan.totalMs, plan.firstWaitMs);
    at.tail = at.lastPiece = start;
    char buffer[pieceBytes];
    for (;;) {
        if (!result.bytes.isEmpty() &&
            endRule(m_tracker, plan, result.bytes, result.wholeByLength).ended) {
            result.outcome = ReadResult::Complete;
            break;
        }
        const int room = roomNow(plan);
        if (result.bytes.size() >= room) {
            result.outcome = ReadResult::Full;
            break;
        }
        if (line.lineGone()) {
            result.outcome = ReadResult::Gone;
            break;
        }
        // What is in already comes first; a wait only reports new bytes.
        if (line.bytesWaiting() == 0) {
            const int waitMs = waitForNext(result, plan, at, line.nowMs());
            if (waitMs <= 0 || !line.waitForBytes(waitMs)) {
                if (line.lineGone())
                    result.outcome = ReadResult::Gone;
                else if (!result.bytes.isEmpty() &&
                         endRule(m_tracker, plan, result.bytes, result.wholeByLength).quietEnds)
                    result.outcome = ReadResult::Quiet;
                else
                    result.outcome = ReadResult::Short;
                break;
            }
        }
        // Until whole, a piece never goes past the expected length: the pieces are the
        // chunks the trace shows, and what follows is the rest of the reply.
        int limit = result.wholeByLength || plan.wholeLines ? room : std::min(room, want);
        // Past its plain room a read goes on a byte at a time: only its closing line's end may
        // come so, and nothing behind it.
        const int plainRoom = std::max(plan.room, 1);
        if (limit > plainRoom)
            limit = std::max(plainRoom, int(result.bytes.size()) + 1);
        const qint64 count =
            line.readBytes(buffer, std::min<qint64>(limit - result.bytes.size(), pieceBytes));
        if (count <= 0) {
            result.outcome = line.lineGone() ? ReadResult::Gone : ReadResult::Failed;
            break;
        }
        QByteArray piece(buffer, int(count));
        qCDebug(lcWire, "Read=%s, l=%d", piece.constData(), int(count));
        m_tracker.take(piece);
        if (piece.isEmpty()) {
            // Only the "\n" the reply before owed: this one has not begun, and the wait for
            // it starts again.
            at.first = line.nowMs() + plan.firstWaitMs;
            at.gather = std::max(at.gather, at.first);
            continue;
        }
        result.bytes += piece;
        at.lastPiece = line.nowMs();
        if (!result.wholeByLength && result.bytes.size() >= want) {
            result.wholeByLength = true;
            at.tail = at.lastPiece + plan.tailMs;
        }
    }
    if (result.ok())
        m_tracker.finish();
    return result;
}
