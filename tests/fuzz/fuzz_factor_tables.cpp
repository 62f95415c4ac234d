// The ADC table and the correction-factor tables as the automatic calibration reads them:
// the reply gathered chunk by chunk, split into lines and numbers, and written as the factor
// file's sections. The first input byte chooses the chunk size, the rest is the reply.

#include "chunkdevice.h"
#include "factortables.h"
#include "fuzzinput.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + 2 * data[0];
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);

    for (const QString &marker : {adcEndMarker, fctEndMarker}) {
        // The reply in chunks, as the USB transport delivers it; once they are used up, the
        // reads fail.
        ChunkDevice device;
        for (int pos = 0; pos < bytes.size(); pos += chunk)
            device.chunks << bytes.mid(pos, chunk);
        QString reply;
        completeLongReply(&device, reply, marker, 0);
    }

    const QString reply = QString::fromLocal8Bit(bytes);
    QMap<float, float> adc;
    bool wide = false;
    storeAdcLines(tableReplyLines(reply, adcEndMarker), adc, wide);
    adcValueAt(adc, 0.0f);
    adcValueAt(adc, 30.0f);

    // The same reply as every column of a table.
    const QList<TableLine> lines = factorDataLines(tableReplyLines(reply, fctEndMarker));
    const int table = int(size % factorTableCount);
    const FactorTableLayout &layout = factorTableLayout(table);
    const int columns = layout.endIndex - layout.firstIndex;
    QList<FactorRow> rows;
    for (int column = 0; column < columns; ++column)
        addFactorColumn(rows, table, column, lines, adc, wide);
    factorTableUsable(rows, columns);
    const QStringList texts = factorRowTexts(rows);
    factorFileSection(table, texts);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    writeFactorFileSection(&file, table, texts);
    return 0;
}
