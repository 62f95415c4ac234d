// The line model on a fake clock: the pieces each adapter makes of the replies, when they
// reach the program, and the line's settings as the simulator's option gives them.

#include "simline.h"

#include <QtTest>

#include <cmath>

namespace
{

const double byteUs = SimLineSettings::byteMicros();
const qint64 anHourLater = qint64(3600) * 1000 * 1000; // when a late reader comes

struct Push {
    qint64 us;
    int bytes;
};
struct Piece {
    int bytes;
    double us; // exact; the model gives whole us, not before this
};
using Pushes = QList<Push>;
using Pieces = QList<Piece>;

SimLineSettings ft232r(int latencyMs)
{
    SimLineSettings settings;
    settings.adapter = SimLineSettings::Ft232r;
    settings.latencyMs = latencyMs;
    return settings;
}

SimLineSettings uart16550()
{
    SimLineSettings settings;
    settings.adapter = SimLineSettings::Uart16550;
    return settings;
}

// Bytes that tell the pushes apart, so that a piece taken from the wrong place shows.
QByteArray pushBytes(int push, int size)
{
    QByteArray bytes;
    for (int i = 0; i < size; ++i)
        bytes.append(char('A' + push * 7 + i % 7));
    return bytes;
}

QString describe(const Pieces &pieces)
{
    QStringList parts;
    for (const Piece &piece : pieces)
        parts << QStringLiteral("%1@%2").arg(piece.bytes).arg(piece.us, 0, 'f', 1);
    return parts.join(QStringLiteral(", "));
}

bool samePieces(const Pieces &got, const Pieces &expected)
{
    if (got.size() != expected.size())
        return false;
    for (int i = 0; i < got.size(); ++i)
        if (got.at(i).bytes != expected.at(i).bytes ||
            std::abs(got.at(i).us - expected.at(i).us) > 2)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Pushes)
Q_DECLARE_METATYPE(Pieces)
Q_DECLARE_METATYPE(SimLineSettings)

class TestSimLine : public QObject
{
    Q_OBJECT

private slots:
    void pieces_data();
    void pieces();
    void deliveryBound_data();
    void deliveryBound();
    void parse_data();
    void parse();
};

void TestSimLine::pieces_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<Pushes>("pushes");
    QTest::addColumn<Pieces>("expected");
    const double b = byteUs;
    const double t16 = 16000;

    QTest::newRow("ft232r 16: a short reply waits for the tick")
        << ft232r(16) << Pushes{{1000, 36}} << Pieces{{36, t16}};
    QTest::newRow("ft232r 16: full packets at once, the rest a period after the last")
        << ft232r(16) << Pushes{{0, 150}}
        << Pieces{{62, 62 * b}, {62, 124 * b}, {26, 124 * b + t16}};
    QTest::newRow("ft232r 16: exactly one packet")
        << ft232r(16) << Pushes{{0, 62}} << Pieces{{62, 62 * b}};
    QTest::newRow("ft232r 16: a reply before the tick joins the held one")
        << ft232r(16) << Pushes{{0, 10}, {8000, 10}} << Pieces{{20, t16}};
    QTest::newRow("ft232r 16: a reply after the tick waits for the next")
        << ft232r(16) << Pushes{{0, 10}, {17000, 10}} << Pieces{{10, t16}, {10, 2 * t16}};
    QTest::newRow("ft232r 16: the ticks go on over an idle line")
        << ft232r(16) << Pushes{{40000, 10}} << Pieces{{10, 3 * t16}};
    QTest::newRow("ft232r 16: a reply queues behind one on the wire")
        << ft232r(16) << Pushes{{0, 100}, {1000, 30}}
        << Pieces{{62, 62 * b}, {62, 124 * b}, {6, 124 * b + t16}};
    QTest::newRow("ft232r 1: a reply longer than a period, at each tick")
        << ft232r(1) << Pushes{{0, 36}} << Pieces{{11, 1000}, {12, 2000}, {11, 3000}, {2, 4000}};

    QTest::newRow("16550: trigger level twice, then the character timeout")
        << uart16550() << Pushes{{0, 36}} << Pieces{{14, 14 * b}, {14, 28 * b}, {8, 40 * b}};
    QTest::newRow("16550: exactly the trigger level")
        << uart16550() << Pushes{{0, 14}} << Pieces{{14, 14 * b}};
    // The second reply's first byte comes three characters after the first one's last.
    QTest::newRow("16550: bytes that keep coming put the timeout off")
        << uart16550() << Pushes{{0, 5}, {608, 5}} << Pieces{{10, 608 + 9 * b}};
    QTest::newRow("16550: replies far apart")
        << uart16550() << Pushes{{0, 5}, {2000, 5}} << Pieces{{5, 9 * b}, {5, 2000 + 9 * b}};
    QTest::newRow("16550: a reply queues behind one on the wire")
        << uart16550() << Pushes{{0, 20}, {100, 10}}
        << Pieces{{14, 14 * b}, {14, 28 * b}, {2, 34 * b}};

    QTest::newRow("pty: whole, at once")
        << SimLineSettings() << Pushes{{1000, 36}, {5000, 6}} << Pieces{{36, 1000}, {6, 5000}};
}

// Each piece as a reader that is always on time gets it, and again as one that comes late,
// after every push: a late reader takes the same pieces, one per call.
void TestSimLine::pieces()
{
    QFETCH(SimLineSettings, line);
    QFETCH(Pushes, pushes);
    QFETCH(Pieces, expected);

    for (const bool late : {false, true}) {
        SimLine model(line);
        QByteArray sent;
        QByteArray received;
        Pieces got;
        int next = 0;
        while (next < pushes.size() || !model.idle()) {
            const qint64 due = model.nextDeliveryUs();
            if (next < pushes.size() && (late || due < 0 || pushes.at(next).us <= due)) {
                const QByteArray bytes = pushBytes(next, pushes.at(next).bytes);
                model.push(pushes.at(next).us, bytes);
                sent += bytes;
                ++next;
                continue;
            }
            QVERIFY(due >= 0);
            const qint64 now = late ? anHourLater : due;
            if (!late)
                QVERIFY2(model.takeDue(due - 1).isEmpty(), "a piece before its time");
            const QByteArray piece = model.takeDue(now);
            QVERIFY(!piece.isEmpty());
            got.append({int(piece.size()), double(due)});
            received += piece;
            QVERIFY(got.size() <= expected.size() + 1); // never loops for ever
        }
        QVERIFY(model.takeDue(anHourLater).isEmpty());
        QCOMPARE(model.nextDeliveryUs(), qint64(-1));
        QVERIFY2(samePieces(got, expected),
                 qPrintable(QStringLiteral("%1 reader got %2, expected %3")
                                .arg(late ? "late" : "timely", describe(got), describe(expected))));
        QCOMPARE(received, sent);
    }
}

// The bound holds for a reply sent at any moment of the adapter's cycle, and the worst moment
// comes as near to it as the adapter allows (a reply that ends at the trigger level leaves
// before any timeout).
void TestSimLine::deliveryBound_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<double>("bound");
    QTest::addColumn<double>("worst");
    const double b = byteUs;

    QTest::newRow("pty") << SimLineSettings() << 36 << 0.0 << 0.0;
    QTest::newRow("ft232r 16, 36 bytes") << ft232r(16) << 36 << 36 * b + 16000 << 36 * b + 16000;
    // The worst: a tick takes 25 bytes, two full packets follow, the last byte waits alone.
    QTest::newRow("ft232r 16, 150 bytes")
        << ft232r(16) << 150 << 150 * b + 16000 << 149 * b + 16000;
    QTest::newRow("ft232r 1, 1 byte") << ft232r(1) << 1 << b + 1000 << b + 1000;
    QTest::newRow("16550, 36 bytes") << uart16550() << 36 << 40 * b << 40 * b;
    QTest::newRow("16550, 14 bytes: the trigger level, no timeout")
        << uart16550() << 14 << 18 * b << 14 * b;
}

void TestSimLine::deliveryBound()
{
    QFETCH(SimLineSettings, line);
    QFETCH(int, bytes);
    QFETCH(double, bound);
    QFETCH(double, worst);

    QVERIFY(std::abs(byteUs - 86.806) < 0.001);
    QVERIFY(std::abs(line.deliveryBoundMicros(bytes) - bound) < 0.01);

    // Sent at every us of one latency period after a packet (the others have no cycle).
    const int span = line.adapter == SimLineSettings::Ft232r ? line.latencyMs * 1000 : 1;
    double modelWorst = 0;
    for (int offset = 0; offset < span; ++offset) {
        SimLine model(line);
        model.push(offset, QByteArray(bytes, 'x'));
        qint64 last = -1;
        while (!model.idle()) {
            last = model.nextDeliveryUs();
            QVERIFY(!model.takeDue(last).isEmpty());
        }
        modelWorst = std::max(modelWorst, double(last - offset));
    }
    const QByteArray told = QByteArray::number(modelWorst, 'f', 1) + " us";
    QVERIFY2(modelWorst <= bound + 1, told.constData());
    QVERIFY2(std::abs(modelWorst - worst) <= 2, told.constData());
}

void TestSimLine::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("adapter");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<QString>("describe");

    const int pty = SimLineSettings::Pty;
    const int ft = SimLineSettings::Ft232r;
    const int uart = SimLineSettings::Uart16550;
    QTest::newRow("pty") << "pty" << true << pty << 16 << "pty";
    QTest::newRow("ft232r") << "ft232r" << true << ft << 16 << "FT232R 16 ms";
    QTest::newRow("ft232r:1") << "ft232r:1" << true << ft << 1 << "FT232R 1 ms";
    QTest::newRow("ft232r:64") << "ft232r:64" << true << ft << 64 << "FT232R 64 ms";
    QTest::newRow("ft232r:255") << "ft232r:255" << true << ft << 255 << "FT232R 255 ms";
    QTest::newRow("any case") << "FT232R:4" << true << ft << 4 << "FT232R 4 ms";
    QTest::newRow("16550") << "16550" << true << uart << 16 << "16550";
    for (const char *bad :
         {"", "ft232r:", "ft232r:0", "ft232r:256", "ft232r:-1", "ft232r:+5", "ft232r: 5",
          "ft232r:1.5", "ft232r:5ms", "ft232", "16450", "pty:1", " pty", "usb"})
        QTest::newRow(qPrintable(QStringLiteral("bad: \"%1\"").arg(bad)))
            << bad << false << 0 << 0 << QString();
}

void TestSimLine::parse()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, adapter);
    QFETCH(int, latencyMs);
    QFETCH(QString, describe);

    // Something other than the defaults, to see that a text that fails leaves it alone.
    SimLineSettings settings = ft232r(7);
    QCOMPARE(SimLineSettings::parse(text, &settings), ok);
    if (!ok) {
        QCOMPARE(int(settings.adapter), int(SimLineSettings::Ft232r));
        QCOMPARE(settings.latencyMs, 7);
        return;
    }
    QCOMPARE(int(settings.adapter), adapter);
    QCOMPARE(settings.latencyMs, latencyMs);
    QCOMPARE(settings.describe(), describe);
}

QTEST_GUILESS_MAIN(TestSimLine)
#include "test_sim_line.moc"
