// The USB transport against the simulated instrument, reached through our D2XX layer and
// the fake sysfs tree that presents the simulator's pseudo-terminal as an FT232R.

#include "commands.h"
#include "simfixture.h"
#include "simpresent.h"
#include "testenv.h"
#include "usbqx7710.h"
#include "parallelmain.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

namespace
{

using Operation = std::function<bool(IQx7710Devices &)>;

} // namespace

// QTest keeps column values in a QVariant, which needs the type declared to Qt's meta-type system.
// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestUsbQx7710 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void errorTexts_data();
    void errorTexts();
    void closedTransportSendsNothing_data();
    void closedTransportSendsNothing();
    void openUseCloseAndOpenAgain();
    void openFailures_data();
    void openFailures();
    void commandsTravelAsWritten();
    void replySplitAcrossPollsIsAssembled();
    void longReplyThenFurtherReads();
    void readResponseWithoutData();
    void leftoverIsDroppedBeforeTheNextExchange();
    void hungUpLine();

private:
    // Declared before the transport, so that by default too the transport is destroyed first,
    // while its line still exists.
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<USBQx7710> m_usb;
    // Replaces an earlier transport with a new, unopened one and opens it. The result has to be
    // checked by the caller.
    bool openUsb()
    {
        m_usb = std::make_unique<USBQx7710>();
        return m_usb->openDevice();
    }
};

void TestUsbQx7710::init()
{
    // A new simulator for each test and row: the command log starts empty and no setting carries
    // over.
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->isValid());
}

void TestUsbQx7710::cleanup()
{
    // The transport lets go of the line before the simulator behind it disappears.
    m_usb.reset();
    m_sim.reset();
}

// The windows show these texts to the operator; the odd spelling is the program's own.
void TestUsbQx7710::errorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("-200") << -200 << "Device already connected";
    QTest::newRow("-201") << -201 << "Device not connected";
    QTest::newRow("-202") << -202 << "Generic error";
    QTest::newRow("-1002") << -1002 << "USB open device error";
    QTest::newRow("-1003") << -1003 << "USB cloase device error";
    QTest::newRow("-1006") << -1006 << "USB timeout error";
    QTest::newRow("-1010") << -1010 << "USB short reply error";
    // Zero has no text of its own: it gets the same fallback as the codes without an entry, so the
    // text alone does not tell success from failure.
    QTest::newRow("0, after a successful open") << 0 << "USB error";
    QTest::newRow("-102") << -102 << "USB error";
    QTest::newRow("-1001") << -1001 << "USB error";
    QTest::newRow("-1005") << -1005 << "USB error";
    QTest::newRow("-1009") << -1009 << "USB error";
    QTest::newRow("-103, a serial code") << -103 << "USB error";
}

void TestUsbQx7710::errorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    USBQx7710 usb;
    // The code is set directly, so no device has to be opened or made to fail.
    usb.lastError = code;
    QCOMPARE(usb.getErrorString(), text);
}

void TestUsbQx7710::closedTransportSendsNothing_data()
{
    QTest::addColumn<Operation>("operation");
    // An operation that takes a text returns true if the call succeeded or the text changed, so
    // one negated call checks both. Each lambda captures its own copy, since this local is gone
    // when the rows run, and is mutable because the call takes the text by reference.
    QString text = "kept";
    QTest::newRow("closeDevice") << Operation([](IQx7710Devices &d) { return d.closeDevice(); });
    QTest::newRow("getIdentity") << Operation(
        [text](IQx7710Devices &d) mutable { return d.getIdentity(text) || text != "kept"; });
    QTest::newRow("getSerialNumber") << Operation(
        [text](IQx7710Devices &d) mutable { return d.getSerialNumber(text) || text != "kept"; });
    QTest::newRow("setCalFrequency")
        << Operation([](IQx7710Devices &d) { return d.setCalFrequency(1e7); });
    QTest::newRow("setCalLevel") << Operation(
        [](IQx7710Devices &d) { return d.setCalLevel(95.5f); });
    QTest::newRow("setRfOutput") << Operation(
        [](IQx7710Devices &d) { return d.setRfOutput(true); });
    QTest::newRow("sendCommand") << Operation(
        [](IQx7710Devices &d) { return d.sendCommand(cmdSoff); });
    QTest::newRow("sendCommand with wait")
        << Operation([](IQx7710Devices &d) { return d.sendCommand(cmdChgs, 100); });
    QTest::newRow("query") << Operation(
        [text](IQx7710Devices &d) mutable { return d.query(qryBat, text, 5) || text != "kept"; });
}

void TestUsbQx7710::closedTransportSendsNothing()
{
    QFETCH(Operation, operation);
    USBQx7710 usb;
    // The operations go through the interface, as callers that know just IQx7710Devices would.
    IQx7710Devices &device = usb;
    QVERIFY(!operation(device));
    QCOMPARE(device.getLastError(), -201);
    QCOMPARE(device.getErrorString(), QString("Device not connected"));
    QVERIFY(!device.connected);
    // Commands reach the simulator asynchronously. The pause gives a wrongly sent one time to show
    // up; without it the empty list would prove little.
    QTest::qWait(100);
    QCOMPARE(m_sim->server().commands(), QStringList());
}

void TestUsbQx7710::openUseCloseAndOpenAgain()
{
    USBQx7710 usb;
    QCOMPARE(usb.qt_metacast("USBQx7710"), static_cast<void *>(&usb));
    // The expected address is cast to the interface first: a base subobject may lie at another
    // address than the whole object, and a direct cast to void pointer would miss that offset.
    QCOMPARE(usb.qt_metacast("IQx7710Devices"),
             static_cast<void *>(static_cast<IQx7710Devices *>(&usb)));
    QVERIFY(usb.setPortSettings("COM3,115200,8,N,1"));
    usb.flushRX(); // no handle yet: nothing to do, nothing to crash

    m_sim->server().withInstrument(
        [](SimInstrument &i) { i.identity = "IDN=QX7710F-FW - 2.01 05/06/25"; });
    QVERIFY(usb.openDevice());
    QVERIFY(usb.connected);
    QCOMPARE(usb.getLastError(), 0);
    // The old text must be replaced, not appended to. The line end stays part of the identity.
    QString identity = "previous text";
    QVERIFY(usb.getIdentity(identity));
    QCOMPARE(identity, QString("IDN=QX7710F-FW - 2.01 05/06/25\r\n"));

    QVERIFY(!usb.openDevice());
    QCOMPARE(usb.getLastError(), -200);
    QCOMPARE(usb.getErrorString(), QString("Device already connected"));
    QVERIFY(usb.connected);
    QVERIFY(usb.sendCommand(cmdSipaOn)); // the open link is untouched
    QCOMPARE(usb.getLastError(), -200);  // and success leaves the code

    QVERIFY(usb.closeDevice());
    QVERIFY(!usb.connected);
    // A second close is refused like other calls on a closed transport and leaves -201, which the
    // next successful open sets back to 0.
    QVERIFY(!usb.closeDevice());
    QCOMPARE(usb.getLastError(), -201);

    QVERIFY(usb.openDevice());
    QCOMPARE(usb.getLastError(), 0);
    QVERIFY(usb.sendCommand(cmdSipaOff));
    // Just three commands for two openings and one close: neither opening nor closing sends
    // anything itself, and the refused calls left no trace.
    QCOMPARE(m_sim->server().commands(), QStringList({"#?IDN*", "#SIPA ON*", "#SIPA OFF*"}));
}

void TestUsbQx7710::openFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    QTest::newRow("no tty class") << "no sysfs" << -1001 << "USB error";
    QTest::newRow("other product") << "other product" << -1002 << "USB open device error";
    QTest::newRow("bridge in use") << "in use" << -1002 << "USB open device error";
}

void TestUsbQx7710::openFailures()
{
    QFETCH(QString, situation);
    QFETCH(int, code);
    QFETCH(QString, text);

    // Stays empty in the "no sysfs" row, so there is no tty class to list. The "other product" row
    // fills it with a tree of its own.
    QTemporaryDir other;
    // Held by pointers so that they can be dropped in mid-test, which brings back the fixture's
    // own paths for the second attempt.
    std::unique_ptr<ScopedEnv> sysfs;
    std::unique_ptr<ScopedEnv> dev;
    USBQx7710 holder;
    if (situation == "no sysfs") {
        sysfs = std::make_unique<ScopedEnv>("QX7710_SYSFS_ROOT", QFile::encodeName(other.path()));
    } else if (situation == "other product") {
        // The same pseudo-terminal under another product name: a device is there, but it is not
        // taken for the bridge.
        QVERIFY(presentAsFt232r(other.path(), m_sim->server().ptyPath(), "ttyUSB0",
                                "USB-Serial Controller"));
        sysfs = std::make_unique<ScopedEnv>("QX7710_SYSFS_ROOT",
                                            QFile::encodeName(other.filePath("sys")));
        dev = std::make_unique<ScopedEnv>("QX7710_DEV_ROOT",
                                          QFile::encodeName(other.filePath("dev")));
    } else {
        // The first object keeps the bridge occupied. The second then gets the same -1002 as when
        // no matching bridge is found.
        QVERIFY(holder.openDevice());
    }

    USBQx7710 usb;
    QVERIFY(!usb.openDevice());
    QVERIFY(!usb.connected);
    QCOMPARE(usb.getLastError(), code);
    QCOMPARE(usb.getErrorString(), text);
    usb.flushRX(); // no handle was kept

    // Once the bridge can be had, the open clears the failure's code.
    sysfs.reset();
    dev.reset();
    // True in the "in use" row alone, where the bridge must be released before the other object
    // can have it.
    if (holder.connected)
        QVERIFY(holder.closeDevice());
    // The same object that failed is used again, so a failed open must leave nothing behind that
    // blocks the next.
    QVERIFY(usb.openDevice());
    QCOMPARE(usb.getLastError(), 0);
}

void TestUsbQx7710::commandsTravelAsWritten()
{
    QVERIFY(openUsb());
    // Created after opening, so the lines collected come from the exchanges below.
    const DebugLines debug("qx.wire.debug=true");
    QElapsedTimer timer;
    timer.start();
    // The pauses are lower bounds; that no poll was repeated shows in the debug lines below.
    QVERIFY(m_usb->sendCommand(valueCommand(cmdSiat, 10)));
    QVERIFY2(timer.elapsed() >= 200, "reply read after the pause");

    timer.restart();
    QVERIFY(m_usb->sendCommand(cmdChgs, 600)); // the caller's wait replaces the 200 ms
    QVERIFY2(timer.elapsed() >= 600, "reply read after the wait");

    QString reply;
    // The wake-up sequence goes out as 320 bytes; the simulator logs it as the single entry
    // "<WAKEUP>".
    QVERIFY(m_usb->query(wakeUpCommand(), reply, 10));
    QCOMPARE(reply, QString("QX7710 ON\r\n"));

    timer.restart();
    QVERIFY(m_usb->setCalFrequency(1e7)); // written, nothing read: no 200 ms pause
    QVERIFY(timer.elapsed() < 200);
    // The purge before the next write may drop what the line has not taken yet.
    QVERIFY(m_sim->server().waitForCommands(4, 10000));
    QVERIFY(m_usb->setCalLevel(95.5f));
    QVERIFY(m_sim->server().waitForCommands(5, 10000));
    // The numbers travel with fixed decimals, six for the frequency and three for the level: 1e7
    // becomes 10000000.000000 and 95.5 becomes 95.500.
    QCOMPARE(m_sim->server().commands(), QStringList({"#SIAT 10*", "#CHGS*", "<WAKEUP>",
                                                      "#SCFR 10000000.000000*", "#SCLV 95.500*"}));
    // Starts at a value the test would reject, so 10 can come only from the simulator.
    int attenuation = -1;
    m_sim->server().withInstrument([&](SimInstrument &i) { attenuation = i.attenuationDb; });
    QCOMPARE(attenuation, 10);

    // "#SIAT 10*" is nine characters, so nothing is added to the command on its way out.
    QVERIFY(debug.lines().contains("write 9 bytes -> #SIAT 10*"));
    QVERIFY(debug.lines().contains("read 6 bytes -> " + SimInstrument::ackReply));
    QVERIFY(debug.lines().contains(QString("write 320 bytes -> ") + wakeUpCommand()));
}

void TestUsbQx7710::replySplitAcrossPollsIsAssembled()
{
    // The first piece comes before the first poll, the rest before the second: the reply
    // must be the whole of both, not the latest piece alone.
    QVERIFY(openUsb());
    m_sim->server().withInstrument([](SimInstrument &i) {
        i.identity = "IDN=QX7710-FW - 1.07 01/02/25";
        i.temperature = 24.5;
    });
    // The reply is read 200 ms after the write and then every 500 ms. The first 3 bytes are there
    // at 200 ms, too few for the six-byte acknowledgement; the rest follows 600 ms later, before
    // or around the next polls, and has to be added to them.
    m_sim->server().setFault("#SIHP", {SimFault::Split, 600, 3, -1});
    QVERIFY(m_usb->sendCommand(cmdSihpOn));

    m_sim->server().setFault(qryIdn, {SimFault::Split, 600, 10, -1});
    QString identity;
    QVERIFY(m_usb->getIdentity(identity));
    QCOMPARE(identity, QString("IDN=QX7710-FW - 1.07 01/02/25\r\n"));

    // The first piece is "TMP=", 4 characters where the query asks for at least 8, so it has to
    // poll again and keep what it has.
    m_sim->server().setFault(qryTmp, {SimFault::Split, 600, 4, -1});
    QString reply;
    QVERIFY(m_usb->query(qryTmp, reply, 8));
    QCOMPARE(reply, QString("TMP= 24.5\r\n"));
}

void TestUsbQx7710::longReplyThenFurtherReads()
{
    QVERIFY(openUsb());
    QByteArray table;
    // The simulator's own table serves as the reference for the pieces put together below.
    m_sim->server().withInstrument([&](SimInstrument &i) { table = i.reply("#?ADC*"); });
    // The table must be longer than one query can take, or no further reads would be needed and
    // the loop would test nothing.
    QVERIFY(table.size() > 1100);

    // The query takes all that came in its poll, up to its buffer less the room it keeps
    // for a closing line's end; the rest waits for the further reads, each bounded by the
    // caller's buffer in the same way.
    QString reply;
    QVERIFY(m_usb->query("#?ADC*", reply, 500));
    QCOMPARE(reply.size(), 1023 - closingLineEndRoom);
    QString whole = reply;

    const DebugLines debug("qx.wire.debug=true");
    // One byte more than the size passed to the read. The '#' behind the 128 bytes shows at once
    // if the read or its terminating zero goes past the end.
    char buffer[128 + 1];
    buffer[128] = '#';
    while (!whole.contains("ADC END")) {
        QVERIFY(m_usb->readResponse(buffer, 300, 128));
        QCOMPARE(buffer[128], '#');
        QVERIFY(std::strlen(buffer) <= 127);
        // Latin-1 turns each byte into one character, so the final comparison with the table is
        // byte for byte.
        whole += QString::fromLatin1(buffer);
    }
    QCOMPARE(whole.toLatin1(), table);
    QVERIFY(debug.lines().contains(QString("read %1 bytes").arg(127 - closingLineEndRoom)));
    // Each further read found its data at the first poll.
    QVERIFY(!debug.lines().contains("read retry"));
}

void TestUsbQx7710::readResponseWithoutData()
{
    QVERIFY(openUsb());
    // Sent before the debug lines are collected, because that list is compared in full. It is also
    // the one command counted at the end of the silent read.
    QVERIFY(m_usb->sendCommand(cmdSiroOn));
    const DebugLines debug("qx.wire.debug=true");
    char buffer[512];
    // Filled with a non-zero byte, so the zero at the start shows that a failed read still leaves
    // an empty string.
    std::memset(buffer, 'x', sizeof buffer);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!m_usb->readResponse(buffer, 100, int(sizeof buffer)));
    // Three pauses of the caller's 100 ms, not of the usual 500 ms.
    QVERIFY2(timer.elapsed() >= 300 && timer.elapsed() < 1500, QByteArray::number(timer.elapsed()));
    QCOMPARE(buffer[0], '\0');
    QCOMPARE(m_usb->getLastError(), -1006);
    // Four polls with a retry after each of the first three; the fourth gives up with -1006.
    QCOMPARE(debug.lines(),
             QStringList({"read 0 bytes", "read retry", "read 0 bytes", "read retry",
                          "read 0 bytes", "read retry", "read 0 bytes", "read timeout"}));
    QVERIFY(m_sim->server().commands().size() == 1); // reads write nothing

    // A log that streams in after its acknowledgement is read piece by piece.
    m_sim->server().withInstrument([](SimInstrument &i) {
        i.aclSteps = 2;
        i.aclStepMs = 100;
    });
    QVERIFY(m_usb->sendCommand("#SACL*"));
    QString log;
    // The loop also ends when a read fails, so a log that breaks off fails the check below instead
    // of hanging the test.
    while (!log.contains("Successfully Terminated") && m_usb->readResponse(buffer, 100, 512))
        log += QString::fromLatin1(buffer);
    QVERIFY2(log.endsWith("Autocalibration Successfully Terminated\r\n"), qPrintable(log));
}

void TestUsbQx7710::leftoverIsDroppedBeforeTheNextExchange()
{
    // What a long reply leaves in the queue must not be read as the next reply.
    QVERIFY(openUsb());
    QString text;
    QVERIFY(m_usb->query("#?ADC*", text, 500));
    // Shows that the end of the table was not taken by the query; this remainder is what the next
    // exchange has to drop.
    QVERIFY(!text.contains("ADC END"));
    QVERIFY(m_usb->query(qryIat, text, 6));
    QVERIFY2(text.startsWith("IAT=0"), qPrintable(text));

    QVERIFY(m_usb->query("#?ADC*", text, 500));
    // First the simulator must have sent everything, then something must be waiting unread. If the
    // flush ran earlier, bytes arriving after it would be read and the last check would fail.
    QVERIFY(m_sim->server().waitForRepliesSent(10000));
    QVERIFY(m_sim->server().waitForUnread(1, 10000));
    m_usb->flushRX();
    char buffer[64];
    QVERIFY(!m_usb->readResponse(buffer, 10, int(sizeof buffer)));
}

void TestUsbQx7710::hungUpLine()
{
    QVERIFY(openUsb());
    m_sim->server().hangUp();

    QElapsedTimer timer;
    timer.start();
    QString reply;
    QVERIFY(!m_usb->query(qryBat, reply, 5));
    QCOMPARE(m_usb->getLastError(), -1009); // the purge before the write finds the line gone
    QCOMPARE(m_usb->getErrorString(), QString("USB error"));
    // The full polling would take 1.7 s. Failing at the purge, before anything is written, returns
    // well before that.
    QVERIFY(timer.elapsed() < 1000);

    // The failed query does not close the transport: closing still succeeds, and is needed before
    // the same object can be opened on the restarted line.
    QVERIFY(m_usb->closeDevice());
    QVERIFY(m_sim->restartServer());
    QVERIFY(m_usb->openDevice());
    QVERIFY(m_usb->sendCommand(cmdSoff));
}

QX_TEST_GUILESS_MAIN_PARALLEL(TestUsbQx7710)
#include "test_usbqx7710.moc"
