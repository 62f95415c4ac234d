#include "factortables.h"

#include "buttonstyle.h"
#include "iqx7710devices.h"

#include <QIODevice>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

QMap<float, float> adcMap;
bool adcWide = false;

namespace
{

const QString lineEnd = QStringLiteral("\r\n");
const QString freqPrefix = QStringLiteral("Freq=");
const QString dbSuffix = QStringLiteral(" dB");
const QString adcSeparator = QStringLiteral(":");
const QString factorSeparator = QStringLiteral(": ");

// Lines of a factor reply, after the title, that describe the table instead of holding data.
constexpr int factorHeadingLines = 2;

// The instrument's ADC readings sit this far above what the narrow instruments' tables
// need.
constexpr double adcOffsetDb = 2.7;
constexpr double preampDb = 20.0;
constexpr double attenuatorStepDb = 10.0;

const char *const antenna = "*Antenna\r\n";
const char *const hiZ = "*High Z Receiver\r\n";
const char *const presOff = "*Preselector OFF/";
const char *const presOn = "*Preselector ON/";
const char *const paOff = "Preamplifier OFF/";
const char *const paOn = "Preamplifier ON/";
const char *const hpf9 = "HPF OFF(9 kHz)\r\n";
const char *const hpf150 = "HPF ON(150 kHz)\r\n";

const FactorTableLayout layouts[factorTableCount] = {
    {0, 4, 0, antenna, presOff, paOff, hpf9},  {4, 8, 0, antenna, presOff, paOff, hpf150},
    {8, 12, 20, antenna, presOff, paOn, hpf9}, {12, 16, 20, antenna, presOff, paOn, hpf150},
    {16, 18, 0, hiZ, presOff, paOff, hpf9},    {24, 26, 20, hiZ, presOff, paOn, hpf9},
    {32, 36, 0, antenna, presOn, paOff, hpf9}, {36, 40, 0, antenna, presOn, paOff, hpf150},
    {40, 44, 20, antenna, presOn, paOn, hpf9}, {44, 48, 20, antenna, presOn, paOn, hpf150},
    {48, 50, 0, hiZ, presOn, paOff, hpf9},     {56, 58, 20, hiZ, presOn, paOn, hpf9},
};

} // namespace

const FactorTableLayout &factorTableLayout(int table)
{
    Q_ASSERT(table >= 0 && table < factorTableCount);
    return layouts[qBound(0, table, factorTableCount - 1)];
}

bool completeLongReply(IQx7710Devices *device, QString &reply, const QString &endMarker,
                       int retryDelayMs)
{
    char buffer[longReplyBufferSize];
    while (!reply.contains(endMarker)) {
        if (reply.size() >= longReplyMaxChars)
            return false;
        if (!device->readResponse(buffer, retryDelayMs, int(sizeof buffer)))
            return false;
        buffer[sizeof buffer - 1] = '\0'; // whatever the transport did, the chunk ends here
        reply += QString::fromLocal8Bit(buffer);
    }
    return true;
}

QStringList tableReplyLines(const QString &reply, const QString &endMarker)
{
    QStringList lines = reply.split(lineEnd, Qt::KeepEmptyParts);
    lines.removeFirst(); // the title; split always gives at least one part
    int end = lines.size() - 1;
    while (end >= 0 && !isClosingLine(lines.at(end), endMarker))
        --end;
    // end is the closing line, or -1 when there is none: then nothing is left.
    return lines.mid(0, qMax(end, 0));
}

float tableNumber(const QString &text)
{
    bool ok = false;
    const float value = text.toFloat(&ok);
    return ok && std::isfinite(value) ? value : 0.0f;
}

bool parseTableLine(const QString &line, const QString &separator, TableLine &out)
{
    const QStringList parts = line.split(separator, Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return false;
    out.freqText = QString(parts.at(0)).remove(freqPrefix).trimmed();
    out.valueText = QString(parts.at(1)).remove(dbSuffix).trimmed();
    out.freq = tableNumber(out.freqText);
    out.value = tableNumber(out.valueText);
    return true;
}

void storeAdcLines(const QStringList &lines, QMap<float, float> &table, bool &wide)
{
    for (const QString &text : lines) {
        TableLine line;
        if (!parseTableLine(text, adcSeparator, line))
            continue;
        if (double(line.freq) > adcWideLimitMHz) {
            wide = true;
            continue;
        }
        table.insert(line.freq, line.value);
    }
}

bool adcCovers(const QMap<float, float> &table, float mhz)
{
    return !table.isEmpty() && !(mhz > table.lastKey());
}

float adcValueAt(const QMap<float, float> &table, float mhz)
{
    if (table.isEmpty())
        return adcValueMissing;
    // Below the table the nearest known value is the best guess: a frequency a little under
    // the first ADC point must not pick up an extrapolated (or made-up) value.
    if (mhz < table.firstKey())
        return table.first();
    auto previous = table.constBegin();
    for (auto it = table.constBegin(); it != table.constEnd(); ++it) {
        if (it.key() == mhz)
            return it.value();
        if (it.key() > mhz)
            return interpolate(mhz, previous.key(), it.key(), previous.value(), it.value());
        previous = it;
    }
    return adcValueMissing;
}

QString formatCorrection(float factor, float adc, int table, int column, bool wide)
{
    const float adcTerm = wide ? adc : static_cast<float>(double(adc) - adcOffsetDb);
    const double preampTerm = factorTableLayout(table).preampTermDb ? preampDb : 0.0;
    const double value = double(factor) + double(adcTerm) + attenuatorStepDb * column - preampTerm;
    return QString::number(value, 'f', 1);
}

QList<TableLine> factorDataLines(const QStringList &lines)
{
    QList<TableLine> data;
    // The comparison covers this reply only: a line equal to the last line of the previous
    // reply (another column or another table) is a value of its own, and dropping it would
    // shift every cell below it into the wrong row.
    // A line with neither frequency nor value text matches the empty start and is dropped.
    QString lastFreqText;
    QString lastValueText;
    for (int i = factorHeadingLines; i < lines.size(); ++i) {
        TableLine line;
        if (!parseTableLine(lines.at(i), factorSeparator, line))
            continue;
        if (line.freqText == lastFreqText && line.valueText == lastValueText)
            continue;
        lastFreqText = line.freqText;
        lastValueText = line.valueText;
        data.append(line);
    }
    return data;
}

QStringList addFactorColumn(QList<FactorRow> &rows, int table, int column,
                            const QList<TableLine> &lines, const QMap<float, float> &adc,
                            bool wide)
{
    return addFactorColumn(rows, column, lines, adc, [&](float factor, float mhz) {
        return formatCorrection(factor, adcValueAt(adc, mhz), table, column, wide);
    });
}

QStringList addFactorColumn(QList<FactorRow> &rows, int column, const QList<TableLine> &lines,
                            const QMap<float, float> &adc, const FactorCellText &cellText)
{
    QStringList cells;
    for (const TableLine &line : lines) {
        const int row = cells.size();
        if (row >= rows.size()) {
            // More lines than the first column brought: they have no row to go to.
            if (column > 0)
                break;
            rows.append(FactorRow());
            rows.last().text = line.freqText;
        }
        const QString cell = cellText(line.value, line.freq);
        FactorRow &target = rows[row];
        target.text += QLatin1Char(',') + cell;
        ++target.values;
        target.adcKnown = target.adcKnown && adcCovers(adc, line.freq);
        cells.append(cell);
    }
    return cells;
}

bool factorTableUsable(const QList<FactorRow> &rows, int columns)
{
    return std::any_of(rows.cbegin(), rows.cend(), [columns](const FactorRow &row) {
        return row.values == columns && row.adcKnown;
    });
}

QStringList factorRowTexts(const QList<FactorRow> &rows)
{
    QStringList texts;
    for (const FactorRow &row : rows)
        texts.append(row.text);
    return texts;
}

QString factorFileSection(int table, const QStringList &rowTexts)
{
    const FactorTableLayout &layout = factorTableLayout(table);
    QString text;
    text += QLatin1String(layout.input);
    text += QLatin1String(layout.preselector);
    text += QLatin1String(layout.preamplifier);
    text += QLatin1String(layout.hpf);
    text += QLatin1String("*Frequency(MHz),");
    if (layout.endIndex - layout.firstIndex == 4)
        text += QLatin1String("Att. 0dB,Att. 10dB,Att. 20dB,Att. 30dB\r\n");
    else
        text += QLatin1String("Att. 0dB,Att. 10dB\r\n");
    for (const QString &row : rowTexts)
        text += row + lineEnd;
    text += QLatin1String("\r\n\r\n");
    return text;
}

void writeFactorFileSection(QIODevice *file, int table, const QStringList &rowTexts)
{
    QTextStream stream(file);
    stream << factorFileSection(table, rowTexts);
}

FactorFileResult saveFactorFile(const QString &path, const QVector<QStringList> &rowTexts,
                                QString *error)
{
    return saveFactorFile(
        path,
        [&rowTexts](int table, QIODevice *file) {
            if (table < rowTexts.size())
                writeFactorFileSection(file, table, rowTexts.at(table));
        },
        error);
}

FactorFileResult saveFactorFile(const QString &path, const FactorSectionWriter &writeSection,
                                QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return FactorFileResult::NotCreated;
    }
    for (int t = 0; t < factorTableCount; ++t)
        writeSection(t, &file);
    // The buffered bytes are written here, where a full disk shows; commit() only puts the
    // file in place. A file that is not committed is removed with its QSaveFile.
    if (!file.flush() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return FactorFileResult::NotWritten;
    }
    return FactorFileResult::Written;
}
