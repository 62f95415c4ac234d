// The start window's wait cursor: a connection attempt blocks the program for up to half a
// minute, and the cursor is what tells the operator that it works. It shows while the attempt
// talks to the instrument, not on a box that waits for an answer, and is gone afterwards,
// however the attempt ends.

#include "test_startwindow_session.h"
#include "parallelmain.h"

#include <QComboBox>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{

// The cursor the operator sees over the window: the program's override, else its own.
Qt::CursorShape shownCursor(const QWidget *window)
{
    if (const QCursor *c = QGuiApplication::overrideCursor())
        return c->shape();
    return window->cursor().shape();
}

// While the program is blocked in an exchange its event loop does not run, so nothing can be
// run on its thread until the exchange ends: the cursor is looked at from another thread as
// the simulator receives each watched command. The answer to a watched command is held back
// until that look is done, so the look falls inside the exchange, however late this thread
// gets to run: the program sits in its wait for the answer, the cursor it set before the
// command went out left alone, and ordered before the look by the command itself.
class CursorWatch
{
public:
    CursorWatch(SimServer &server, const QWidget *window, const QStringList &watched)
        : m_server(server), m_window(window), m_watched(watched)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~CursorWatch() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        m_server.releaseHeld();
    }
    // Each watched command that went out, with the cursor shown while it was answered.
    QMap<QString, Qt::CursorShape> seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }

private:
    void run()
    {
        int looked = 0;
        while (!m_stop) {
            // Wakes as each command comes in; the bound only lets stop() end the wait.
            if (!m_server.waitForCommands(looked + 1, 100))
                continue;
            const QStringList commands = m_server.commands();
            for (; looked < commands.size(); ++looked) {
                const QString &command = commands.at(looked);
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_watched.contains(command) && !m_seen.contains(command))
                    m_seen.insert(command, shownCursor(m_window));
            }
            m_server.releaseHeld();
        }
    }

    SimServer &m_server;
    const QWidget *m_window;
    const QStringList m_watched;
    std::mutex m_mutex;
    QMap<QString, Qt::CursorShape> m_seen;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace

class TestStartWindowCursor : public QObject
{
    Q_OBJECT
private slots:
    void busyWhileTheAttemptRuns_data();
    void busyWhileTheAttemptRuns();
};

void TestStartWindowCursor::busyWhileTheAttemptRuns_data()
{
    QTest::addColumn<bool>("debug"); // RS232 on COM7, else Connect (USB)
    QTest::addColumn<bool>("instrumentOn");
    QTest::addColumn<bool>("noPorts");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QStringList>("watched"); // each must go out with the wait cursor shown
    QTest::addColumn<int>("boxes");

    const QString wakeUp = QString(SimInstrument::wakeUpEntry);
    QTest::newRow("Connect reaches the main window")
        << false << true << false << QList<int>() << QStringList{"#?IDN*", "#?S/N*"} << 0;
    QTest::newRow("RS232 reaches the main window")
        << true << true << false << QList<int>() << QStringList{"#?IDN*", "#?S/N*"} << 0;
    QTest::newRow("RS232 silent, No")
        << true << false << false << QList<int>{QMessageBox::No} << QStringList{"#?IDN*"} << 1;
    QTest::newRow("RS232 silent, Yes, the bursts unanswered")
        << true << false << false << QList<int>{QMessageBox::Yes, QMessageBox::Ok}
        << QStringList{"#?IDN*", wakeUp} << 2;
    QTest::newRow("RS232 on a port that cannot be opened")
        << true << true << true << QList<int>{QMessageBox::Ok, QMessageBox::No} << QStringList()
        << 2;
}

void TestStartWindowCursor::busyWhileTheAttemptRuns()
{
    QFETCH(bool, debug);
    QFETCH(bool, instrumentOn);
    QFETCH(bool, noPorts);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, watched);
    QFETCH(int, boxes);

    StartSession s(debug);
    s.server().withInstrument([&](SimInstrument &i) { i.poweredOn = instrumentOn; });
    if (!instrumentOn)
        s.server().setFault(QString(SimInstrument::wakeUpEntry), SimFault{SimFault::Silent});
    for (const char *held : {"#?IDN*", "#?S/N*"})
        s.server().setFault(held, {SimFault::Hold, 0, 0, -1});
    auto *list = s.child<QComboBox>("cbCom");
    if (noPorts)
        list->clear();
    else if (debug)
        list->setCurrentIndex(list->findText(": COM7", Qt::MatchEndsWith));
    for (const int answer : answers)
        s.answerer.answerNext(QMessageBox::StandardButton(answer));
    // Each box stays up a while, so that it is seen with the cursor it shows.
    s.answerer.setAnswerDelay(500);
    QList<Qt::CursorShape> onBoxes;
    QPointer<QWidget> lastBox;
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (box && box != lastBox) {
            lastBox = box;
            onBoxes << shownCursor(box);
        }
    });
    boxWatch.start(5);
    CursorWatch watch(s.server(), s.window(), watched);

    s.click(debug ? "pbRS232" : "pbGo");

    watch.stop();
    boxWatch.stop();
    const QMap<QString, Qt::CursorShape> seen = watch.seen();
    for (const QString &command : watched) {
        QVERIFY2(seen.contains(command), qPrintable(command));
        QVERIFY2(seen.value(command) == Qt::WaitCursor, qPrintable(command));
    }
    QCOMPARE(s.answerer.count(), boxes);
    QCOMPARE(onBoxes.size(), boxes);
    for (const Qt::CursorShape shape : onBoxes)
        QCOMPARE(shape, Qt::ArrowCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(s.window()->cursor().shape(), Qt::ArrowCursor);
}

QX_TEST_MAIN_PARALLEL_ROWS(TestStartWindowCursor)
#include "test_startwindow_cursor.moc"
