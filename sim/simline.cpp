#include "simline.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

constexpr int packetBytes = 62; // a 64-byte USB packet less its two status bytes
constexpr int fifoTriggerBytes = 14;
constexpr int charTimeoutBytes = 4;

// Times are kept as fractions of a us, so that a long reply's byte times do not add up
// rounding; a piece leaves at the first whole us not before its exact time (less a hair,
// so that a time that is whole but for the last bit of a double is not put off by a us).
qint64 wholeUs(double us)
{
    return qint64(std::ceil(us - 1e-6));
}

} // namespace

QString SimLineSettings::describe() const
{
    switch (adapter) {
    case Ft232r:
        return QStringLiteral("FT232R %1 ms").arg(latencyMs);
    case Uart16550:
        return QStringLiteral("16550");
    case Pty:
        break;
    }
    return QStringLiteral("pty");
}

bool SimLineSettings::parse(const QString &text, SimLineSettings *settings)
{
    const QString t = text.toLower();
    SimLineSettings parsed;
    if (t == QLatin1String("pty")) {
        parsed.adapter = Pty;
    } else if (t == QLatin1String("16550")) {
        parsed.adapter = Uart16550;
    } else if (t == QLatin1String("ft232r")) {
        parsed.adapter = Ft232r;
    } else if (t.startsWith(QLatin1String("ft232r:"))) {
        const QString ms = t.mid(7);
        // Digits only: toInt() would take a sign or blanks as well.
        if (ms.isEmpty() || ms.size() > 3 ||
            !std::all_of(ms.begin(), ms.end(), [](QChar c) { return c.isDigit(); }))
            return false;
        parsed.adapter = Ft232r;
        parsed.latencyMs = ms.toInt();
        if (parsed.latencyMs < 1 || parsed.latencyMs > 255)
            return false;
    } else {
        return false;
    }
    *settings = parsed;
    return true;
}

double SimLineSettings::byteMicros()
{
    return 10 * 1e6 / baud;
}

double SimLineSettings::deliveryBoundMicros(int bytes) const
{
    const double line = std::max(bytes, 0) * byteMicros();
    switch (adapter) {
    case Ft232r:
        return line + latencyMs * 1000.0;
    case Uart16550:
        return line + charTimeoutBytes * byteMicros();
    case Pty:
        break;
    }
    return 0;
}

SimLine::SimLine(const SimLineSettings &settings)
    : m_settings(settings),
      m_byteUs(settings.adapter == SimLineSettings::Pty ? 0 : SimLineSettings::byteMicros())
{
}

void SimLine::push(qint64 nowUs, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const double start = std::max(double(nowUs), m_wireFreeUs);
    m_bursts.push_back({start, bytes});
    m_wireFreeUs = start + bytes.size() * m_byteUs;
}

bool SimLine::idle() const
{
    return m_bursts.empty();
}

int SimLine::queued() const
{
    int count = 0;
    for (const Burst &burst : m_bursts)
        count += burst.bytes.size();
    return count;
}

double SimLine::arrivalUs(int index) const
{
    for (const Burst &burst : m_bursts) {
        if (index < burst.bytes.size())
            return burst.startUs + (index + 1) * m_byteUs;
        index -= burst.bytes.size();
    }
    return std::numeric_limits<double>::infinity();
}

int SimLine::arrivedBy(double us) const
{
    int count = 0;
    for (const Burst &burst : m_bursts) {
        // The bursts follow one another on the wire: one not yet begun ends the count.
        const int arrived = m_byteUs > 0 ? int(std::floor((us - burst.startUs) / m_byteUs + 1e-9))
                                         : (burst.startUs <= us ? burst.bytes.size() : 0);
        count += std::clamp(arrived, 0, int(burst.bytes.size()));
        if (arrived < burst.bytes.size())
            break;
    }
    return count;
}

SimLine::Piece SimLine::nextPiece() const
{
    const int total = queued();
    if (total == 0)
        return {};
    const double first = arrivalUs(0);
    switch (m_settings.adapter) {
    case SimLineSettings::Pty:
        return {arrivedBy(first), first};
    case SimLineSettings::Ft232r: {
        // The timer ticks every period from the last packet sent; a tick with nothing held
        // sends nothing. Those empty ticks are not recorded: they fall on the same grid from
        // the last packet as they would if each of them restarted the count, so only a packet
        // that leaves because it is full moves the grid.
        const double period = m_settings.latencyMs * 1000.0;
        const double ticks = std::max(1.0, std::ceil((first - m_lastPacketUs) / period - 1e-9));
        const double tick = m_lastPacketUs + ticks * period;
        if (total >= packetBytes && arrivalUs(packetBytes - 1) <= tick)
            return {packetBytes, arrivalUs(packetBytes - 1)};
        return {arrivedBy(tick), tick};
    }
    case SimLineSettings::Uart16550: {
        // The FIFO's interrupt at the trigger level, else its character timeout, which each
        // new byte starts again.
        for (int held = 1;; ++held) {
            const double last = arrivalUs(held - 1);
            if (held == fifoTriggerBytes)
                return {held, last};
            const double timeout = last + charTimeoutBytes * m_byteUs;
            if (held == total || arrivalUs(held) > timeout)
                return {held, timeout};
        }
    }
    }
    return {};
}

qint64 SimLine::nextDeliveryUs() const
{
    const Piece piece = nextPiece();
    return piece.bytes > 0 ? wholeUs(piece.atUs) : -1;
}

QByteArray SimLine::takeDue(qint64 nowUs)
{
    const Piece piece = nextPiece();
    if (piece.bytes == 0 || wholeUs(piece.atUs) > nowUs)
        return {};
    QByteArray out;
    int left = piece.bytes;
    while (left > 0) {
        Burst &burst = m_bursts.front();
        const int n = std::min(left, int(burst.bytes.size()));
        out += burst.bytes.left(n);
        left -= n;
        if (n == burst.bytes.size()) {
            m_bursts.pop_front();
        } else {
            burst.bytes.remove(0, n);
            burst.startUs += n * m_byteUs;
        }
    }
    m_lastPacketUs = piece.atUs;
    return out;
}
