#include "calibratore.h"

#include "ui_calibratore.h"

#include "acldialog.h"
#include "buttonstyle.h"
#include "calibration.h"
#include "capmodel.h"
#include "commands.h"
#include "factortables.h"
#include "iqx7710devices.h"
#include "linkconversation.h"
#include "operatorguard.h"
#include "sharedstate.h"
#include "textfit.h"
#include "uilog.h"
#include "wirelog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QGridLayout>
#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QtDebug>

namespace
{

// Boxes of this window carry the program's name untranslated, except the close question.
const char *const boxTitle = "QX7710Utility";

const char *const notCalibratedText =
    "The QX7710 in not calibrated.\n Please execute the autocalibration.";

constexpr int calReplyLength = 8;
constexpr int longReplyLength = 500;
constexpr int tableRetryDelayMs = 300;
constexpr int logRetryDelayMs = 500;

constexpr int rowHeight = 20;
constexpr int valueColumnWidth = 80;
constexpr int rodCheckSteps = 15;
constexpr unsigned long frontEndPauseMs = 100;

void processEvents()
{
    LinkConversation::processEvents();
}

} // namespace

RodCheckCalibration rodCheckCalibration(bool typiCalValid, bool userCalValid, bool useUserCal)
{
    if (!typiCalValid && !userCalValid)
        return RodCheckCalibration::NoFiles;
    if (!userCalValid)
        return useUserCal ? RodCheckCalibration::NoUserFile : RodCheckCalibration::Typical;
    if (!typiCalValid)
        return useUserCal ? RodCheckCalibration::User : RodCheckCalibration::NoTypicalFile;
    return useUserCal ? RodCheckCalibration::User : RodCheckCalibration::Typical;
}

Calibratore::Calibratore(IQx7710Devices *device, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::Calibratore), device(LinkConversation::guard(device)),
      factorFileRows(factorTableCount)
{
    ui->setupUi(this);

    cellPrototype = new QTableWidgetItem;
    cellPrototype->setTextAlignment(Qt::AlignCenter);

    // A message box with its button row swapped for a progress bar.
    progressBox = new QMessageBox(QMessageBox::NoIcon, boxTitle, tr("Performing auto calibration."),
                                  QMessageBox::NoButton, nullptr,
                                  Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    progressBar = new QProgressBar;
    if (auto *grid = qobject_cast<QGridLayout *>(progressBox->layout())) {
        if (QLayoutItem *buttonRow = grid->itemAtPosition(grid->rowCount() - 1, 0)) {
            if (QWidget *buttons = buttonRow->widget())
                buttons->hide();
        }
        grid->addWidget(progressBar, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignCenter);
    }
    connect(progressBox, SIGNAL(rejected()), this, SLOT(on_progBarClosed()));
    processEvents();

    logWindow = new ACLDialog(this);

    adjustSize();
    centreOnScreen(this);

    setupTables();
    fitTexts(this);
    // Part of the main window's run that opens the window.
    LinkConversation talk(this->device, LinkConversation::Join);
    if (!talk.owns())
        return;
    downloadAdcTable();
    downloadCorrectionFactors(true);
}

Calibratore::~Calibratore()
{
    delete progressBox; // holds progressBar
    delete cellPrototype;
    delete ui;
}

QString Calibratore::factorFilePath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Correction factors.txt");
}

QString Calibratore::calibrationLogPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Calibration factors.txt");
}

void Calibratore::setupTables()
{
    factorTables = {ui->twAntOffOff009, ui->twAntOffOff150, ui->twAntOffOn009, ui->twAntOffOn150,
                    ui->twHiZOffOff,    ui->twHiZOffOn,     ui->twAntOnOff009, ui->twAntOnOff150,
                    ui->twAntOnOn009,   ui->twAntOnOn150,   ui->twHiZOnOff,    ui->twHiZOnOn};

    const QStringList antennaHeaderLabels = {tr("Frequency(MHz)"), tr("0 dB"), tr("10 dB"),
                                             tr("20 dB"), tr("30 dB")};
    const QStringList hiZHeaderLabels = {tr("Frequency(MHz)"), tr("0 dB"), tr("10 dB")};

    for (int t = 0; t < factorTables.size(); ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        const QStringList &labels =
            layout.endIndex - layout.firstIndex == 4 ? antennaHeaderLabels : hiZHeaderLabels;
        QTableWidget *table = factorTables.at(t);
        table->setColumnCount(labels.size());
        table->setHorizontalHeaderLabels(labels);
        for (int column = 1; column < labels.size(); ++column)
            table->setColumnWidth(column, valueColumnWidth);
    }
}

void Calibratore::clearTables()
{
    for (QTableWidget *table : qAsConst(factorTables))
        table->setRowCount(0);
}

int Calibratore::askYesNo(QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, tr("QX7710Utility"), text, QMessageBox::Yes | QMessageBox::No, nullptr,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.button(QMessageBox::Yes)->setText(tr("&Yes"));
    LinkConversation::Yield yield;
    return box.exec();
}

void Calibratore::closeEvent(QCloseEvent *event)
{
    if (closed) {
        event->accept();
        return;
    }
    if (askYesNo(QMessageBox::Warning,
                 tr("You are closing the calibration function,\nare you sure?")) !=
        QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // A run under way stops at its next step; the main window's stop and mode commands
    // are a conversation of their own and wait for the end of the one holding the link.
    abortCalibration = true;
    closed = true;
    LinkConversation talk(device);
    if (talk.owns())
        emit autoCalClose();
    else
        LinkConversation::whenFree(this, [this] {
            LinkConversation closing;
            emit autoCalClose();
        });
    event->accept();
}

void Calibratore::on_pbClose_clicked()
{
    close();
}

void Calibratore::on_pbDownload_clicked()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellOperatorLinkBusy();
    if (!instrumentOnForOperator())
        return;
    clearTables();
    downloadCorrectionFactors(true);
}

void Calibratore::on_progBarClosed()
{
    abortCalibration = true;
    // A calibration run keeps its button until it has ended.
    if (!runUnderWay)
        ui->pbCorr->setEnabled(true);
    processEvents();
}

// --- downloads ---------------------------------------------------------------------------------

bool Calibratore::isCalibrated()
{
    QString reply;
    return device->query(qryCal, reply, calReplyLength) && reply.contains(replyOk);
}

void Calibratore::downloadAdcTable()
{
    adcWide = false;
    QString reply;
    // The query's own result does not matter: what counts is whether the whole table came.
    device->query(QStringLiteral("#?ADC*"), reply, longReplyLength);
    if (!completeLongReply(device, reply, adcEndMarker, tableRetryDelayMs))
        return;
    storeAdcLines(tableReplyLines(reply, adcEndMarker), adcMap, adcWide);
}

void Calibratore::putCell(QTableWidget *table, int row, int column, const QString &text)
{
    // A row that is not there (a table cleared by a download started meanwhile) takes no
    // cell: the table would drop the item without owning it.
    if (row >= table->rowCount() || column >= table->columnCount())
        return;
    QTableWidgetItem *cell = cellPrototype->clone();
    cell->setText(text);
    table->setItem(row, column, cell);
}

void Calibratore::advanceProgress()
{
    progressBar->setValue(progressBar->value() + 1);
}

bool Calibratore::downloadFactorTable(int table, int first, int end, bool addRows)
{
    QTableWidget *widget = factorTables.at(table);
    QList<FactorRow> rows;
    for (int index = first; index < end; ++index) {
        const int column = index - first;
        QString reply;
        if (!device->query(QStringLiteral("#?FCT %1*").arg(index), reply, longReplyLength)) {
            downloadFailure = tr("the QX7710 did not answer.");
            return false;
        }
        if (!completeLongReply(device, reply, fctEndMarker, tableRetryDelayMs)) {
            downloadFailure = tr("the reply of the QX7710 was incomplete.");
            return false;
        }

        const QList<TableLine> lines = factorDataLines(tableReplyLines(reply, fctEndMarker));
        const QStringList cells =
            addFactorColumn(rows, column, lines, adcMap, [&](float factor, float mhz) {
                return formatCorrection(factor, adcValueAt(mhz), table, column);
            });
        for (int row = 0; row < cells.size(); ++row) {
            if (column == 0) {
                if (addRows)
                    widget->insertRow(widget->rowCount());
                processEvents();
                if (widget->rowCount() > 0)
                    widget->setRowHeight(widget->rowCount() - 1, rowHeight);
                processEvents();
                putCell(widget, row, 0, lines.at(row).freqText);
            }
            processEvents();
            putCell(widget, row, column + 1, cells.at(row));
        }
        advanceProgress();
    }
    factorFileRows[table] = factorRowTexts(rows);
    // Rows that came whole but without an ADC value to correct them with look like values
    // and are none: a table of such rows must not replace a good file.
    if (!factorTableUsable(rows, end - first)) {
        downloadFailure = adcMap.isEmpty() ? tr("the QX7710 sent no ADC table.")
                                           : tr("a table of the QX7710 held no usable values.");
        return false;
    }
    return true;
}

float Calibratore::adcValueAt(float mhz)
{
    return ::adcValueAt(adcMap, mhz);
}

QString Calibratore::formatCorrection(float factor, float adc, int table, int column)
{
    return ::formatCorrection(factor, adc, table, column, adcWide);
}

void Calibratore::writeTableSection(int table, QIODevice *file)
{
    writeFactorFileSection(file, table, factorFileRows.value(table));
}

void Calibratore::warnNotCalibrated()
{
    LinkConversation::Yield yield;
    QMessageBox::warning(this, boxTitle, notCalibratedText, QMessageBox::Ok, QMessageBox::NoButton);
}

void Calibratore::warnDownloadFailed()
{
    // The instrument said it is calibrated: the box names what went wrong instead.
    LinkConversation::Yield yield;
    QMessageBox::warning(this, boxTitle,
                         tr("The correction factors could not be downloaded: %1\nThe "
                            "file \"Correction factors.txt\" is left as it was.")
                             .arg(downloadFailure),
                         QMessageBox::Ok, QMessageBox::NoButton);
}

void Calibratore::downloadCorrectionFactors(bool addRows)
{
    if (!isCalibrated()) {
        warnNotCalibrated();
        return;
    }
    progressBox->setText(QStringLiteral("Downloading correction factors..."));
    progressBox->show();
    progressBar->setValue(0);
    progressBar->setMaximum(factorQueryCount);
    processEvents();

    factorFileRows = QVector<QStringList>(factorTableCount);
    for (int t = 0; t < factorTableCount; ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        if (!downloadFactorTable(t, layout.firstIndex, layout.endIndex, addRows)) {
            warnDownloadFailed();
            progressBox->close();
            return;
        }
    }
    // Written only once every table has come, and put in place whole: a download that
    // breaks off (over the serial link the tables never come whole) must not leave a file
    // that looks finished, nor wipe the one from a complete download.
    QString error;
    const FactorFileResult saved = saveFactorFile(
        factorFilePath(), [this](int table, QIODevice *file) { writeTableSection(table, file); },
        &error);
    switch (saved) {
    case FactorFileResult::Written:
        break;
    case FactorFileResult::NotCreated:
        downloadFailure = tr("the file could not be created (%1).").arg(error);
        warnDownloadFailed();
        break;
    case FactorFileResult::NotWritten:
        downloadFailure = tr("the file could not be written (%1).").arg(error);
        warnDownloadFailed();
        break;
    }
    progressBox->close();
}

// --- calibration run ---------------------------------------------------------------------------

int Calibratore::checkRodAntenna()
{
    LinkConversation talk(device, LinkConversation::Join);
    if (!talk.owns())
        return 2;
    setCursor(Qt::WaitCursor);
    processEvents();
    progressBar->setValue(0);
    progressBar->setMaximum(rodCheckSteps);
    processEvents();

    // A record the meter could not read right would make the check's answer meaningless.
    typiCalValid = loadUsableCalibration(0);
    userCalValid = loadUsableCalibration(1);

    const CalValues *record = nullptr;
    QString warning;
    switch (rodCheckCalibration(typiCalValid, userCalValid, useUserCal)) {
    case RodCheckCalibration::Typical:
        record = &typiCal;
        break;
    case RodCheckCalibration::User:
        record = &userCal;
        break;
    case RodCheckCalibration::NoFiles:
        warning = tr("No CapMeter calibration files found,\nplease perform the CapMeter user "
                     "calibration or\ncontact your dealer for typical calibration file.");
        break;
    case RodCheckCalibration::NoUserFile:
        warning = tr("No CapMeter user calibration files found,\nplease perform the CapMeter "
                     "user calibration or\nor use typical calibration file(chosen on the window "
                     "CapMeter).");
        break;
    case RodCheckCalibration::NoTypicalFile:
        warning = tr("No CapMeter typical calibration files found,\nplease perform the CapMeter "
                     "user calibration or\ncontact your dealer for typical calibration file.");
        break;
    }
    if (!record) {
        {
            LinkConversation::Yield yield;
            QMessageBox::warning(this, boxTitle, warning, QMessageBox::Ok);
        }
        // Nothing is running any more: the window must not go on looking busy.
        setCursor(Qt::ArrowCursor);
        return 2;
    }

    advanceProgress();
    processEvents();
    // A known front end for the measurement; the measurement itself shows what went wrong.
    for (const QString &command : {cmdSiroOff, cmdSipaOff, cmdSihpOff}) {
        device->sendCommand(command);
        advanceProgress();
        processEvents();
        QThread::msleep(frontEndPauseMs);
    }
    const int state = measureAntennaCapacitance(*record, device, progressBar);
    advanceProgress();
    processEvents();
    setCursor(Qt::ArrowCursor);
    return state == NoAntenna ? 0 : 1;
}

void Calibratore::on_pbCorr_clicked()
{
    LinkConversation talk(device);
    if (!talk.owns())
        return tellOperatorLinkBusy();
    if (!instrumentOnForOperator())
        return;
    // Out of use for the run: a second run would send a second "#SACL*" and write the same
    // log file while the first is still reading it.
    runUnderWay = true;
    ui->pbCorr->setEnabled(false);
    calibrate();
    runUnderWay = false;
    ui->pbCorr->setEnabled(true);
}

void Calibratore::calibrate()
{
    // A close or an abort left over from before this run is not meant for it; one that comes
    // from here on is, even before the instrument's own calibration has begun.
    abortCalibration = false;
    {
        LinkConversation::Yield yield;
        QMessageBox::information(this, boxTitle,
                                 "The Rod must be removed during the auto calibration.\nPlease "
                                 "check if it is connected now and in case remove it",
                                 QMessageBox::Ok, QMessageBox::NoButton);
    }
    emit setBatteryCheckEnabled(false);

    const int rod = checkRodAntenna();
    if (rod == 2) {
        emit setBatteryCheckEnabled(true);
        return;
    }
    QMessageBox::StandardButton rodAnswer = QMessageBox::Yes;
    if (rod == 1) {
        LinkConversation::Yield yield;
        rodAnswer = QMessageBox::question(
            this, boxTitle,
            "The Rod is connected.\nPlease, remove the rod antena and retry.\nWould you like "
            "to continue anyway with the calibration?",
            QMessageBox::Yes | QMessageBox::No);
    }
    if (rodAnswer != QMessageBox::Yes) {
        emit setBatteryCheckEnabled(true);
        return;
    }

    processEvents();
    // Closed while the rod was being checked: the instrument's calibration is not started
    // for a window the operator has closed.
    if (abortCalibration) {
        emit setBatteryCheckEnabled(true);
        return;
    }
    logWindow->show();
    readCalibrationLog();
    // The factors are for the window; once the operator has closed it, the run just ends.
    if (!closed) {
        clearTables();
        downloadCorrectionFactors(true);
    }
    emit setBatteryCheckEnabled(true);
}

void Calibratore::readCalibrationLog()
{
    QFile logFile(calibrationLogPath());
    logFile.open(QIODevice::WriteOnly | QIODevice::Truncate);
    device->sendCommand(QStringLiteral("#SACL*"));
    logWindow->setLogText(tr("Start autocalibration"));

    const QByteArray endText = calibrationEndMarker.toLatin1();
    // The end of the text seen so far, so that the closing words are found also when the
    // instrument's text is cut between two chunks right inside them.
    QByteArray carried;
    char buffer[longReplyBufferSize];
    for (;;) {
        if (!device->readResponse(buffer, logRetryDelayMs, int(sizeof buffer)))
            break;
        buffer[sizeof buffer - 1] = '\0';
        const QByteArray chunk(buffer); // up to its zero byte
        // The bytes themselves, not a decoded and re-encoded copy: the log holds the
        // instrument's text exactly as it came.
        logFile.write(chunk);
        // On disk at once: the program may end in the middle of the run without closing it.
        logFile.flush();
        logWindow->appendLogText(QString::fromLocal8Bit(chunk));
        processEvents();
        qCDebug(lcWire, "read -> %s", chunk.constData());

        const QByteArray seen = carried + chunk;
        if (seen.contains(endText) || abortCalibration)
            break;
        carried = seen.right(endText.size() - 1);
    }
    logWindow->close();
    logFile.close();
    qCDebug(lcUi, "------EXIT FORM LOOP-------");
}
