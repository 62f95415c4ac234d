#pragma once
// How a reply is taken off the line, written once for every exchange.
//
// On a real line a reply comes in pieces, at the line's pace, with gaps as long as the
// adapter holds bytes back: an FT232R hands over what it holds at each tick of its latency
// timer (1 to 255 ms, a user's setting), a 16550 after four quiet character times. A reader
// must neither end a reply before it is whole nor take the first bytes of whatever comes
// after it. The rules, each applied by every reader:
//  - Expected length: a reply is not whole before it has the bytes its caller waits for.
//  - Its own end (ReplyEnd in commands.h): its line end, or a table's closing line with its
//    "\r\n". A reply ends nowhere else while its rest may still be held by the adapter:
//     - at the "\r" of the "\r\n" that ends it, a moment's quiet (quietGapMs) ends it, and
//       its "\n" is owed;
//     - a reply whole by its length that has not reached that "\r" (or has no end of its
//       own) ends only once the line has been quiet for longer than the adapter holds bytes
//       (holdGapMs): its line end may come with the adapter's next tick; a reply whose
//       line end is its only end (the battery's, the generator's) waits a reply wait for it;
//     - a reply short of its length waits for its rest up to a reply wait.
//  - Owed "\n": a reply that stopped at the "\r" of its "\r\n" still owes the "\n". When
//    that "\n" is the first byte to arrive afterwards, however late, the next reader drops
//    it, whichever exchange it serves; anything else arriving first cancels the debt, and
//    so do bytes thrown away unread. No other byte is ever dropped.
//  - Line gone: once the port reports the line gone, the read fails, whatever came.
//  - Room: a read never takes more than its room, and the rest stays on the line, except
//    the line end of a closing line whose marker is in: the room for it (closingLineEndRoom)
//    is kept back from every long reply's read, so that no read ends between a table's (or
//    the calibration log's) closing words and their line end because it is full. A loop
//    that stops at those words then leaves nothing of its reply to open the next one.
//
// ReplyTracker holds what one reply leaves for the next read: the serial link's reader
// below and the USB link's polls both feed it every piece they take.

#include "commands.h"

#include <QByteArray>
#include <QtGlobal>

// The room kept for a closing line's "\r\n" beyond a long reply's read.
constexpr int closingLineEndRoom = 2;
// What a buffer of bufferSize bytes, its terminating zero included, keeps of it.
constexpr int closingLineEndRoomIn(int bufferSize)
{
    return qBound(0, (bufferSize - 1) / 2, closingLineEndRoom);
}

class ReplyTracker
{
public:
    // A new connection: nothing of a reply on another line is owed on this one.
    void reset();
    // A new reply, to a command whose reply ends as `end` says.
    void begin(const ReplyEnd &end);
    // A piece just taken off the line, in place: an owed "\n" at its head is dropped.
    void take(QByteArray &piece);
    // The same for a piece in a caller's buffer; gives its count after the drop.
    int take(char *bytes, int count);
    // Bytes thrown away unread (a flush, a purge): whatever they were, the debt is settled.
    void discarded(qint64 count);
    // The reply has reached its line end, or its closing line's "\r\n".
    bool atItsEnd() const { return m_atItsEnd; }
    // The current line is the reply's closing line, and its line end is still to come.
    bool closingMarkerSeen() const { return m_closingMarkerSeen; }
    // The last byte taken is the "\r" of the "\r\n" that ends the reply (for a table, its
    // closing line's): only its "\n" is left to come.
    bool atFinalCarriageReturn() const;
    // The reply has ended without a failure: a "\n" that its "\r" still owes is dropped
    // when it comes first.
    void finish();
    bool owesLineFeed() const { return m_owesLineFeed; }
    const ReplyEnd &end() const { return m_end; }

private:
    void takeClosingLineByte(char c, char before);

    ReplyEnd m_end;
    QByteArray m_line;    // ClosingLine: as much of the current line as tells whether it closes
    bool m_begun = false; // a byte other than a line end has come: stray line ends before it
                          // belong to an earlier reply and end nothing
    bool m_atItsEnd = false;
    bool m_closingMarkerSeen = false;
    char m_lastByte = '\0';
    bool m_owesLineFeed = false;
};

// The line as the reader sees it. The serial transport gives its port; a test or a fuzz
// target can give a line with a clock of its own.
class ReplySource
{
public:
    virtual ~ReplySource() = default;
    // Bytes received and not yet read; never waits.
    virtual qint64 bytesWaiting() = 0;
    // True once bytes have come within waitMs (0: only what is in already); false when none
    // came, and at once when the line is gone.
    virtual bool waitForBytes(int waitMs) = 0;
    // At most maxBytes of the bytes received; negative for a failed read.
    virtual qint64 readBytes(char *to, qint64 maxBytes) = 0;
    virtual bool lineGone() = 0;
    virtual qint64 nowMs() = 0; // monotonic
};

// What one read waits for and how long. Every wait is bounded.
struct ReadPlan {
    int want = 1;        // bytes that make the reply whole (the expected length)
    int room = 1;        // never more bytes than this in one read, but for closingRoom
    int closingRoom = 0; // more, once the reply's closing marker is in, up to its line's end
    int firstWaitMs = 0; // for the first byte
    int pieceWaitMs = 0; // for each further piece until whole
    int totalMs = 0;     // the gathering until whole, however the pieces come
    int tailMs = 0;      // once whole, the rest of the reply in all
    int quietGapMs = 0;  // after the "\r" of the "\r\n" that ends the reply
    int holdGapMs = 0;   // the longest an adapter may hold back the rest of a reply
    bool endBeforeWhole = false; // the reply may end at its line end short of `want`
    bool wholeLines = false;     // the rest of a long reply: ends at any line end
};

struct ReadResult {
    enum Outcome {
        Complete, // at its end: its line end, its closing line, or a whole line of a long reply
        Quiet,    // ended by its rule: the line stayed quiet for the gap that ends it
        Short,    // the wait for the rest ran out before the reply was whole or at its end
        Full,     // the read has its room (a closing line's too); the rest stays on the line
        Gone,     // the line went during the read
        Failed,   // a read failed
    };
    QByteArray bytes;
    Outcome outcome = Short;
    bool wholeByLength = false; // reached the expected length
    bool ok() const { return outcome != Gone && outcome != Failed; }
};

// Where a read stands by its reply's end rules, from the bytes so far: ended, or how long the
// line must stay quiet after the last piece before it is over, and whether that quiet ends
// the reply or only the wait for its rest. The one place that knows every kind of reply.
struct EndRule {
    bool ended = false;
    int quietMs = 0;
    bool quietEnds = false; // the quiet ends a reply that counts as whole; else it is short
};
EndRule endRule(const ReplyTracker &reply, const ReadPlan &plan, const QByteArray &bytes,
                bool wholeByLength);

class ReplyReader
{
public:
    // The next read serves a new reply.
    void begin(const ReplyEnd &end) { m_tracker.begin(end); }
    // A new connection.
    void reset() { m_tracker.reset(); }
    // Takes the reply (or the next part of it) as the plan says.
    ReadResult read(ReplySource &line, const ReadPlan &plan);
    ReplyTracker &tracker() { return m_tracker; }

private:
    // The moments one read goes by, in ms of its line's clock.
    struct Deadlines {
        qint64 first = 0;     // the first byte due
        qint64 gather = 0;    // the gathering until whole ends
        qint64 tail = 0;      // the rest of a whole reply ends
        qint64 lastPiece = 0; // the last piece came
    };
    int waitForNext(const ReadResult &result, const ReadPlan &plan, const Deadlines &at,
                    qint64 now) const;
    int roomNow(const ReadPlan &plan) const;

    ReplyTracker m_tracker;
};
