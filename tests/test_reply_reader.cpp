// The end rules of a reply, on a line whose clock moves only when the reader waits: each row
// says when the read must end to the millisecond, what it returns, and whether a "\n" is
// still owed afterwards. The plans are the serial transport's own.
#include "commands.h"
#include "parallelmain.h"
#include "replyreader.h"
#include "scriptedline.h"
#include "sportqx7710.h"

#include <QtTest>

namespace
{

struct Piece {
    int atMs;
    QByteArray bytes;
};
using Script = QList<Piece>;

enum Plan { Reply, Identity, Acknowledge, Further };

const int holdGap = SPortQx7710::holdGapFor(-1);
const int quietGap = SPortQx7710::quietGapMs;
const int replyWait = int(SPortQx7710::replyTimeoutMs);

ReadPlan planOf(int plan, int length)
{
    switch (plan) {
    case Identity:
        return SPortQx7710::replyPlan(length, true, holdGap);
    case Acknowledge:
        return SPortQx7710::acknowledgePlan(replyWait);
    case Further:
        return SPortQx7710::responsePlan(300, length, holdGap);
    default:
        return SPortQx7710::replyPlan(length, false, holdGap);
    }
}

void play(ScriptedLine &line, const Script &script, qint64 fromMs = 0)
{
    for (const Piece &piece : script)
        line.arrive(fromMs + piece.atMs, piece.bytes);
}

// A factor table of `points` lines as the instrument sends it, and the same cut into pieces
// of `piece` bytes every `everyMs`.
QByteArray factorTable(int points)
{
    QByteArray text = "FCT 12\r\nIndex=12\r\nPoints=" + QByteArray::number(points) + "\r\n";
    for (int i = 0; i < points; ++i)
        text += "Freq=" + QByteArray::number(0.5 * (i + 1), 'f', 3) + ": -0.70 dB\r\n";
    return text + "FCT END\r\n";
}
// A factor table whose closing words end right after its byte wordsEnd: as many points as
// fit, then its title line padded.
QByteArray factorTableEndingAt(int wordsEnd)
{
    int points = 0;
    while (factorTable(points + 1).size() - 2 <= wordsEnd)
        ++points;
    QByteArray table = factorTable(points);
    table.insert(table.indexOf("\r\n"), QByteArray(wordsEnd - (table.size() - 2), '.'));
    return table;
}
Script inPieces(const QByteArray &bytes, int piece, int everyMs)
{
    Script script;
    for (int at = 0, i = 0; at < bytes.size(); at += piece, ++i)
        script.append({i * everyMs, bytes.mid(at, piece)});
    return script;
}

// The reader after an attenuator reply that stopped at its "\r": true when it owes the "\n".
bool owingLineFeed(ScriptedLine &line, ReplyReader &reader)
{
    line.arrive(line.nowMs(), "IAT=0\r");
    reader.begin(replyEnd(qryIat));
    return reader.read(line, planOf(Reply, 6)).ok() && reader.tracker().owesLineFeed();
}

// A serial-number reply that a "\n" leads, read at once: what the reader returns of it.
QByteArray serialNumberAfterLineFeed(ScriptedLine &line, ReplyReader &reader)
{
    line.arrive(line.nowMs() + 10, "\nS/N=QX77100042\r\n");
    reader.begin(replyEnd(qrySn));
    return reader.read(line, planOf(Identity, 14)).bytes;
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestReplyReader : public QObject
{
    Q_OBJECT
private slots:
    void endRules_data();
    void endRules();
    void owedLineFeed_data();
    void owedLineFeed();
    void debtOutlastsASilentExchange();
    void droppedLineFeedOwesNothing();
    void newConnectionOwesNothing();
    void furtherReadsOfATable();
};

void TestReplyReader::endRules_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("plan");
    QTest::addColumn<int>("length");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("hangUpMs"); // -1: the line stays
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("endMs");
    QTest::addColumn<bool>("owes");

    const QByteArray dgn(138, 'd');
    const QByteArray table = factorTable(30);
    const int tableEndMs = (table.size() - 1) / 62 * 5;
    const QByteArray longTable = factorTable(62);
    const QByteArray atRoom = factorTableEndingAt(756); // the query's room
    // A further read's room: its 512-byte buffer less the terminator and the room it keeps.
    const QByteArray atFurtherRoom = factorTableEndingAt(511 - closingLineEndRoom);
    const QByteArray crAtFurtherRoom = factorTableEndingAt(511 - closingLineEndRoom - 1);
    const int none = -1;

    // clang-format off
    QTest::newRow("optional line end, whole") << qryIat << int(Reply) << 6
        << Script{{0, "IAT=0\r\n"}} << none << QByteArray("IAT=0\r\n") << true << 0 << false;
    QTest::newRow("CR alone: the quiet gap, the LF owed") << qryIat << int(Reply) << 6
        << Script{{0, "IAT=0\r"}} << none << QByteArray("IAT=0\r") << true << quietGap << true;
    QTest::newRow("LF within the quiet gap") << qryIat << int(Reply) << 6
        << Script{{0, "IAT=0\r"}, {20, "\n"}} << none << QByteArray("IAT=0\r\n") << true << 20
        << false;
    // Whole by its length, its line end may still be held by the adapter.
    QTest::newRow("no line end at all: the longest hold, nothing owed") << qryIat << int(Reply)
        << 6 << Script{{0, "IAT=0 "}} << none << QByteArray("IAT=0 ") << true << holdGap << false;
    // Whole by its length, a value's line end may come with the adapter's next tick: the
    // reply waits for it as long as an adapter holds bytes, and ends at it.
    QTest::newRow("whole, its line end late: waited for") << qryMod << int(Reply) << 7
        << Script{{0, "MOD=ANT"}, {120, "\r\n"}} << none << QByteArray("MOD=ANT\r\n") << true
        << 120 << false;
    QTest::newRow("whole, its LF late: the quiet gap from its CR") << qryMod << int(Reply) << 7
        << Script{{0, "MOD=ANT"}, {120, "\r"}, {400, "\n"}} << none
        << QByteArray("MOD=ANT\r") << true << 120 + quietGap << true;
    QTest::newRow("serial number, its line end late") << qrySn << int(Identity) << 14
        << Script{{0, "S/N=QX77100042"}, {holdGap - 1, "\r\n"}} << none
        << QByteArray("S/N=QX77100042\r\n") << true << holdGap - 1 << false;
    QTest::newRow("whole, its line end later than any hold") << qryMod << int(Reply) << 7
        << Script{{0, "MOD=ANT"}, {holdGap + 1, "\r\n"}} << none << QByteArray("MOD=ANT")
        << true << holdGap << false;
    QTest::newRow("battery: its CR ends it, nothing owed") << qryBat << int(Reply) << 5
        << Script{{0, "BAT= "}, {30, "8.200\r"}} << none << QByteArray("BAT= 8.200\r") << true
        << 30 << false;
    QTest::newRow("generator LF later than the reply wait") << qryTga << int(Reply) << 10
        << Script{{0, "TGA= 75.0\r"}, {1500, "\n"}} << none << QByteArray("TGA= 75.0\r") << true
        << replyWait << true;
    QTest::newRow("identity short of its chunk, CR alone") << qryIdn << int(Identity) << 29
        << Script{{0, "IDN=QX7710\r"}} << none << QByteArray("IDN=QX7710\r") << true << quietGap
        << true;
    // The last packet of a diagnostic held by a 255 ms latency timer is still its own.
    QTest::newRow("no end of its own: the longest hold") << qryDgn << int(Reply) << 110
        << Script{{0, dgn.left(124)}, {255, dgn.mid(124)}} << none << dgn << true
        << 255 + holdGap << false;
    QTest::newRow("table: its closing line, no quiet gap") << "#?FCT 12*" << int(Reply) << 500
        << inPieces(table, 62, 5) << none << table << true << tableEndMs << false;
    QTest::newRow("table: closing line's CR, the LF owed") << "#?FCT 12*" << int(Reply) << 500
        << Script{{0, table.left(table.size() - 1)}} << none << table.left(table.size() - 1)
        << true << quietGap << true;
    // The closing marker is not the end: its line end may be a tick behind.
    QTest::newRow("table: closing line's CR LF late") << "#?FCT 12*" << int(Reply) << 500
        << Script{{0, table.chopped(2)}, {200, "\r\n"}} << none << table << true << 200 << false;
    QTest::newRow("table: closing line's LF late") << "#?FCT 12*" << int(Reply) << 500
        << Script{{0, table.chopped(2)}, {120, "\r"}, {400, "\n"}} << none << table.chopped(1)
        << true << 120 + quietGap << true;
    // A closing line begins with its marker, as the table parser reads it; the marker inside
    // a line closes nothing.
    QTest::newRow("table: the marker inside a line") << "#?FCT 12*" << int(Reply) << 500
        << Script{{0, "FCT 12\r\nNote: FCT END\r\n"}} << none
        << QByteArray("FCT 12\r\nNote: FCT END\r\n") << true << replyWait << false;
    QTest::newRow("table longer than the room: the rest stays") << "#?FCT 12*" << int(Reply)
        << 500 << Script{{0, longTable}} << none << longTable.left(756) << true << 0 << false;
    // The room ends right after the closing words: their line end is read too, late or not.
    QTest::newRow("table: closing words at the room") << "#?FCT 12*" << int(Reply) << 500
        << Script{{0, atRoom}} << none << atRoom << true << 0 << false;
    QTest::newRow("table: closing words at the room, their line end late") << "#?FCT 12*"
        << int(Reply) << 500 << Script{{0, atRoom.chopped(2)}, {200, "\r\n"}} << none << atRoom
        << true << 200 << false;
    QTest::newRow("further read: closing words at its room") << "#?FCT 12*" << int(Further)
        << 512 << Script{{0, atFurtherRoom}} << none << atFurtherRoom << true << 0 << false;
    QTest::newRow("further read: closing words at its room, their CR alone") << "#?FCT 12*"
        << int(Further) << 512 << Script{{0, atFurtherRoom.chopped(1)}} << none
        << atFurtherRoom.chopped(1) << true << quietGap << true;
    // The room kept is for the line end alone: what follows it stays on the line.
    QTest::newRow("further read: its room at the closing CR, what follows stays") << "#?FCT 12*"
        << int(Further) << 512 << Script{{0, crAtFurtherRoom + "XY"}} << none << crAtFurtherRoom
        << true << 0 << false;
    QTest::newRow("acknowledgement in pieces") << "#SIAT 10*" << int(Acknowledge) << 6
        << Script{{0, "\r\n"}, {300, "\r\nOK"}} << none << QByteArray("\r\n\r\nOK") << true
        << 300 << false;
    QTest::newRow("line gone after the prefix") << qryTga << int(Reply) << 10
        << Script{{0, "TGA= "}} << 10 << QByteArray("TGA= ") << false << 10 << false;
    QTest::newRow("line gone after a whole optional reply's CR") << qryIat << int(Reply) << 6
        << Script{{0, "IAT=0\r"}} << 5 << QByteArray("IAT=0\r") << false << 5 << false;
    QTest::newRow("line gone in an acknowledgement") << "#SIAT 10*" << int(Acknowledge) << 6
        << Script{{0, "\r\n\r"}} << 40 << QByteArray("\r\n\r") << false << 40 << false;
    QTest::newRow("line gone before a further read") << "#?FCT 12*" << int(Further) << 512
        << Script{} << 100 << QByteArray() << false << 100 << false;
    // clang-format on
}

void TestReplyReader::endRules()
{
    QFETCH(QString, command);
    QFETCH(int, plan);
    QFETCH(int, length);
    QFETCH(Script, script);
    QFETCH(int, hangUpMs);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(int, endMs);
    QFETCH(bool, owes);

    ScriptedLine line;
    play(line, script);
    if (hangUpMs >= 0)
        line.hangUpAt(hangUpMs);
    ReplyReader reader;
    reader.begin(replyEnd(command));
    const ReadResult got = reader.read(line, planOf(plan, length));
    QCOMPARE(got.bytes, bytes);
    QCOMPARE(got.ok(), ok);
    QCOMPARE(line.nowMs(), qint64(endMs));
    QCOMPARE(reader.tracker().owesLineFeed(), owes);
}

// A first reply, whatever was on the line when the second exchange began thrown away as its
// flush does, then the second reply: only a "\n" the first one owes, arriving first, is
// dropped, however late.
void TestReplyReader::owedLineFeed_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<Script>("firstScript");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("secondPlan");
    QTest::addColumn<int>("secondLength");
    QTest::addColumn<Script>("secondScript"); // from the second exchange's start
    QTest::addColumn<QByteArray>("bytes");

    const QByteArray sn = "S/N=QX77100042\r\n";
    const QByteArray ack = "\r\n\r\nOK";
    const Script crOnly{{0, "IAT=0\r"}};
    for (const int late : {20, 60, 200, 900}) {
        // The first read ends quietGap after the CR; the LF comes `late` after the CR.
        const int at = late - quietGap;
        if (at <= 0)
            continue; // within the quiet gap, the LF is the first reply's own (endRules)
        const QByteArray name = QByteArray::number(late) + " ms late, then ";
        QTest::newRow(name + "the serial number") << qryIat << crOnly << qrySn << int(Identity)
                                                  << 14 << Script{{at, "\n"}, {at, sn}} << sn;
        QTest::newRow(name + "an acknowledgement")
            << qryIat << crOnly << "#SIAT 0*" << int(Acknowledge) << 6
            << Script{{at, "\n"}, {at, ack}} << ack;
        QTest::newRow(name + "a query")
            << qryIat << crOnly << qryIpa << int(Reply) << 7 << Script{{at, "\nIPA=Off\r\n"}}
            << QByteArray("IPA=Off\r\n");
    }
    // clang-format off
    QTest::newRow("LF of a table's closing line, then the next table")
        << "#?FCT 12*" << Script{{0, factorTable(2).chopped(1)}} << "#?FCT 13*" << int(Reply)
        << 500 << Script{{400, "\n"}, {400, factorTable(3)}} << factorTable(3);
    QTest::newRow("no debt: an LF is data") << qryIat << Script{{0, "IAT=0\r\n"}} << qrySn
        << int(Identity) << 14 << Script{{10, "\n" + sn}} << QByteArray("\n" + sn);
    QTest::newRow("another byte first ends the debt") << qryIat << crOnly << qrySn
        << int(Identity) << 14 << Script{{10, "S/N=QX77100042\r"}, {20, "\n"}} << sn;
    // The first read ends owing its LF; the "?" comes after it and is thrown away unread by
    // the second exchange's flush.
    QTest::newRow("bytes thrown away unread end the debt") << qryIat
        << Script{{0, "IAT=0\r"}, {quietGap + 10, "?"}} << qrySn << int(Identity) << 14
        << Script{{10, "\n" + sn}} << QByteArray("\n" + sn);
    // clang-format on
}

void TestReplyReader::owedLineFeed()
{
    QFETCH(QString, first);
    QFETCH(Script, firstScript);
    QFETCH(QString, second);
    QFETCH(int, secondPlan);
    QFETCH(int, secondLength);
    QFETCH(Script, secondScript);
    QFETCH(QByteArray, bytes);

    ScriptedLine line;
    play(line, firstScript);
    ReplyReader reader;
    reader.begin(replyEnd(first));
    QVERIFY(reader.read(line, planOf(Reply, first.startsWith("#?FCT") ? 500 : 6)).ok());
    // The second exchange begins once all of the first script has come.
    line.setNow(firstScript.last().atMs);
    const qint64 start = line.nowMs();
    reader.tracker().discarded(line.flush());
    play(line, secondScript, start);
    reader.begin(replyEnd(second));
    const ReadResult got = reader.read(line, planOf(secondPlan, secondLength));
    QVERIFY(got.ok());
    QCOMPARE(got.bytes, bytes);
    QVERIFY(!reader.tracker().owesLineFeed());
}

// An exchange that brings nothing at all leaves the debt to the next one: the "\n" may be
// later than a whole reply wait.
void TestReplyReader::debtOutlastsASilentExchange()
{
    ScriptedLine line;
    ReplyReader reader;
    QVERIFY(owingLineFeed(line, reader));

    reader.begin(replyEnd(qryIat));
    const ReadResult silent = reader.read(line, planOf(Reply, 6));
    QVERIFY(silent.bytes.isEmpty());
    QVERIFY(reader.tracker().owesLineFeed());

    const qint64 start = line.nowMs();
    line.arrive(start + 300, "\n");
    line.arrive(start + 300, "IAT=0\r\n");
    reader.begin(replyEnd(qryIat));
    QCOMPARE(reader.read(line, planOf(Reply, 6)).bytes, QByteArray("IAT=0\r\n"));
}

// A new connection owes nothing of a reply on the old one: its first "\n" is data.
void TestReplyReader::newConnectionOwesNothing()
{
    ScriptedLine line;
    ReplyReader reader;
    QVERIFY(owingLineFeed(line, reader));
    reader.reset();
    QCOMPARE(serialNumberAfterLineFeed(line, reader), QByteArray("\nS/N=QX77100042\r\n"));
}

// Once the owed "\n" has been dropped, nothing is owed: a "\n" after it is data.
void TestReplyReader::droppedLineFeedOwesNothing()
{
    ScriptedLine line;
    ReplyReader reader;
    QVERIFY(owingLineFeed(line, reader));

    line.arrive(line.nowMs() + 10, "\n");
    const ReadResult further = reader.read(line, planOf(Further, 512));
    QVERIFY(further.bytes.isEmpty());
    QVERIFY(!reader.tracker().owesLineFeed());

    QCOMPARE(serialNumberAfterLineFeed(line, reader), QByteArray("\nS/N=QX77100042\r\n"));
}

// A table longer than the query's room: the further reads take the rest line by line, keep
// a "\r\n" the room cut in two, complete a line an adapter holds back within the hold gap,
// and end at the closing line.
void TestReplyReader::furtherReadsOfATable()
{
    const QByteArray table = factorTable(62);
    const int cut = 756; // the query's room
    ScriptedLine line;
    const int crAt = table.indexOf('\r', cut - 40);
    // Up to a CR at the end of what the query takes; the rest held back for 255 ms.
    line.arrive(0, table.left(crAt + 1));
    line.arrive(255, table.mid(crAt + 1));
    ReplyReader reader;
    reader.begin(replyEnd("#?FCT 12*"));
    const ReadResult head = reader.read(line, planOf(Reply, crAt + 1 - 256));
    QCOMPARE(head.outcome, ReadResult::Full);
    QVERIFY(head.bytes.endsWith('\r'));
    QVERIFY(!reader.tracker().owesLineFeed());

    QByteArray joined = head.bytes;
    for (int reads = 0; !joined.contains(fctEndMarker.toLatin1()); ++reads) {
        QVERIFY(reads < 100);
        const ReadResult rest = reader.read(line, planOf(Further, 512));
        QVERIFY(rest.ok());
        QVERIFY(rest.bytes.size() <= 511);
        // Each further read ends at a line end, whole lines for the log window, unless it
        // fills the buffer, less the room it keeps for the closing line's end.
        QVERIFY2(rest.bytes.endsWith('\n') || rest.bytes.size() == 511 - closingLineEndRoom,
                 rest.bytes.constData());
        joined += rest.bytes;
    }
    QCOMPARE(joined, table);
    QCOMPARE(line.nowMs(), qint64(255));
    QVERIFY(!reader.tracker().owesLineFeed());
}

QX_TEST_MAIN_PARALLEL(TestReplyReader)
#include "test_reply_reader.moc"
