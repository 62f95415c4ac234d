#pragma once
// The instrument's correction-factor tables and its ADC table as the automatic calibration
// reads them, turns them into the values it shows and writes them into the factor file.
// Nothing here needs a window, so every rule can be tried on plain text.
//
// Both tables come as text lines separated by "\r\n": a title line, data lines
// "Freq=<MHz>: <value> dB" and a closing line that begins with "ADC END" or "FCT END".
// A factor reply has two more lines about the table between its title and its data.

#include "commands.h" // the closing lines' markers

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class IQx7710Devices;
class QIODevice;

// The ADC table (MHz -> dB), one for the whole run of the program: every window's ADC
// download adds or replaces entries and removes none, so a failed download leaves the
// values of an earlier one in force.
extern QMap<float, float> adcMap;
// Set when the latest ADC download met a frequency above adcWideLimitMHz. Such an
// instrument's ADC values are used as they are; the others carry a 2.7 dB offset.
extern bool adcWide;

constexpr double adcWideLimitMHz = 54.0;
// What adcValueAt gives where the table has nothing to offer.
constexpr float adcValueMissing = -999.9999f;

constexpr int factorTableCount = 12;
constexpr int factorQueryCount = 40;

// The long replies are read in chunks into a buffer of this size.
constexpr int longReplyBufferSize = 512;
// A reply that grows this long without its end marker is taken as a failed read: a line
// that never stops talking must not hold the window for ever.
constexpr int longReplyMaxChars = 1 << 20;

// One of the twelve tables: the factor indices it is downloaded from (one query per
// attenuator step), the preamplifier's share of its values and the lines that head its
// section of the factor file.
struct FactorTableLayout {
    int firstIndex;
    int endIndex; // one past the last
    int preampTermDb;
    const char *input;        // file line 1
    const char *preselector;  // file line 2, first piece
    const char *preamplifier; // file line 2, second piece
    const char *hpf;          // file line 2, last piece
};
// table 0 to 11; the order is the window's table order.
const FactorTableLayout &factorTableLayout(int table);

// After a query of a long reply: appends chunks read with readResponse (retryDelayMs
// between polls) until the reply holds endMarker. False when a read fails or the reply
// reaches longReplyMaxChars without the marker.
bool completeLongReply(IQx7710Devices *device, QString &reply, const QString &endMarker,
                       int retryDelayMs);

// The lines between the title line and the last line that begins with endMarker. A reply
// with no such line has no lines.
QStringList tableReplyLines(const QString &reply, const QString &endMarker);

struct TableLine {
    QString freqText;  // as the instrument wrote it, without "Freq="
    QString valueText; // as written, without " dB"
    float freq = 0.0f;
    float value = 0.0f;
};

// A number of a table line, read in the C locale; anything that is no finite number reads 0.
float tableNumber(const QString &text);
// Splits one data line at the separator (":" in the ADC table, ": " in a factor table).
// False for a line without the separator: it has no value part.
bool parseTableLine(const QString &line, const QString &separator, TableLine &out);

// Stores the lines of an ADC reply (as tableReplyLines gives them) in table. A frequency
// above adcWideLimitMHz sets wide and is not stored; a line without ":" is skipped.
void storeAdcLines(const QStringList &lines, QMap<float, float> &table, bool &wide);

// Whether the table gives a value of its own at the frequency: not above its last key (below
// the first one its first value holds). Elsewhere adcValueAt has only adcValueMissing.
bool adcCovers(const QMap<float, float> &table, float mhz);

// The ADC value at a frequency: a key's own value, linear between two keys, the first
// key's value below the table, adcValueMissing above its last key or on an empty table.
float adcValueAt(const QMap<float, float> &table, float mhz);

// The text of one cell: factor + ADC term + 10 dB per attenuator step (column k) minus the
// preamplifier's 20 dB in the tables measured with it, with one decimal.
QString formatCorrection(float factor, float adc, int table, int column, bool wide);

// The data lines of one factor reply (as tableReplyLines gives them): the two lines about
// the table are passed over, lines without ": " skipped, and a line that repeats the line
// taken just before it (same frequency and value text) is taken once.
QList<TableLine> factorDataLines(const QStringList &lines);

// One row of a factor table as its columns come in.
struct FactorRow {
    QString text;         // the factor file's row: the frequency text, then ",<cell>" per value
    int values = 0;       // the cells it has
    bool adcKnown = true; // the ADC table covers the frequency of each of its values
};

// Takes one column's data lines (column k of the table, from the k-th factor query) into the
// rows: the first column makes a row per line, every later one puts its n-th line into the
// n-th row. Lines beyond the rows the first column made have no row and are dropped. Returns
// the cell texts taken, the n-th for row n.
QStringList addFactorColumn(QList<FactorRow> &rows, int table, int column,
                            const QList<TableLine> &lines, const QMap<float, float> &adc,
                            bool wide);
// The same with the cell text of each line from cellText (factor, frequency in MHz); adc
// only tells which frequencies it covers.
using FactorCellText = std::function<QString(float factor, float mhz)>;
QStringList addFactorColumn(QList<FactorRow> &rows, int column, const QList<TableLine> &lines,
                            const QMap<float, float> &adc, const FactorCellText &cellText);
// A table is worth writing when at least one row has all its values, each with an ADC value.
bool factorTableUsable(const QList<FactorRow> &rows, int columns);
QStringList factorRowTexts(const QList<FactorRow> &rows);

// One section of the factor file, with "\r\n" line ends: the three heading lines, one line
// per row text, then two empty lines.
QString factorFileSection(int table, const QStringList &rowTexts);
// Writes the section through a text stream (the local 8-bit encoding).
void writeFactorFileSection(QIODevice *file, int table, const QStringList &rowTexts);

enum class FactorFileResult {
    Written,
    NotCreated, // the file (or its temporary copy beside it) could not be opened
    NotWritten, // writing or putting it in place failed: a full disk, for one
};
// Replaces the factor file at path with the sections of all tables (rowTexts holds the rows
// of each table in table order), all or nothing: written beside the old file and put in its
// place only when every byte is on disk, so a failure leaves the old file as it was. error
// takes the system's word for a failure.
FactorFileResult saveFactorFile(const QString &path, const QVector<QStringList> &rowTexts,
                                QString *error = nullptr);
// The same with each table's section written by writeSection (table, the open file).
using FactorSectionWriter = std::function<void(int table, QIODevice *file)>;
FactorFileResult saveFactorFile(const QString &path, const FactorSectionWriter &writeSection,
                                QString *error = nullptr);
