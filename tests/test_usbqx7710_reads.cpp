// Reads that fall short on the USB transport, against the simulated instrument: what the
// caller's string holds afterwards and which code is left. Each costs the full 1.7 s of
// polling, so they live apart from the quick exchanges.

#include "commands.h"
#include "simfixture.h"
#include "usbqx7710.h"
#include "parallelmain.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>

class TestUsbReads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void serialNumber_data();
    void serialNumber();
    void failedReadStillReplacesCallerText_data();
    void failedReadStillReplacesCallerText();

private:
    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<USBQx7710> m_usb;
    bool openUsb()
    {
        m_usb = std::make_unique<USBQx7710>();
        return m_usb->openDevice();
    }
};

void TestUsbReads::init()
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->isValid());
}

void TestUsbReads::cleanup()
{
    m_usb.reset();
    m_sim.reset();
}

void TestUsbReads::serialNumber_data()
{
    QTest::addColumn<int>("fault"); // SimFault::Kind, played once
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");

    QTest::newRow("ten characters and line end")
        << int(SimFault::None) << 0 << true << "QX77100042" << 0;
    QTest::newRow("twelve characters")
        << int(SimFault::Short) << 12 << false << "QX771000" << -1006;
    // A reply that came but is too short is a failed read, neither a lost connection nor a
    // time-out.
    QTest::newRow("eight characters") << int(SimFault::Short) << 8 << false << "S/N=QX77" << -1010;
    QTest::newRow("noise with a zero byte")
        << int(SimFault::Garbage) << 16 << false << QString::fromUtf8("\xFE") << -1010;
    QTest::newRow("no reply") << int(SimFault::Silent) << 0 << false << "" << -1006;
}

void TestUsbReads::serialNumber()
{
    QFETCH(int, fault);
    QFETCH(int, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, code);

    QVERIFY(openUsb());
    if (fault != SimFault::None)
        m_sim->server().setFault(qrySn, {SimFault::Kind(fault), 0, bytes, 1});
    QString serial = "previous";
    QCOMPARE(m_usb->getSerialNumber(serial), ok);
    QCOMPARE(serial, text);
    QCOMPARE(m_usb->getLastError(), code);
    if (code == -1010)
        QCOMPARE(m_usb->getErrorString(), QString("USB short reply error"));
    QVERIFY(m_usb->connected);
}

void TestUsbReads::failedReadStillReplacesCallerText_data()
{
    QTest::addColumn<bool>("identity");
    QTest::addColumn<int>("fault"); // SimFault::Kind, played once
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("text");

    QTest::newRow("identity cut short") << true << int(SimFault::Short) << 10 << "IDN=QX7710";
    QTest::newRow("query unanswered") << false << int(SimFault::Silent) << 0 << "";
}

void TestUsbReads::failedReadStillReplacesCallerText()
{
    QFETCH(bool, identity);
    QFETCH(int, fault);
    QFETCH(int, bytes);
    QFETCH(QString, text);

    QVERIFY(openUsb());
    m_sim->server().setFault(identity ? qryIdn : qryBat, {SimFault::Kind(fault), 0, bytes, 1});
    QString out = "previous text";
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!(identity ? m_usb->getIdentity(out) : m_usb->query(qryBat, out, 5)));
    // 200 ms, then four polls 500 ms apart.
    QVERIFY2(timer.elapsed() >= 1700 && timer.elapsed() < 2700,
             QByteArray::number(timer.elapsed()));
    QCOMPARE(out, text);
    QCOMPARE(m_usb->getLastError(), -1006);
    QCOMPARE(m_usb->getErrorString(), QString("USB timeout error"));
}

QX_TEST_GUILESS_MAIN_PARALLEL(TestUsbReads)
#include "test_usbqx7710_reads.moc"
