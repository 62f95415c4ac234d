// The serial transport's reads of the identity, the serial number and query replies against
// the simulated instrument on a pseudo-terminal, opened as COM7 through the COM map.
#include "seriallink.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QElapsedTimer>
#include <QtTest>

namespace
{

constexpr int seededError = -999; // stands for the code of an earlier failure

} // namespace

class TestSerialReplies : public QObject
{
    Q_OBJECT
private slots:
    void identityAndSerialNumber_data();
    void identityAndSerialNumber();
    void identityKeepsItsTail();
    void query_data();
    void query();
    void lateTailIsDiscarded();
    void oneAnswerPerQuery_data();
    void oneAnswerPerQuery();
};

// The identity is read up to 29 bytes and the serial number up to 14, from as many pieces as
// they come in, on every line; a reply ends with those bytes and the rest of its line, or at
// its line end; a reply that has those bytes and no line end, or "\r" alone, ends when the
// line falls quiet; a reply that stops short of them and of its line end ends only when a
// wait runs out. A failed read leaves the earlier error code alone. Lower time bounds are the
// waits and gaps themselves; upper ones only tell whether a reply wait ran out (below
// 1000 ms after the gap: none did; below 2000: one did).
void TestSerialReplies::identityAndSerialNumber_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<bool>("serial");
    addFaultColumns();
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    for (const SimLineSettings &line : serialLines()) {
        const auto row = [&](const char *name) -> QTestData & { return lineRow(line, name); };

        row("identity of 29 bytes or more: whole reply at once")
            << false << SimFault::None << 0 << 0 << -1 << QByteArray() << true
            << "IDN=QX7710-FW - 1.07 2024-03-12\r\n"
            << 0 << 999;
        row("shorter identity: ends at its line end")
            << false << SimFault::None << 0 << 0 << -1 << QByteArray("IDN=QX7710-FW - 1.0") << true
            << "IDN=QX7710-FW - 1.0\r\n"
            << 0 << 999;
        row("identity in two pieces") << false << SimFault::Split << 200 << 10 << -1 << QByteArray()
                                      << true << "IDN=QX7710-FW - 1.07 2024-03-12\r\n"
                                      << 200 << 1199;
        row("identity split after its first five bytes")
            << false << SimFault::Split << 60 << 5 << -1 << QByteArray() << true
            << "IDN=QX7710-FW - 1.07 2024-03-12\r\n"
            << 60 << 1059;
        // Its "\n" is not waited for: the line falling quiet after the "\r" ends the reply.
        row("full chunk, its CR, the LF late: ends at the CR")
            << false << SimFault::Split << 800 << 32 << -1 << QByteArray() << true
            << "IDN=QX7710-FW - 1.07 2024-03-12\r" << 0 << 799;
        row("full identity without a line end: ends when the line falls quiet")
            << false << SimFault::Short << 0 << 31 << -1 << QByteArray() << true
            << "IDN=QX7710-FW - 1.07 2024-03-12" << 0 << 999;
        row("identity cut short, no line end: one more wait")
            << false << SimFault::Short << 0 << 20 << -1 << QByteArray() << true
            << "IDN=QX7710-FW - 1.07" << 1000 << 1999;
        row("no identity") << false << SimFault::Silent << 0 << 0 << -1 << QByteArray() << false
                           << "" << 1000 << 1999;
        row("serial number in one chunk") << true << SimFault::None << 0 << 0 << -1 << QByteArray()
                                          << true << "QX77100042" << 0 << 999;
        row("serial number in two chunks") << true << SimFault::Split << 100 << 7 << -1
                                           << QByteArray() << true << "QX77100042" << 100 << 1099;
        row("serial number, LF late") << true << SimFault::Split << 800 << 15 << -1 << QByteArray()
                                      << true << "QX77100042" << 0 << 799;
        row("serial number without a line end") << true << SimFault::Short << 0 << 14 << -1
                                                << QByteArray() << true << "QX77100042" << 0 << 999;
        row("prefix only") << true << SimFault::Short << 0 << 4 << -1 << QByteArray() << false << ""
                           << 1000 << 1999;
    }
}

void TestSerialReplies::identityAndSerialNumber()
{
    QFETCH(SimLineSettings, line);
    QFETCH(bool, serial);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, faultMs);
    QFETCH(int, faultBytes);
    QFETCH(int, faultCount);
    QFETCH(QByteArray, identity);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SerialLink link(line);
    QVERIFY(link.open);
    if (!identity.isEmpty())
        link.sim.server().withInstrument([&](SimInstrument &i) { i.identity = identity; });
    const QString command = serial ? "#?S/N*" : "#?IDN*";
    link.fault(command, kind, faultMs, faultBytes, faultCount);
    link.port.lastError = seededError;

    QString out = "left over from before";
    QElapsedTimer clock;
    clock.start();
    const bool result = serial ? link.port.getSerialNumber(out) : link.port.getIdentity(out);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result, ok);
    QCOMPARE(out, text);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(link.port.getLastError(), seededError);
    QCOMPARE(link.commands(), QStringList{command});
}

// The identity's tail beyond 29 bytes belongs to it: left on the line it would be lost to
// the next exchange's flushRX (a QX7710F identity would lose its date).
void TestSerialReplies::identityKeepsItsTail()
{
    SerialLink link;
    QVERIFY(link.open);
    link.sim.server().withInstrument([](SimInstrument &instrument) {
        instrument.identity = "IDN=QX7710F-FW - 1.07 12/03/24";
    });
    QString identity;
    QVERIFY(link.port.getIdentity(identity));
    QCOMPARE(identity, QString("IDN=QX7710F-FW - 1.07 12/03/24\r\n"));
    QString reply;
    QVERIFY(link.port.query("#?IAT*", reply, 6));
    QCOMPARE(reply, QString("IAT=0\r\n"));
}

// A query adds up the pieces of one send until they hold the expected length, then reads the
// rest of the reply's line, on every line; only a wait that runs out costs one of four sends;
// a failed query sets no code. Time bounds as above.
void TestSerialReplies::query_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("length");
    addFaultColumns();
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    for (const SimLineSettings &line : serialLines()) {
        const auto row = [&](const char *name) -> QTestData & { return lineRow(line, name); };

        row("one chunk of the expected length")
            << "#?IAT*" << 6 << SimFault::None << 0 << 0 << -1 << true << "IAT=0\r\n"
            << 1 << 0 << 999;
        row("value beyond the expected length") << "#?BAT*" << 5 << SimFault::None << 0 << 0 << -1
                                                << true << "BAT= 8.200\r" << 1 << 0 << 999;
        // The rest of a reply that comes after a pause is still the same reply: one send.
        row("line end after a pause")
            << "#?IAT*" << 6 << SimFault::Split << 100 << 5 << -1 << true << "IAT=0\r\n"
            << 1 << 100 << 1099;
        row("battery value after a pause") << "#?BAT*" << 5 << SimFault::Split << 300 << 5 << -1
                                           << true << "BAT= 8.200\r" << 1 << 300 << 1299;
        row("generator level after a pause")
            << "#?TGA*" << 10 << SimFault::Split << 100 << 10 << -1 << true << "TGA= 75.0\r\n"
            << 1 << 100 << 1099;
        // The wait for a line end that always closes a value is one reply wait; what comes later
        // is not waited for.
        row("line end later than the reply wait")
            << "#?TGA*" << 10 << SimFault::Split << 3000 << 10 << -1 << true << "TGA= 75.0\r" << 1
            << 1000 << 2999;
        // A reply that is whole at its expected length may come with no line end at all, or with
        // "\r" alone: it ends when the line falls quiet, long before a reply wait would run out.
        row("expected length, no line end")
            << "#?IPS*" << 5 << SimFault::Short << 0 << 5 << -1 << true << "IPS=3" << 1 << 0 << 999;
        row("CR alone") << "#?IAT*" << 6 << SimFault::Short << 0 << 6 << -1 << true << "IAT=0\r"
                        << 1 << 0 << 999;
        row("LF later than the quiet gap") << "#?IAT*" << 6 << SimFault::Split << 800 << 6 << -1
                                           << true << "IAT=0\r" << 1 << 0 << 799;
        // Pieces shorter than the expected length add up within one send.
        row("pieces of one send") << "#?IAT*" << 6 << SimFault::Split << 100 << 3 << -1 << true
                                  << "IAT=0\r\n"
                                  << 1 << 100 << 1099;
        row("no reply: four sends") << "#?IAT*" << 6 << SimFault::Silent << 0 << 0 << -1 << false
                                    << "" << 4 << 4000 << 4999;
        // Noise holds no line end: the line falling quiet ends it.
        row("noise with a zero byte") << "#?IAT*" << 6 << SimFault::Garbage << 0 << 16 << -1 << true
                                      << "\xEF\xBF\xBD" << 1 << 0 << 999;
    }
}

void TestSerialReplies::query()
{
    QFETCH(SimLineSettings, line);
    QFETCH(QString, command);
    QFETCH(int, length);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, faultMs);
    QFETCH(int, faultBytes);
    QFETCH(int, faultCount);
    QFETCH(bool, ok);
    QFETCH(QString, reply);
    QFETCH(int, sends);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SerialLink link(line);
    QVERIFY(link.open);
    link.sim.server().withInstrument([](SimInstrument &i) { i.preselectorBand = 3; });
    link.fault(command, kind, faultMs, faultBytes, faultCount);
    link.port.lastError = seededError;

    QString out = "left over from before";
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link.port.query(command, out, length), ok);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(out, reply);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(link.port.getLastError(), seededError);
    QCOMPARE(link.commands(), QStringList(QVector<QString>(sends, command).toList()));
}

// A tail that comes after the reply wait is no longer waited for. The next exchange's
// flushRX discards it and logs it, so it is never read as the next reply.
void TestSerialReplies::lateTailIsDiscarded()
{
    SerialLink link;
    QVERIFY(link.open);
    link.fault("#?IAT*", SimFault::Split, 1500, 6, 1);
    QString reply;
    QVERIFY(link.port.query("#?IAT*", reply, 6));
    QCOMPARE(reply, QString("IAT=0\r"));

    QVERIFY(link.sim.server().waitForUnread(1, 10000));
    const ScopedLogRules trace("qx.wire.debug=true");
    QTest::ignoreMessage(QtDebugMsg, "flushRX l=1 s=\n");
    QVERIFY(link.port.query("#?IAT*", reply, 6));
    QCOMPARE(reply, QString("IAT=0\r\n"));
    QCOMPARE(link.commands(), (QStringList{"#?IAT*", "#?IAT*"}));
}

// A send whose wait runs out is sent again; the reply then holds the answer of the last send
// that brought any, never two answers joined.
void TestSerialReplies::oneAnswerPerQuery_data()
{
    QTest::addColumn<SimFault::Kind>("later"); // how the instrument answers the later sends
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("sends");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    QTest::newRow("short reply, then whole") << SimFault::None << "IAT=0\r\n" << 2 << 1000 << 1999;
    QTest::newRow("short reply, then silence") << SimFault::Silent << "IAT=" << 4 << 4000 << 4999;
}

void TestSerialReplies::oneAnswerPerQuery()
{
    QFETCH(SimFault::Kind, later);
    QFETCH(QString, reply);
    QFETCH(int, sends);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SerialLink link;
    QVERIFY(link.open);
    link.fault("#?IAT*", SimFault::Short, 0, 4, 1); // the first reply stops short of 6 bytes
    link.fault("", later);

    QString out;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(link.port.query("#?IAT*", out, 6));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(out, reply);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(link.commands(), QStringList(QVector<QString>(sends, "#?IAT*").toList()));
}

QX_TEST_MAIN_PARALLEL(TestSerialReplies)
#include "test_serial_replies.moc"
