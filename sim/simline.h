#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

// How the instrument's replies reach the program: on a plain pseudo-terminal (whole, the
// moment they are sent), or through the adapter of a real cable at 115200 baud 8N1, which
// hands them over in pieces of its own making.
struct SimLineSettings {
    enum Adapter { Pty, Ft232r, Uart16550 };
    Adapter adapter = Pty;
    int latencyMs = 16;                 // the FT232R's latency timer
    static constexpr int baud = 115200; // 8N1: ten bits a byte

    QString describe() const; // "pty", "FT232R 16 ms", "16550"
    // "pty", "ft232r" (16 ms), "ft232r:<ms>" (1..255), "16550"; false for anything else, and
    // settings is left as it was.
    static bool parse(const QString &text, SimLineSettings *settings);
    static double byteMicros();
    // The worst time from a reply's first byte on the wire to its last byte reaching the
    // program, for a reply of `bytes` bytes on an idle line: its line time plus the adapter's
    // hold (a latency period for the FT232R, four characters for the 16550; 0 for the pty,
    // which has no line time either).
    double deliveryBoundMicros(int bytes) const;
};

// The line and the adapter at its far end as a pure model: no I/O, no threads, no clock of its
// own; every call is given the time in us, which must not go back. The pieces are worked out
// from the bytes' arrival times only when asked for, so bytes that arrive before a held piece
// leaves go with it, as they would in the adapter.
class SimLine
{
public:
    explicit SimLine(const SimLineSettings &settings = {});

    // Bytes the instrument's UART starts sending at nowUs: they go on the wire one after
    // another at the line rate, behind any bytes still on the wire.
    void push(qint64 nowUs, const QByteArray &bytes);
    // When the next piece reaches the program, or -1 when nothing is on its way.
    qint64 nextDeliveryUs() const;
    // The piece that reaches the program at nowUs (empty when none is due yet); call again
    // until empty, since several may be due.
    QByteArray takeDue(qint64 nowUs);
    bool idle() const; // nothing on the wire and nothing held in the adapter

private:
    // Bytes sent in one go: byte i has arrived at the adapter at startUs + (i + 1) byte times.
    struct Burst {
        double startUs;
        QByteArray bytes;
    };
    struct Piece {
        int bytes = 0; // 0: nothing on its way
        double atUs = 0;
    };

    double arrivalUs(int index) const; // of the index-th byte not yet handed over
    int arrivedBy(double us) const;    // how many of those have arrived by then
    int queued() const;
    Piece nextPiece() const;

    SimLineSettings m_settings;
    double m_byteUs;            // 0 on the pty: no line time
    std::deque<Burst> m_bursts; // what is on the wire or held, in wire order
    double m_wireFreeUs = 0;    // when the last byte sent so far has arrived
    double m_lastPacketUs = 0;  // the FT232R's latency timer counts from here
};
