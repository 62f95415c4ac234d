// The serial transport's commands and acknowledgements against the simulated instrument on a
// pseudo-terminal, opened as COM7 through the COM map.
#include "commands.h"
#include "seriallink.h"
#include "testenv.h"
#include "parallelmain.h"

#include <QElapsedTimer>
#include <QtTest>

class TestSerial : public QObject
{
    Q_OBJECT
private slots:
    void closedTransport_data();
    void closedTransport();
    void errorTexts_data();
    void errorTexts();
    void openTwice();
    void acknowledgement_data();
    void acknowledgement();
    void acknowledgementWait_data();
    void acknowledgementWait();
    void rfOutput_data();
    void rfOutput();
    void debugLines();
};

// Operations that need an open link refuse at once on a transport that was never opened;
// the ones without that check must not trip over the missing port either.
void TestSerial::closedTransport_data()
{
    QTest::addColumn<int>("operation");
    const char *names[] = {"closeDevice",     "getIdentity",           "getSerialNumber",
                           "setCalFrequency", "setCalLevel",           "setRfOutput",
                           "sendCommand",     "sendCommand with wait", "query"};
    for (int i = 0; i < int(sizeof names / sizeof *names); ++i)
        QTest::newRow(names[i]) << i;
}

void TestSerial::closedTransport()
{
    QFETCH(int, operation);
    SPortQx7710 port;
    port.flushRX();
    char buffer[8] = "intact";
    QVERIFY(!port.readResponse(buffer, 300, sizeof buffer));
    QCOMPARE(QByteArray(buffer), QByteArray("intact"));
    QCOMPARE(port.getLastError(), 0);

    QString text = "stale";
    bool result = true;
    switch (operation) {
    case 0:
        result = port.closeDevice();
        break;
    case 1:
        result = port.getIdentity(text);
        break;
    case 2:
        result = port.getSerialNumber(text);
        break;
    case 3:
        result = port.setCalFrequency(1e7);
        break;
    case 4:
        result = port.setCalLevel(95.5f);
        break;
    case 5:
        result = port.setRfOutput(true);
        break;
    case 6:
        result = port.sendCommand(cmdSoff);
        break;
    case 7:
        result = port.sendCommand(cmdChgs, 5000);
        break;
    case 8:
        result = port.query(qryBat, text, 5);
        break;
    }
    QVERIFY(!result);
    QVERIFY(!port.connected);
    QCOMPARE(port.getLastError(), -201);
    QCOMPARE(port.getErrorString(), QString("Device not connected"));
}

void TestSerial::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-200") << -200 << "Device already connected";
    QTest::newRow("-201") << -201 << "Device not connected";
    QTest::newRow("-202") << -202 << "Generic error";
    QTest::newRow("-106") << -106 << "RS232 timeout error";
    QTest::newRow("-102") << -102 << "RS232 error";
    QTest::newRow("-103") << -103 << "RS232 error";
    QTest::newRow("-1006, a USB code") << -1006 << "RS232 error";
}

void TestSerial::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    SPortQx7710 port;
    port.lastError = code;
    QCOMPARE(port.getErrorString(), text);
}

void TestSerial::openTwice()
{
    SerialLink link;
    QVERIFY(link.open);
    QVERIFY(!link.port.openDevice());
    QCOMPARE(link.port.getLastError(), -200);
    QCOMPARE(link.port.getErrorString(), QString("Device already connected"));
    QVERIFY(link.port.connected);
    QVERIFY(link.port.sendCommand("#SIAT 10*"));
    QCOMPARE(link.port.getLastError(), -200); // success leaves the code alone
}

// Only a chunk of six bytes whose fifth and sixth bytes are "OK" acknowledges, however many
// pieces its bytes come in, on every line; the wait for each chunk is the same one second.
void TestSerial::acknowledgement_data()
{
    QTest::addColumn<SimLineSettings>("line");
    QTest::addColumn<QString>("command");
    addFaultColumns();
    QTest::addColumn<QByteArray>("identity");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("error");
    for (const SimLineSettings &line : serialLines()) {
        const auto row = [&](const char *name) -> QTestData & { return lineRow(line, name); };

        row("six bytes ending in OK")
            << "#SIAT 10*" << SimFault::None << 0 << 0 << -1 << QByteArray() << true << 0;
        row("OK as fifth and sixth byte of a longer reply")
            << "#?CAL*" << SimFault::None << 0 << 0 << -1 << QByteArray() << true << 0;
        row("six bytes without OK, then silence")
            << "#SIAT 10*" << SimFault::Refuse << 0 << 0 << -1 << QByteArray() << false << -103;
        row("OK followed by four other bytes")
            << "#?IDN*" << SimFault::None << 0 << 0 << -1 << QByteArray("OK1234") << false << -103;
        row("OK split over two pieces")
            << "#SIAT 10*" << SimFault::Split << 100 << 5 << -1 << QByteArray() << true << 0;
        row("line ends, then OK a moment later")
            << "#SIAT 10*" << SimFault::Split << 50 << 4 << -1 << QByteArray() << true << 0;
        row("OK in a reply shorter than six bytes, then silence")
            << "#?IDN*" << SimFault::None << 0 << 0 << -1 << QByteArray("OK") << false << -103;
        row("four chunks without OK")
            << "#SACL*" << SimFault::Garbage << 0 << 6 << -1 << QByteArray() << false << -102;
    }
}

void TestSerial::acknowledgement()
{
    QFETCH(SimLineSettings, line);
    QFETCH(QString, command);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, faultMs);
    QFETCH(int, faultBytes);
    QFETCH(int, faultCount);
    QFETCH(QByteArray, identity);
    QFETCH(bool, accepted);
    QFETCH(int, error);

    SerialLink link(line);
    QVERIFY(link.open);
    if (!identity.isEmpty())
        link.sim.server().withInstrument([&](SimInstrument &i) { i.identity = identity; });
    link.fault(command, kind, faultMs, faultBytes, faultCount);

    QCOMPARE(link.port.sendCommand(command), accepted);
    QCOMPARE(link.port.getLastError(), error);
    QCOMPARE(link.commands(), QStringList{command}); // written once, whatever came back

    // Whatever followed the acknowledgement is gone: the next exchange reads its own reply.
    // On a real line the rest may still be on its way when the acknowledgement is accepted;
    // once it is in, the next exchange's flushRX takes it.
    if (accepted) {
        QVERIFY(link.sim.server().waitForRepliesSent(10000));
        link.sim.server().clearLog();
        QVERIFY(link.port.sendCommand("#SIPA ON*"));
        QCOMPARE(link.commands(), QStringList{"#SIPA ON*"});
    }
}

// waitMs -1: the transport's own wait; otherwise the caller's.
void TestSerial::acknowledgementWait_data()
{
    QTest::addColumn<int>("waitMs");
    addFaultColumns();
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");

    // The lower bounds are the waits themselves; an upper bound only tells one wait from two,
    // or the caller's wait from the transport's own, with room for a busy machine.
    QTest::newRow("silent, own wait: one wait of 1000 ms")
        << -1 << SimFault::Silent << 0 << 0 << -1 << false << 1000 << 1999;
    QTest::newRow("silent, caller's wait of 300 ms")
        << 300 << SimFault::Silent << 0 << 0 << -1 << false << 300 << 999;
    QTest::newRow("late acknowledgement within the caller's wait")
        << 6000 << SimFault::Delay << 1200 << 0 << -1 << true << 1200 << 5999;
    // The caller's wait holds for the whole chunk: its last piece may come later than the
    // transport's own wait.
    QTest::newRow("acknowledgement in pieces within the caller's wait")
        << 3000 << SimFault::Split << 1200 << 4 << -1 << true << 1200 << 2999;
}

void TestSerial::acknowledgementWait()
{
    QFETCH(int, waitMs);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, faultMs);
    QFETCH(int, faultBytes);
    QFETCH(int, faultCount);
    QFETCH(bool, accepted);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    SerialLink link;
    QVERIFY(link.open);
    link.fault("#SIAT", kind, faultMs, faultBytes, faultCount);
    QElapsedTimer clock;
    clock.start();
    const bool result = waitMs < 0 ? link.port.sendCommand("#SIAT 10*")
                                   : link.port.sendCommand("#SIAT 10*", quint16(waitMs));
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(result, accepted);
    QCOMPARE(link.port.getLastError(), accepted ? 0 : -103);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));
    QCOMPARE(link.commands(), QStringList{"#SIAT 10*"});
}

// One chunk, however many pieces it comes in; no second chance: a refusal is -102 at once.
void TestSerial::rfOutput_data()
{
    QTest::addColumn<bool>("on");
    addFaultColumns();
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("maxMs");

    // maxMs: no wait ran out (below one reply wait), or one did (below two).
    QTest::newRow("on") << true << SimFault::None << 0 << 0 << -1 << true << 0 << 999;
    QTest::newRow("off") << false << SimFault::None << 0 << 0 << -1 << true << 0 << 999;
    QTest::newRow("refused") << true << SimFault::Refuse << 0 << 0 << -1 << false << -102 << 999;
    QTest::newRow("in two pieces") << true << SimFault::Split << 50 << 4 << -1 << true << 0 << 999;
    QTest::newRow("silent") << false << SimFault::Silent << 0 << 0 << -1 << false << -103 << 1999;
}

void TestSerial::rfOutput()
{
    QFETCH(bool, on);
    QFETCH(SimFault::Kind, kind);
    QFETCH(int, faultMs);
    QFETCH(int, faultBytes);
    QFETCH(int, faultCount);
    QFETCH(bool, accepted);
    QFETCH(int, error);
    QFETCH(int, maxMs);

    SerialLink link;
    QVERIFY(link.open);
    link.fault("", kind, faultMs, faultBytes, faultCount);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(link.port.setRfOutput(on), accepted);
    QVERIFY(clock.elapsed() <= maxMs);
    QCOMPARE(link.port.getLastError(), error);
    QCOMPARE(link.commands(), QStringList{on ? "#SIRO ON*" : "#SIRO OFF*"});
}

// The diagnostic lines carry exactly the bytes written and received.
void TestSerial::debugLines()
{
    const ScopedLogRules trace("qx.wire.debug=true");
    SerialLink link;
    QVERIFY(link.open);

    QTest::ignoreMessage(QtDebugMsg, "sendCommand: Write #SIAT 10*, Read \r\n\r\nOK, Retry=0");
    QVERIFY(link.port.sendCommand("#SIAT 10*"));

    QString reply;
    // The chunk of the expected length, then the rest of the reply that follows it.
    QTest::ignoreMessage(QtDebugMsg, "Read=IAT=10\r, l=7");
    QTest::ignoreMessage(QtDebugMsg, "Read=\n, l=1");
    QVERIFY(link.port.query("#?IAT*", reply, 7));
    QCOMPARE(reply, QString("IAT=10\r\n"));

    // The calibration commands read no reply; theirs is left for the next flushRX.
    QTest::ignoreMessage(QtDebugMsg, "F #SCFR 10000000.000000*, 22");
    QVERIFY(link.port.setCalFrequency(1e7));
    QVERIFY(link.sim.server().waitForCommands(3, 10000));
    QVERIFY(link.sim.server().waitForUnread(6, 10000));
    QTest::ignoreMessage(QtDebugMsg, "flushRX l=6 s=\r\n\r\nOK");
    QTest::ignoreMessage(QtDebugMsg, "F #SCLV -3.000*, 13");
    QVERIFY(link.port.setCalLevel(-3.0f));
    QVERIFY(link.sim.server().waitForCommands(4, 10000));
    QCOMPARE(link.commands(),
             (QStringList{"#SIAT 10*", "#?IAT*", "#SCFR 10000000.000000*", "#SCLV -3.000*"}));
}

QX_TEST_MAIN_PARALLEL(TestSerial)
#include "test_serial.moc"
