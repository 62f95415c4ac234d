#pragma once
// The automatic calibration window: the instrument's twelve correction-factor tables (one
// per input, preselector, preamplifier and high-pass filter combination, one column per
// attenuator step), their download into "Correction factors.txt", and the instrument's own
// calibration with its log.
//
// The main window builds a new window at each opening; the constructor already downloads
// the ADC table and all twelve tables, so the window is filled when it is first shown.
// Closing only hides the window: a download or a calibration still running on it (events
// are processed inside them, so the close question can come up meanwhile) finishes on the
// hidden window, whose tables and progress box stay valid.

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QVector>

class ACLDialog;

class IQx7710Devices;
class QCloseEvent;
class QIODevice;
class QProgressBar;
class QTableWidget;
class QTableWidgetItem;

namespace Ui
{
class Calibratore;
}

// Which capacitance-meter calibration the rod-antenna check measures with, or which warning
// it gives instead, from the validity of the two calibration files and the operator's choice.
enum class RodCheckCalibration {
    Typical,
    User,
    NoFiles,       // neither file holds a finished calibration
    NoUserFile,    // the user calibration is selected but not finished
    NoTypicalFile, // the typical calibration is selected but not finished
};
RodCheckCalibration rodCheckCalibration(bool typiCalValid, bool userCalValid, bool useUserCal);

class Calibratore : public QMainWindow
{
    Q_OBJECT

public:
    explicit Calibratore(IQx7710Devices *device, QWidget *parent = nullptr);
    ~Calibratore() override;

    // The files in the program folder that the downloads and the calibration run replace.
    static QString factorFilePath();
    static QString calibrationLogPath();

    // The routines of a run, called within its conversation.
    // Whether the instrument holds a calibration ("#?CAL*" answered with "OK").
    bool isCalibrated();
    // Refreshes adcMap and adcWide; a failed read leaves adcMap as it was.
    void downloadAdcTable();
    // One table: the factor indices first to end - 1, one per attenuator column. False when
    // an exchange failed or no row came usable (downloadFailure says how); the rows and cells
    // filled so far stay.
    bool downloadFactorTable(int table, int first, int end, bool addRows);
    // All twelve tables with the progress box, then the factor file. A failed download (an
    // exchange, a table with no usable row, or the file itself) leaves the file of the
    // previous one as it was and says why.
    void downloadCorrectionFactors(bool addRows);
    void clearTables();

    // The ADC value at a frequency (MHz), from adcMap.
    float adcValueAt(float mhz);
    // The text of one cell (column k of the table), with the ADC term adcWide chooses.
    QString formatCorrection(float factor, float adc, int table, int column);
    // Writes the table's section of the factor file, from the rows of the latest download.
    void writeTableSection(int table, QIODevice *file);

    // 0: nothing at the antenna input; 1: something is connected; 2: no usable
    // capacitance-meter calibration (a warning has been shown). Part of the run that calls
    // it, else a conversation of its own.
    int checkRodAntenna();

    // The tables in table order.
    const QList<QTableWidget *> &tables() const { return factorTables; }
    // The row texts of the factor file, per table, of the latest download.
    const QVector<QStringList> &fileRows() const { return factorFileRows; }
    QMessageBox *progress() const { return progressBox; }
    ACLDialog *log() const { return logWindow; }
    bool calibrationAborted() const { return abortCalibration; }

    int askYesNo(QMessageBox::Icon icon, const QString &text);

signals:
    void autoCalClose();
    void setBatteryCheckEnabled(bool enabled);

public slots:
    void on_pbClose_clicked();
    void on_pbCorr_clicked();
    void on_progBarClosed();
    void on_pbDownload_clicked();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void setupTables();
    // Puts a clone of cellPrototype with the text into the cell, if the row exists.
    void putCell(QTableWidget *table, int row, int column, const QString &text);
    void advanceProgress();
    void warnNotCalibrated();
    // The failed-download warning, naming downloadFailure.
    void warnDownloadFailed();
    // The instrument's calibration text until it reports its end, a read fails or the
    // operator aborts; every chunk goes to the log file and the log window.
    void readCalibrationLog();
    // The run behind "Start autocalibration": rod check, the instrument's calibration with
    // its log, and the new factors.
    void calibrate();

    Ui::Calibratore *ui;
    // The guard around the main window's transport (LinkConversation::guard): it answers
    // only the conversation that is talking. Not owned.
    IQx7710Devices *device;
    QList<QTableWidget *> factorTables;
    QVector<QStringList> factorFileRows;
    QMessageBox *progressBox = nullptr;
    QProgressBar *progressBar = nullptr;
    QTableWidgetItem *cellPrototype = nullptr;
    ACLDialog *logWindow = nullptr;
    bool abortCalibration = false;
    bool runUnderWay = false; // "Start autocalibration" is running
    // The operator has closed the window: a run under way asks for no factors any more, and
    // a later close request has nothing left to do.
    bool closed = false;
    // What broke the last failed table download, for the operator.
    QString downloadFailure;
};
