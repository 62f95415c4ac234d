#include "replyreader.h"

#include "wirelog.h"

#include <algorithm>
#include <cstring>

namespace
{

// Of a long line only its tail is kept: enough to find a closing line's marker in it.
constexpr int lastLineKept = 256;
constexpr int pieceBytes = 512;

} // namespace

void ReplyTracker::begin(const ReplyEnd &end)
{
    // The debt of the reply before stays: only the bytes that come can settle it.
    m_end = end;
    m_line.clear();
    m_begun = false;
    m_complete = false;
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
        m_lastByte = c;
        const bool lineEnd = c == '\r' || c == '\n';
        if (!m_begun && lineEnd)
            continue;
        m_begun = true;
        if (m_complete)
            continue;
        switch (m_end.kind) {
        case ReplyEnd::LineEnd:
            m_complete = c == m_end.lineEnd;
            break;
        case ReplyEnd::OptionalLineEnd:
            m_complete = c == '\n';
            break;
        case ReplyEnd::ClosingLine:
            if (c == '\n') {
                m_complete = m_line.contains(m_end.closing);
                m_line.clear();
            } else {
                m_line.append(c);
                if (m_line.size() > lastLineKept)
                    m_line.remove(0, m_line.size() - lastLineKept);
            }
            break;
        case ReplyEnd::None:
            break;
        }
    }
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

bool ReplyTracker::closingLineOpen() const
{
    return m_end.kind == ReplyEnd::ClosingLine && !m_complete && m_line.contains(m_end.closing);
}

void ReplyTracker::finish()
{
    // A table's "\r" in the middle of the table is followed by the rest of it, which a
    // further read takes whole: only its closing line can owe. A read that took nothing
    // leaves a debt as it was: only bytes that come, or bytes thrown away, settle it.
    if (m_begun && m_lastByte == '\r' && m_end.endsWithCrLf() &&
        (m_end.kind != ReplyEnd::ClosingLine || closingLineOpen()))
        m_owesLineFeed = true;
}

// How long the read may wait for its next piece from now (0 or less: not at all).
int ReplyReader::waitForNext(const ReadResult &result, const ReadPlan &plan, const Deadlines &at,
                             qint64 now) const
{
    qint64 due;
    if (result.bytes.isEmpty()) {
        due = std::min(at.first, at.gather);
    } else if (!result.whole && !plan.wholeLines) {
        due = std::min(at.lastPiece + plan.pieceWaitMs, at.gather);
        // Short of its length, a reply may still be at its end: a closing line but for its
        // "\n", or the "\r" of a line end that counts before the expected length.
        const bool atEnd =
            m_tracker.closingLineOpen() || (plan.endBeforeWhole && m_tracker.atCarriageReturn() &&
                                            m_tracker.end().kind == ReplyEnd::OptionalLineEnd);
        if (atEnd)
            due = std::min(due, at.lastPiece + plan.quietGapMs);
    } else {
        // Whole: what is left to come is the reply's own end.
        due = at.tail;
        int gap = -1;
        if (plan.wholeLines || m_tracker.end().kind == ReplyEnd::ClosingLine)
            gap = m_tracker.closingLineOpen() ? plan.quietGapMs : plan.holdGapMs;
        else if (m_tracker.end().kind == ReplyEnd::OptionalLineEnd)
            gap = plan.quietGapMs;
        else if (m_tracker.end().kind == ReplyEnd::None)
            gap = plan.holdGapMs;
        if (gap >= 0)
            due = std::min(due, at.lastPiece + gap);
    }
    return int(std::clamp<qint64>(due - now, -1, 1 << 30));
}

ReadResult ReplyReader::read(ReplySource &line, const ReadPlan &plan)
{
    ReadResult result;
    const int want = std::max(plan.want, 1);
    const int room = std::max(plan.room, 1);
    const qint64 start = line.nowMs();
    Deadlines at;
    at.first = start + plan.firstWaitMs;
    at.gather = start + std::max(plan.totalMs, plan.firstWaitMs);
    at.tail = at.lastPiece = start;
    char buffer[pieceBytes];
    for (;;) {
        // A table's closing line ends it however long it is; other replies end at their line
        // end only once whole, unless the plan says otherwise.
        const bool endCounts =
            result.whole || plan.endBeforeWhole || m_tracker.end().kind == ReplyEnd::ClosingLine;
        if (!result.bytes.isEmpty() && ((endCounts && m_tracker.complete()) ||
                                        (plan.wholeLines && result.bytes.endsWith('\n')))) {
            result.outcome = ReadResult::Complete;
            break;
        }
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
                result.outcome = line.lineGone() ? ReadResult::Gone : ReadResult::Quiet;
                break;
            }
        }
        // Until whole, a piece never goes past the expected length: the pieces are the
        // chunks the trace shows, and what follows is the rest of the reply.
        const int limit = result.whole || plan.wholeLines ? room : std::min(room, want);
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
        if (!result.whole && result.bytes.size() >= want) {
            result.whole = true;
            at.tail = at.lastPiece + plan.tailMs;
        }
    }
    if (result.ok())
        m_tracker.finish();
    return result;
}
