// The ADC table and the correction-factor tables as the automatic calibration reads them:
// the reply gathered chunk by chunk, split into lines and numbers, and written as the factor
// file's sections. The first input byte chooses the chunk size, the rest is the reply.

#include "factortables.h"
#include "fuzzinput.h"
#include "iqx7710devices.h"

#include <QBuffer>

#include <cstring>

namespace
{
// Serves a reply in chunks through readResponse, as the USB transport does, and fails once
// the reply is used up.
class ChunkDevice : public IQx7710Devices
{
public:
    ChunkDevice(const QByteArray &reply, int chunk) : m_reply(reply), m_chunk(chunk) {}

    bool readResponse(char *buffer, int, int bufferSize) override
    {
        if (m_pos >= m_reply.size())
            return false;
        const int n = qMin(qMin(m_chunk, bufferSize - 1), int(m_reply.size() - m_pos));
        std::memcpy(buffer, m_reply.constData() + m_pos, size_t(n));
        buffer[n] = '\0';
        m_pos += n;
        return true;
    }
    bool openDevice() override { return true; }
    bool closeDevice() override { return true; }
    bool getIdentity(QString &) override { return false; }
    bool getSerialNumber(QString &) override { return false; }
    bool setCalFrequency(double) override { return false; }
    bool setCalLevel(float) override { return false; }
    bool setPortSettings(QString) override { return false; }
    bool setRfOutput(bool) override { return false; }
    bool sendCommand(QString) override { return false; }
    bool sendCommand(QString, quint16) override { return false; }
    bool query(QString, QString &, int) override { return false; }
    int getLastError() override { return lastError; }
    QString getErrorString() override { return QString(); }
    void flushRX() override {}

private:
    QByteArray m_reply;
    int m_chunk;
    int m_pos = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int chunk = 1 + 2 * data[0];
    const QByteArray bytes = fuzzBytes(data + 1, size - 1);

    for (const QString &marker : {adcEndMarker, fctEndMarker}) {
        ChunkDevice device(bytes, chunk);
        QString reply;
        completeLongReply(&device, reply, marker, 0);
    }

    const QString reply = QString::fromLocal8Bit(bytes);
    QMap<float, float> adc;
    bool wide = false;
    storeAdcLines(tableReplyLines(reply, adcEndMarker), adc, wide);
    adcValueAt(adc, 0.0f);
    adcValueAt(adc, 30.0f);

    const QList<TableLine> lines = factorDataLines(tableReplyLines(reply, fctEndMarker));
    const int table = int(size % factorTableCount);
    QStringList rows;
    for (int i = 0; i < lines.size(); ++i) {
        const TableLine &line = lines.at(i);
        rows << formatCorrection(line.value, adcValueAt(adc, line.freq), table, i % 4, wide);
    }
    factorFileSection(table, rows);
    QBuffer file;
    file.open(QIODevice::WriteOnly);
    writeFactorFileSection(&file, table, rows);
    return 0;
}
