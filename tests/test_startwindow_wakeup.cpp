// Waking a switched-off instrument from the start window. These cases sit through the
// instrument's boot pauses, so they live apart from the quick start-window cases.

#include "test_startwindow_session.h"
#include "parallelmain.h"

#include <QComboBox>

namespace
{
qint64 firstTime(const QList<SimLogEntry> &log, const QByteArray &command)
{
    for (const SimLogEntry &e : log) {
        if (e.command == command)
            return e.ms;
    }
    return -1;
}
} // namespace

class TestStartWindowWakeUp : public QObject
{
    Q_OBJECT
private slots:
    void yesWakesAndInitialises_data();
    void yesWakesAndInitialises();
};

void TestStartWindowWakeUp::yesWakesAndInitialises_data()
{
    QTest::addColumn<bool>("debug");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("minimumPauseMs");
    QTest::newRow("USB") << false << "pbGo" << 5000;
    QTest::newRow("RS232") << true << "pbRS232" << 6000;
}

void TestStartWindowWakeUp::yesWakesAndInitialises()
{
    QFETCH(bool, debug);
    QFETCH(QString, button);
    QFETCH(int, minimumPauseMs);
    StartSession s(debug);
    s.server().withInstrument([](SimInstrument &i) { i.poweredOn = false; });
    if (debug) {
        auto *list = s.child<QComboBox>("cbCom");
        list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
    }
    s.answerer.answerNext(QMessageBox::Yes);

    s.click(qPrintable(button));

    QCOMPARE(s.answerer.count(), 1);
    QVERIFY(shownMainWindow());
    QVERIFY(!s.window()->isVisible());
    QVERIFY(deviceOn);
    // The link was never identified: the main window neither reads the serial number on
    // taking over nor closes the link at shutdown.
    QVERIFY(!deviceConnected);

    const QStringList expected =
        QStringList{"#?IDN*", QString(SimInstrument::wakeUpEntry)} + initialisationQueries();
    const QStringList seen = s.server().commands();
    QCOMPARE(seen.mid(0, expected.size()), expected);
    const QList<SimLogEntry> log = s.server().wireLog();
    const qint64 pause = firstTime(log, "#?BAT*") - firstTime(log, SimInstrument::wakeUpEntry);
    QVERIFY2(pause >= minimumPauseMs, qPrintable(QString::number(pause)));
}

QX_TEST_MAIN_PARALLEL_ROWS(TestStartWindowWakeUp)
#include "test_startwindow_wakeup.moc"
