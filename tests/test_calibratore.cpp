// The automatic calibration window against the simulated instrument over the serial link:
// its form, the downloads at construction and on request, the factor file, and what the
// window does with replies that are missing, cut short or shaped unexpectedly.
//
// Most tables here are short enough to come whole in their query's reply; the full tables,
// read on through readResponse, are in serialDownloadsFullTables and test_calibratore_usb.

#include "acldialog.h"
#include "calibratore.h"
#include "factortables.h"
#include "factortablecheck.h"
#include "modalanswerer.h"
#include "scripteddevice.h"
#include "simfixture.h"
#include "sportqx7710.h"
#include "parallelmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

#include <functional>
#include <memory>

using LinesByIndex = QMap<int, QStringList>; // factor index -> data lines
Q_DECLARE_METATYPE(LinesByIndex)

namespace
{

const QString notCalibratedText =
    "The QX7710 in not calibrated.\n Please execute the autocalibration.";
const QList<double> shortTable = {1.0, 2.0, 10.0};

// What a failed download of a calibrated instrument says, with the failure in its middle.
QString downloadFailedText(const QString &failure)
{
    return "The correction factors could not be downloaded: " + failure +
           "\nThe file \"Correction factors.txt\" is left as it was.";
}
const QString incompleteReply = "the reply of the QX7710 was incomplete.";
const QString noReply = "the QX7710 did not answer.";
const QString noAdcTable = "the QX7710 sent no ADC table.";

// A factor file from an earlier, complete download: a failed one must leave it as it is.
const QByteArray previousFile = "*Antenna\r\n*Preselector OFF/Preamplifier OFF/HPF OFF(9 kHz)\r\n"
                                "*Frequency(MHz),Att. 0dB,Att. 10dB,Att. 20dB,Att. 30dB\r\n"
                                "1.000,-1.7,8.3,18.3,28.3\r\n\r\n\r\n";
void writePreviousFile()
{
    QFile file(Calibratore::factorFilePath());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(previousFile), qint64(previousFile.size()));
}

// Nothing but the factor file itself is left of a download: no half-written copy beside it.
QStringList factorFilesInProgramFolder()
{
    return QDir(QFileInfo(Calibratore::factorFilePath()).path())
        .entryList({"Correction factors.txt*"}, QDir::Files | QDir::Hidden);
}

// The file this program writes beside itself; every test program has a folder of its own
// (tests/CMakeLists.txt), so test programs run side by side.
void removeProgramFolderFiles()
{
    QFile::remove(Calibratore::factorFilePath());
    QDir().rmdir(Calibratore::factorFilePath());
}

// The cell the window must show for the simulator's factor n at a table frequency.
QString simulatedCell(const SimInstrument &qx, int table, int column, int n, double mhz)
{
    const float factor = QByteArray::number(qx.factorValue(n, mhz), 'f', 2).toFloat();
    const float adc = QByteArray::number(qx.adcValue(mhz), 'f', 2).toFloat();
    return formatCorrection(factor, adc, table, column, false);
}

QList<RecordedBox> warnings(const ModalAnswerer &answerer)
{
    QList<RecordedBox> found;
    for (const RecordedBox &box : answerer.boxes()) {
        if (box.icon == QMessageBox::Warning)
            found << box;
    }
    return found;
}

// A factor reply as the instrument shapes it.
QString factorReply(int index, const QStringList &dataLines)
{
    return QString("FCT %1\r\nIndex=%1\r\nPoints=%2\r\n").arg(index).arg(dataLines.size()) +
           dataLines.join("\r\n") + (dataLines.isEmpty() ? "" : "\r\n") + "FCT END\r\n";
}

// Posts an action each time the watched widget is shown; the action runs at the next pass
// of whichever event loop is running then.
class ShowWatcher : public QObject
{
public:
    ShowWatcher(QWidget *watched, std::function<void()> action) : m_action(std::move(action))
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Show)
            QMetaObject::invokeMethod(this, m_action, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

class TestCalibratore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void form();
    void tables_data();
    void tables();
    void progressBox();
    void constructionDownloadsEveryTable();
    void secondDownloadHoldsOnlyItsOwnValues();
    void notCalibrated();
    void serialDownloadsFullTables();
    void failedDownload_data();
    void failedDownload();
    void unwritableFactorFile();
    void unexpectedReplies_data();
    void unexpectedReplies();
    void closeQuestion_data();
    void closeQuestion();
    void progressBoxClosedDuringDownload();

private:
    // A simulator with short tables and an open serial transport on it.
    void start(const QList<double> &frequencies = shortTable, bool calibrated = true);
    std::unique_ptr<Calibratore> build(IQx7710Devices *device = nullptr);

    std::unique_ptr<SimFixture> m_sim;
    std::unique_ptr<SPortQx7710> m_port;
    std::unique_ptr<ModalAnswerer> m_answerer;
};

void TestCalibratore::init()
{
    adcMap.clear();
    adcWide = false;
    removeProgramFolderFiles();
}

void TestCalibratore::cleanup()
{
    if (m_answerer)
        m_answerer->closeModeless();
    m_answerer.reset();
    m_port.reset();
    m_sim.reset();
    removeProgramFolderFiles();
}

void TestCalibratore::start(const QList<double> &frequencies, bool calibrated)
{
    m_sim = std::make_unique<SimFixture>();
    QVERIFY(m_sim->isValid());
    m_sim->server().withInstrument([&](SimInstrument &qx) {
        qx.tableFrequenciesMHz = frequencies;
        qx.calibrated = calibrated;
    });
    m_port = std::make_unique<SPortQx7710>();
    m_port->setPortSettings(m_sim->comPortName() + ",115200,8,N,1");
    QVERIFY(m_port->openDevice());
    m_answerer = std::make_unique<ModalAnswerer>();
    m_sim->server().clearLog();
}

std::unique_ptr<Calibratore> TestCalibratore::build(IQx7710Devices *device)
{
    return std::make_unique<Calibratore>(device ? device : m_port.get());
}

void TestCalibratore::form()
{
    start(shortTable, false);
    auto window = build();

    QCOMPARE(window->objectName(), QString("Calibratore"));
    QCOMPARE(window->windowTitle(), QString("QX7710Utility - Insertion loss"));
    QCOMPARE(window->windowModality(), Qt::WindowModal);
    QCOMPARE(window->minimumSize(), QSize(980, 670));
    QCOMPARE(window->font().pointSize(), 10);
    QVERIFY(!window->parentWidget());
    QVERIFY(!window->isVisible()); // the main window shows it
    QVERIFY(window->findChild<QStatusBar *>("statusbar"));

    const auto *tabs = window->findChild<QTabWidget *>("tabMeasure");
    QVERIFY(tabs);
    QCOMPARE(tabs->elideMode(), Qt::ElideLeft);
    QVERIFY(tabs->usesScrollButtons());
    QVERIFY(!tabs->documentMode() && !tabs->tabsClosable() && !tabs->isMovable() &&
            !tabs->tabBarAutoHide());
    QCOMPARE(tabs->count(), 2);
    for (const char *name : {"tabMeasure", "tabAntena", "tabHiZ"})
        QCOMPARE(window->findChild<QTabWidget *>(name)->currentIndex(), 0);

    const QStringList buttons = {"pbCorr", "pbDownload", "pbClose"};
    const QStringList texts = {"Start autocalibration", "Download corection factors", "&Close"};
    for (int i = 0; i < buttons.size(); ++i) {
        const auto *button = window->findChild<QPushButton *>(buttons.at(i));
        QVERIFY(button);
        QCOMPARE(button->text(), texts.at(i));
        QVERIFY(button->isEnabled());
    }

    // The log window belongs to the calibration window and waits hidden for a run.
    QVERIFY(window->log());
    QCOMPARE(window->log()->parentWidget(), static_cast<QWidget *>(window.get()));
    QVERIFY(!window->log()->isVisible());
}

void TestCalibratore::tables_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("outer");
    QTest::addColumn<QString>("inner");
    QTest::addColumn<QString>("group");
    QTest::addColumn<int>("columns");

    const QString ant = "Antenna", hiZ = "High Z receiver";
    const QString offOff = "Preselector OFF - Preamplifier OFF";
    const QString offOn = "Preselector OFF - Preamplifier ON";
    const QString onOff = "Preselector ON - Preamplifier OFF";
    const QString onOn = "Preselector ON - Preamplifier ON";
    const QString hpf9 = "HPF 9kHz", hpf150 = "HPF 150kHz";
    QTest::newRow("0") << 0 << "twAntOffOff009" << ant << offOff << hpf9 << 5;
    QTest::newRow("1") << 1 << "twAntOffOff150" << ant << offOff << hpf150 << 5;
    QTest::newRow("2") << 2 << "twAntOffOn009" << ant << offOn << hpf9 << 5;
    QTest::newRow("3") << 3 << "twAntOffOn150" << ant << offOn << hpf150 << 5;
    QTest::newRow("4") << 4 << "twHiZOffOff" << hiZ << offOff << hpf9 << 3;
    QTest::newRow("5") << 5 << "twHiZOffOn" << hiZ << offOn << hpf9 << 3;
    QTest::newRow("6") << 6 << "twAntOnOff009" << ant << onOff << hpf9 << 5;
    QTest::newRow("7") << 7 << "twAntOnOff150" << ant << onOff << hpf150 << 5;
    QTest::newRow("8") << 8 << "twAntOnOn009" << ant << onOn << hpf9 << 5;
    QTest::newRow("9") << 9 << "twAntOnOn150" << ant << onOn << hpf150 << 5;
    QTest::newRow("10") << 10 << "twHiZOnOff" << hiZ << onOff << hpf9 << 3;
    QTest::newRow("11") << 11 << "twHiZOnOn" << hiZ << onOn << hpf9 << 3;
}

void TestCalibratore::tables()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(QString, outer);
    QFETCH(QString, inner);
    QFETCH(QString, group);
    QFETCH(int, columns);

    // Not calibrated: the headers must be there even though no table came.
    start(shortTable, false);
    auto window = build();
    QCOMPARE(window->tables().size(), factorTableCount);
    QTableWidget *table = window->tables().at(index);
    QCOMPARE(table->objectName(), name);
    QCOMPARE(table->rowCount(), 0);

    // Where it sits: group box, inner page, outer page.
    auto *box = qobject_cast<QGroupBox *>(table->parentWidget());
    QVERIFY(box);
    QCOMPARE(box->title(), group);
    QWidget *innerPage = box->parentWidget();
    auto *innerTabs = qobject_cast<QTabWidget *>(innerPage->parentWidget()->parentWidget());
    QVERIFY(innerTabs);
    QCOMPARE(innerTabs->tabText(innerTabs->indexOf(innerPage)), inner);
    QWidget *outerPage = innerTabs->parentWidget();
    auto *outerTabs = window->findChild<QTabWidget *>("tabMeasure");
    QCOMPARE(outerTabs->tabText(outerTabs->indexOf(outerPage)), outer);
    // HPF 9 kHz on the left, 150 kHz on the right.
    const QList<QGroupBox *> boxes = innerPage->findChildren<QGroupBox *>();
    QCOMPARE(boxes.indexOf(box), group == "HPF 9kHz" ? 0 : 1);

    QStringList labels{"Frequency(MHz)", "0 dB", "10 dB", "20 dB", "30 dB"};
    labels = labels.mid(0, columns);
    QCOMPARE(table->columnCount(), columns);
    for (int column = 0; column < columns; ++column) {
        QCOMPARE(table->horizontalHeaderItem(column)->text(), labels.at(column));
        QCOMPARE(table->columnWidth(column),
                 column == 0 ? table->horizontalHeader()->defaultSectionSize() : 80);
    }
}

void TestCalibratore::progressBox()
{
    start(shortTable, false);
    auto window = build();
    QMessageBox *box = window->progress();
    QVERIFY(box);
    QVERIFY(!box->parentWidget());
    QCOMPARE(box->icon(), QMessageBox::NoIcon);
    QCOMPARE(box->windowTitle(), QString("QX7710Utility"));
    QCOMPARE(box->text(), QString("Performing auto calibration."));
    QVERIFY(box->buttons().isEmpty());
    QVERIFY(box->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(!box->isVisible());

    // The bar takes a row of its own below the rest, across every column.
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    QVERIFY(grid);
    auto *bar = box->findChild<QProgressBar *>();
    QVERIFY(bar);
    const int at = grid->indexOf(bar);
    QVERIFY(at >= 0);
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
    QCOMPARE(row, grid->rowCount() - 1);
    QCOMPARE(column, 0);
    QCOMPARE(columnSpan, grid->columnCount());
    QCOMPARE(grid->itemAt(at)->alignment(), Qt::AlignCenter);
    // The button row above it stays hidden.
    QWidget *buttonRow = grid->itemAtPosition(row - 1, 0)->widget();
    QVERIFY(buttonRow);
    QVERIFY(buttonRow->isHidden());
}

void TestCalibratore::constructionDownloadsEveryTable()
{
    start();
    auto window = build();

    QCOMPARE(m_sim->server().commands(), QStringList({"#?ADC*", "#?CAL*"}) + factorQueries());
    QCOMPARE(warnings(*m_answerer).size(), 0);
    QCOMPARE(adcMap.size(), shortTable.size());

    const SimInstrument qx = m_sim->server().instrument();
    for (int t = 0; t < factorTableCount; ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        const QTableWidget *table = window->tables().at(t);
        QCOMPARE(table->rowCount(), shortTable.size());
        for (int row = 0; row < shortTable.size(); ++row) {
            const double mhz = shortTable.at(row);
            QCOMPARE(cellText(table, row, 0), QString::number(mhz, 'f', 3));
            // 20 pixels, or the least the header's style allows.
            QCOMPARE(table->rowHeight(row),
                     qMax(20, table->verticalHeader()->minimumSectionSize()));
            QCOMPARE(table->item(row, 0)->textAlignment(), int(Qt::AlignCenter));
            for (int n = layout.firstIndex; n < layout.endIndex; ++n) {
                const int k = n - layout.firstIndex;
                QCOMPARE(cellText(table, row, k + 1), simulatedCell(qx, t, k, n, mhz));
            }
        }
    }

    const QByteArray file = fileBytes(Calibratore::factorFilePath());
    QCOMPARE(file, expectedFile(*window, factorTableCount));
    // The first section in full, as an operator's tools read it.
    const QByteArray firstSection =
        "*Antenna\r\n*Preselector OFF/Preamplifier OFF/HPF OFF(9 kHz)\r\n"
        "*Frequency(MHz),Att. 0dB,Att. 10dB,Att. 20dB,Att. 30dB\r\n" +
        shownRows(window->tables().at(0)).join("\r\n").toLatin1() + "\r\n\r\n\r\n";
    QVERIFY(file.startsWith(firstSection));
    QVERIFY(!window->progress()->isVisible());
    const QProgressBar *bar = window->progress()->findChild<QProgressBar *>();
    QCOMPARE(bar->maximum(), 40);
    QCOMPARE(bar->value(), 40);

    // The window's own cell and ADC operations read the program-wide table and flag.
    const bool wideBefore = adcWide;
    for (const bool wide : {false, true}) {
        adcWide = wide;
        QCOMPARE(window->formatCorrection(1.25f, 2.5f, 3, 2),
                 formatCorrection(1.25f, 2.5f, 3, 2, wide));
    }
    adcWide = wideBefore;
    for (const double mhz : shortTable)
        QCOMPARE(window->adcValueAt(float(mhz)), ::adcValueAt(adcMap, float(mhz)));
}

void TestCalibratore::secondDownloadHoldsOnlyItsOwnValues()
{
    start();
    auto window = build();
    QVERIFY(fileBytes(Calibratore::factorFilePath()).contains("\r\n10.000,"));

    m_sim->server().withInstrument([](SimInstrument &qx) { qx.tableFrequenciesMHz = {5.0}; });
    m_sim->server().clearLog();
    window->findChild<QPushButton *>("pbDownload")->click();

    // The ADC table is not read again.
    QCOMPARE(m_sim->server().commands(), QStringList("#?CAL*") + factorQueries());
    for (const QTableWidget *table : window->tables()) {
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(cellText(table, 0, 0), QString("5.000"));
    }
    const QByteArray file = fileBytes(Calibratore::factorFilePath());
    QCOMPARE(file, expectedFile(*window, factorTableCount));
    QVERIFY(!file.contains("10.000"));
    QCOMPARE(file.count("\r\n5.000,"), factorTableCount);
}

void TestCalibratore::notCalibrated()
{
    start(shortTable, false);
    auto window = build();

    QCOMPARE(m_sim->server().commands(), QStringList({"#?ADC*", "#?CAL*"}));
    QCOMPARE(m_answerer->count(), 1); // no progress box either
    const RecordedBox box = m_answerer->last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, notCalibratedText);
    QCOMPARE(box.buttons, QStringList("OK"));
    QVERIFY(!QFile::exists(Calibratore::factorFilePath()));

    // The button asks again, with the same outcome.
    window->findChild<QPushButton *>("pbDownload")->click();
    QCOMPARE(m_answerer->count(), 2);
    QCOMPARE(m_answerer->last().text, notCalibratedText);
    QVERIFY(!QFile::exists(Calibratore::factorFilePath()));
    for (const QTableWidget *table : window->tables())
        QCOMPARE(table->rowCount(), 0);
}

void TestCalibratore::serialDownloadsFullTables()
{
    // The simulator's full tables are longer than one query's reply: the rest comes through
    // readResponse, as over USB.
    start(SimInstrument().tableFrequenciesMHz);
    writePreviousFile();
    adcMap = {{0.25f, 1.5f}};
    adcWide = true;
    auto window = build();

    const SimInstrument qx = m_sim->server().instrument();
    QCOMPARE(adcMap.size(), qx.tableFrequenciesMHz.size() + 1); // the earlier entry stays
    QCOMPARE(adcMap.value(30.0f), 2.7f);
    QVERIFY(!adcWide);
    QCOMPARE(m_sim->server().commands(), QStringList({"#?ADC*", "#?CAL*"}) + factorQueries());
    QCOMPARE(warnings(*m_answerer).size(), 0);
    for (const QTableWidget *table : window->tables())
        QCOMPARE(table->rowCount(), qx.tableFrequenciesMHz.size());
    QCOMPARE(fileBytes(Calibratore::factorFilePath()), expectedFile(*window, factorTableCount));
}

void TestCalibratore::failedDownload_data()
{
    QTest::addColumn<bool>("previous"); // a file from an earlier download is there
    QTest::addColumn<QString>("faulty");
    QTest::addColumn<int>("fault"); // SimFault::Kind
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("brokenTable");  // the table the download ends at
    QTest::addColumn<int>("shownColumns"); // the value columns that table shows

    // The second query of table 4 brings noise without an end, or nothing.
    QTest::newRow("noise, over an earlier file")
        << true << "#?FCT 17*" << int(SimFault::Garbage) << incompleteReply << 4 << 1;
    QTest::newRow("noise, no earlier file")
        << false << "#?FCT 17*" << int(SimFault::Garbage) << incompleteReply << 4 << 1;
    QTest::newRow("no answer, over an earlier file")
        << true << "#?FCT 17*" << int(SimFault::Silent) << noReply << 4 << 1;
    // Without an ADC table no value of the first table can be right.
    QTest::newRow("no ADC table, over an earlier file")
        << true << "#?ADC*" << int(SimFault::Silent) << noAdcTable << 0 << 4;
    QTest::newRow("no ADC table, no earlier file")
        << false << "#?ADC*" << int(SimFault::Silent) << noAdcTable << 0 << 4;
}

void TestCalibratore::failedDownload()
{
    QFETCH(bool, previous);
    QFETCH(QString, faulty);
    QFETCH(int, fault);
    QFETCH(QString, failure);
    QFETCH(int, brokenTable);
    QFETCH(int, shownColumns);

    start();
    if (previous)
        writePreviousFile();
    if (fault == SimFault::Silent)
        m_sim->server().setFault(faulty, {SimFault::Silent, 0, 0, -1});
    else
        m_sim->server().setFault(faulty, {SimFault::Garbage, 0, 500, 1});
    auto window = build();

    QStringList queries = m_sim->server().commands();
    queries.removeDuplicates(); // the transport asks again when nothing comes
    QStringList expected = QStringList({"#?ADC*", "#?CAL*"}) + factorQueries(0, brokenTable + 1);
    // A factor query that fails is the last one; a table without usable rows is asked whole.
    if (faulty.startsWith("#?FCT"))
        expected = expected.mid(0, expected.indexOf(faulty) + 1);
    QCOMPARE(queries, expected);
    QCOMPARE(warnings(*m_answerer).size(), 1);
    QCOMPARE(warnings(*m_answerer).first().text, downloadFailedText(failure));
    QVERIFY(!window->progress()->isVisible());

    // Nothing of the broken download reaches the file: what was there stays. The broken
    // table keeps what it had shown.
    if (previous)
        QCOMPARE(fileBytes(Calibratore::factorFilePath()), previousFile);
    QCOMPARE(factorFilesInProgramFolder(),
             previous ? QStringList("Correction factors.txt") : QStringList());
    const QTableWidget *broken = window->tables().at(brokenTable);
    QCOMPARE(broken->rowCount(), shortTable.size());
    for (int column = 1; column < broken->columnCount(); ++column)
        QCOMPARE(cellText(broken, 0, column).isEmpty(), column > shownColumns);
    for (int t = brokenTable + 1; t < factorTableCount; ++t)
        QCOMPARE(window->tables().at(t)->rowCount(), 0);
}

void TestCalibratore::unwritableFactorFile()
{
    // A folder where the file should be: nothing can be put in its place.
    start();
    QVERIFY(QDir().mkpath(Calibratore::factorFilePath()));
    auto window = build();

    QCOMPARE(m_sim->server().commands(), QStringList({"#?ADC*", "#?CAL*"}) + factorQueries());
    QCOMPARE(warnings(*m_answerer).size(), 1);
    const QString text = warnings(*m_answerer).first().text;
    QVERIFY2(text.startsWith("The correction factors could not be downloaded: the file could "
                             "not be created ("),
             qPrintable(text));
    QVERIFY(text.endsWith(").\nThe file \"Correction factors.txt\" is left as it was."));
    QVERIFY(QFileInfo(Calibratore::factorFilePath()).isDir());
    QVERIFY(QDir(Calibratore::factorFilePath()).isEmpty());
    QCOMPARE(factorFilesInProgramFolder(), QStringList());
    // The tables came whole all the same.
    for (const QTableWidget *table : window->tables())
        QCOMPARE(table->rowCount(), shortTable.size());
    QVERIFY(!window->progress()->isVisible());
}

void TestCalibratore::unexpectedReplies_data()
{
    QTest::addColumn<LinesByIndex>("scripted"); // factor index -> its data lines
    QTest::addColumn<int>("table");
    QTest::addColumn<QStringList>("rowFreqs"); // the frequency of each row of that table

    const QString a = "Freq=1.000: -0.40 dB";
    const QString b = "Freq=2.000: -0.50 dB";
    // One column repeating the last line of the column before: a value of its own.
    QTest::newRow("column equal to the column before")
        << LinesByIndex{{0, {a}}, {1, {a}}, {2, {a}}, {3, {a}}} << 0 << QStringList{"1.000"};
    // A table starting with the line the previous table ended with keeps its row.
    QTest::newRow("table starting with the previous table's last line")
        << LinesByIndex{{3, {a}}, {4, {a}}} << 1 << QStringList{"1.000"};
    // A later column with more lines than the first: the extra line has no row.
    QTest::newRow("later column with more lines")
        << LinesByIndex{{8, {a}}, {9, {a, b}}} << 2 << QStringList{"1.000"};
    QTest::newRow("later column with fewer lines")
        << LinesByIndex{{16, {a, b}}, {17, {b}}} << 4 << QStringList{"1.000", "2.000"};
    QTest::newRow("lines without a value part")
        << LinesByIndex{{24, {"Freq=1.000 -0.40 dB", a}}} << 5 << QStringList{"1.000"};
}

void TestCalibratore::unexpectedReplies()
{
    QFETCH(LinesByIndex, scripted);
    QFETCH(int, table);
    QFETCH(QStringList, rowFreqs);

    start({1.0, 2.0});
    ScriptedDevice device(m_port.get());
    for (auto it = scripted.cbegin(); it != scripted.cend(); ++it)
        device.script(QString("#?FCT %1*").arg(it.key()),
                      ScriptedDevice::replies(factorReply(it.key(), it.value())));
    auto window = build(&device);
    QCOMPARE(warnings(*m_answerer).size(), 0);

    // The k-th line of every column goes into the k-th row; a row the first column did not
    // make takes nothing.
    const FactorTableLayout &layout = factorTableLayout(table);
    SimInstrument qx;
    QList<QList<TableLine>> columns;
    for (int n = layout.firstIndex; n < layout.endIndex; ++n) {
        QStringList lines = scripted.value(n);
        if (!scripted.contains(n)) {
            for (const double mhz : {1.0, 2.0})
                lines << QString("Freq=%1: %2 dB")
                             .arg(mhz, 0, 'f', 3)
                             .arg(qx.factorValue(n, mhz), 0, 'f', 2);
        }
        columns << factorDataLines(QStringList{"", ""} + lines);
    }
    const QTableWidget *widget = window->tables().at(table);
    QCOMPARE(widget->rowCount(), rowFreqs.size());
    QStringList expectedRows;
    for (int row = 0; row < rowFreqs.size(); ++row) {
        QString rowText = rowFreqs.at(row);
        QCOMPARE(cellText(widget, row, 0), rowText);
        for (int k = 0; k < columns.size(); ++k) {
            QString cell;
            if (row < columns.at(k).size()) {
                const TableLine &line = columns.at(k).at(row);
                cell = formatCorrection(line.value, ::adcValueAt(adcMap, line.freq), table, k,
                                        adcWide);
                rowText += "," + cell;
            }
            QCOMPARE(cellText(widget, row, k + 1), cell);
        }
        expectedRows << rowText;
    }
    QCOMPARE(window->fileRows().at(table), expectedRows);
    QCOMPARE(fileBytes(Calibratore::factorFilePath()), expectedFile(*window, factorTableCount));
}

void TestCalibratore::closeQuestion_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the window") << int(QMessageBox::No);
    QTest::newRow("Yes closes it") << int(QMessageBox::Yes);
}

void TestCalibratore::closeQuestion()
{
    QFETCH(int, answer);
    const bool closing = answer == QMessageBox::Yes;

    start(shortTable, false);
    auto window = build();
    window->show();
    QSignalSpy closed(window.get(), SIGNAL(autoCalClose()));
    m_answerer->clear();
    m_answerer->answerNext(QMessageBox::StandardButton(answer));
    window->findChild<QPushButton *>("pbClose")->click();

    QCOMPARE(m_answerer->count(), 1);
    const RecordedBox box = m_answerer->last();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("QX7710Utility"));
    QCOMPARE(box.text, QString("You are closing the calibration function,\nare you sure?"));
    QCOMPARE(box.buttons, QStringList({"&Yes", "&No"}));
    QCOMPARE(window->isVisible(), !closing);
    QCOMPARE(closed.count(), closing ? 1 : 0);
    QCOMPARE(window->calibrationAborted(), closing);
    // Closing hides the window; it stays usable for a run that is still going on.
    QVERIFY(window->tables().at(0));
}

void TestCalibratore::progressBoxClosedDuringDownload()
{
    start(shortTable, false);
    auto window = build();
    m_sim->server().withInstrument([](SimInstrument &qx) { qx.calibrated = true; });
    m_sim->server().clearLog();
    auto *corr = window->findChild<QPushButton *>("pbCorr");
    corr->setEnabled(false);

    // The operator closes the box as soon as it shows. The close is posted when the box
    // shows, so the download's own event processing delivers it, as it would a click; a timer
    // might never get its turn while the window keeps the event queue busy.
    bool closedWhileShown = false;
    bool abortedAtOnce = false;
    bool enabledAtOnce = false;
    int queriesBefore = 0;
    ShowWatcher closer(window->progress(), [&] {
        if (window->progress()->isVisible() && !closedWhileShown) {
            closedWhileShown = true;
            queriesBefore = m_sim->server().commands().size();
            window->progress()->reject();
            abortedAtOnce = window->calibrationAborted();
            enabledAtOnce = corr->isEnabled();
        }
    });
    window->findChild<QPushButton *>("pbDownload")->click();

    QVERIFY(closedWhileShown);
    QVERIFY(abortedAtOnce);
    QVERIFY(enabledAtOnce);
    // The download went on to its end.
    QVERIFY(queriesBefore < 1 + factorQueryCount);
    QCOMPARE(m_sim->server().commands(), QStringList("#?CAL*") + factorQueries());
    QCOMPARE(fileBytes(Calibratore::factorFilePath()), expectedFile(*window, factorTableCount));
    QVERIFY(!window->progress()->isVisible());
}

QX_TEST_MAIN_PARALLEL(TestCalibratore)
#include "test_calibratore.moc"
