#pragma once
// A line for the reply reader that needs no real time: bytes arrive at scripted moments of a
// clock of its own, which moves only when the reader waits. A test of the end rules then
// shows to the millisecond when a read ended, and a fuzz target can play hours of gaps in
// no time at all.

#include "replyreader.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstring>
#include <limits>

class ScriptedLine : public ReplySource
{
public:
    static constexpr qint64 never = std::numeric_limits<qint64>::max();

    // Bytes that reach the reader's side at atMs (times must not go back).
    void arrive(qint64 atMs, const QByteArray &bytes)
    {
        if (!bytes.isEmpty())
            m_arrivals.append({atMs, bytes});
    }
    // The line goes at atMs: bytes that arrived before stay readable, later ones never come.
    void hangUpAt(qint64 atMs) { m_hangUpMs = atMs; }

    qint64 bytesWaiting() override
    {
        qint64 count = 0;
        for (const Arrival &a : qAsConst(m_arrivals)) {
            if (a.atMs > m_nowMs || a.atMs >= m_hangUpMs)
                break;
            count += a.bytes.size();
        }
        return count;
    }
    bool waitForBytes(int waitMs) override
    {
        ++calls;
        if (bytesWaiting() > 0)
            return true;
        if (lineGone())
            return false;
        const qint64 until = m_nowMs + std::max(waitMs, 0);
        const qint64 next = m_arrivals.isEmpty() ? never : m_arrivals.first().atMs;
        if (next < m_hangUpMs && next <= until) {
            m_nowMs = std::max(m_nowMs, next);
            return true;
        }
        m_nowMs = std::min(until, std::max(m_hangUpMs, m_nowMs));
        return false;
    }
    qint64 readBytes(char *to, qint64 maxBytes) override
    {
        ++calls;
        qint64 count = 0;
        while (count < maxBytes && !m_arrivals.isEmpty() && m_arrivals.first().atMs <= m_nowMs &&
               m_arrivals.first().atMs < m_hangUpMs) {
            QByteArray &bytes = m_arrivals.first().bytes;
            const qint64 n = std::min<qint64>(maxBytes - count, bytes.size());
            std::memcpy(to + count, bytes.constData(), size_t(n));
            count += n;
            bytes.remove(0, int(n));
            if (bytes.isEmpty())
                m_arrivals.removeFirst();
        }
        return count;
    }
    // Gone once the hang-up has come and nothing from before it is left to read.
    bool lineGone() override { return m_nowMs >= m_hangUpMs && bytesWaiting() == 0; }
    qint64 nowMs() override { return m_nowMs; }

    // Throws away what has arrived by now, as a transport's flush does; returns the count.
    qint64 flush()
    {
        QByteArray sink(int(bytesWaiting()), '\0');
        return readBytes(sink.data(), sink.size());
    }
    void setNow(qint64 ms) { m_nowMs = std::max(m_nowMs, ms); }

    int calls = 0; // waits and reads, to catch a reader that spins

private:
    struct Arrival {
        qint64 atMs;
        QByteArray bytes;
    };
    QList<Arrival> m_arrivals;
    qint64 m_nowMs = 0;
    qint64 m_hangUpMs = never;
};
