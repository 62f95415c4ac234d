// The battery monitor's arithmetic: reply to voltage, voltage to level, level to bar and
// colour. The level must be worked out in single precision: in double the ends would not
// come out as exactly 0 and 100, and 6.96 V and 7.27 V would fall on the wrong side of the
// colour limits.

#include "batterylevel.h"

#include <QtTest>

class TestBattery : public QObject
{
    Q_OBJECT
private slots:
    void levelFromReply_data();
    void levelFromReply();
    void voltsFromReply_data();
    void voltsFromReply();
    void chunkStyle();
};

void TestBattery::levelFromReply_data()
{
    QTest::addColumn<QString>("volts");
    QTest::addColumn<float>("level");
    QTest::addColumn<bool>("exact"); // the level must be this float, bit for bit
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("colour");

    QTest::newRow("full") << "8.2" << 100.0f << true << 100 << "green;";
    QTest::newRow("half") << "7.425" << 50.00002f << false << 50 << "green;";
    QTest::newRow("low") << "7.0" << 22.58064f << false << 22 << "yellow;";
    QTest::newRow("red limit") << "6.96" << 20.0f << true << 20 << "red;";
    QTest::newRow("yellow limit") << "7.27" << 40.0f << true << 40 << "yellow;";
    QTest::newRow("empty") << "6.65" << 0.0f << true << 0 << "red;";
    QTest::newRow("below empty") << "5.0" << 0.0f << true << 0 << "red;";
    QTest::newRow("above full") << "9.0" << 100.0f << true << 100 << "green;";
}

void TestBattery::levelFromReply()
{
    QFETCH(QString, volts);
    QFETCH(float, level);
    QFETCH(bool, exact);
    QFETCH(int, bar);
    QFETCH(QString, colour);

    const QString reply = "BAT= " + volts + "\r";
    QVERIFY(!batteryReplyUnreadable(reply));
    const float v = batteryVoltsFromReply(reply);
    QCOMPARE(v, volts.toFloat());

    const float got = batteryLevelPercent(v);
    if (exact)
        QVERIFY2(got == level, qPrintable(QString::number(double(got), 'g', 9)));
    else
        QVERIFY2(qAbs(got - level) < 1e-4f, qPrintable(QString::number(double(got), 'g', 9)));
    QCOMPARE(static_cast<int>(got), bar);
    QCOMPARE(batteryChunkColour(got), colour);
}

void TestBattery::voltsFromReply_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<float>("volts");
    QTest::addColumn<bool>("unreadable");

    QTest::newRow("line end") << "BAT= 7.5\r" << 7.5f << false;
    QTest::newRow("no line end") << "BAT= 7.5" << 7.5f << false;
    QTest::newRow("rest after the line end") << "BAT= 7.5\r\nBAT= 6.0\r" << 7.5f << false;
    QTest::newRow("prefix twice") << "BAT= BAT= 8.1\r" << 8.1f << false;
    QTest::newRow("prefix only") << "BAT= " << 0.0f << false;
    QTest::newRow("not a number") << "BAT= 7,5V\r" << 0.0f << false;
    QTest::newRow("lower-case prefix stays") << "bat= 7.5\r" << 0.0f << false;
    // Numbers to the parser, but no reading: as an int they would be undefined.
    QTest::newRow("nan") << "BAT= nan\r" << 0.0f << false;
    QTest::newRow("inf") << "BAT= inf\r" << 0.0f << false;
    QTest::newRow("no reading") << "BAT= ***\r" << 0.0f << true;
}

void TestBattery::voltsFromReply()
{
    QFETCH(QString, reply);
    QFETCH(float, volts);
    QFETCH(bool, unreadable);
    QCOMPARE(batteryReplyUnreadable(reply), unreadable);
    QCOMPARE(batteryVoltsFromReply(reply), volts);
    // Whatever the reply, the level is a number the bar can take.
    const float level = batteryLevelPercent(batteryVoltsFromReply(reply));
    QVERIFY(level >= 0.0f && level <= 100.0f);
}

void TestBattery::chunkStyle()
{
    const QString green = batteryChunkStyle(100.0f);
    QCOMPARE(green, QString(" QProgressBar::chunk {     background-color: green;     width: "
                            "10px;     margin: 0.5px; }"));
    QCOMPARE(green.size(), 89);
    QVERIFY(batteryChunkStyle(0.0f).contains("background-color: red;     width"));
    QCOMPARE(batteryChunkColour(20.0001f), QString("yellow;"));
    QCOMPARE(batteryChunkColour(40.0001f), QString("green;"));
    QCOMPARE(batteryLevelDebugLine(50.00002f), QString("Battery perc.: 50.0 %"));
}

QTEST_APPLESS_MAIN(TestBattery)
#include "test_battery.moc"
