#pragma once
// For the long replies of the automatic calibration, in tests and fuzz targets alike: a
// transport that answers readResponse only.

#include "iqx7710devices.h"

#include <QByteArray>
#include <QList>

#include <cstring>

// A transport that only answers readResponse, from a list of chunks. A chunk of more bytes
// than the caller's buffer holds is cut to it, as a transport must.
class ChunkDevice : public IQx7710Devices
{
public:
    QList<QByteArray> chunks;
    bool endless = false; // keeps answering with the same chunk
    int reads = 0;

    bool readResponse(char *buffer, int, int bufferSize) override
    {
        if (chunks.isEmpty())
            return false;
        ++reads;
        const QByteArray chunk = endless ? chunks.first() : chunks.takeFirst();
        const int n = qMin(chunk.size(), bufferSize - 1);
        std::memcpy(buffer, chunk.constData(), size_t(n));
        buffer[n] = '\0';
        return true;
    }
    bool openDevice() override { return true; }
    bool closeDevice() override { return true; }
    bool getIdentity(QString &) override { return false; }
    bool getSerialNumber(QString &) override { return false; }
    bool setCalFrequency(double) override { return false; }
    bool setCalLevel(float) override { return false; }
    bool setPortSettings(QString) override { return true; }
    bool setRfOutput(bool) override { return false; }
    bool sendCommand(QString) override { return false; }
    bool sendCommand(QString, quint16) override { return false; }
    bool query(QString, QString &, int) override { return false; }
    int getLastError() override { return lastError; }
    QString getErrorString() override { return QString(); }
    void flushRX() override {}
};
