#pragma once
// The QX7710 over its FTDI FT232R USB-to-serial bridge, through the D2XX calls (ftd2xx.h).
//
// Every exchange is: purge both queues, write the command, pause, then poll the receive
// queue up to four times, 500 ms apart, taking whatever is queued at each poll, up to its
// buffer. Two reads take less: an acknowledgement that the command's own reply follows (the
// calibration log) takes its six bytes, and a long reply's read keeps room for its closing
// line's end (replyreader.h). The waits are sleeps of the calling (GUI) thread; nothing else
// runs meanwhile.

#include "ftd2xx.h"
#include "iqx7710devices.h"
#include "replyreader.h"

#include <QObject>

class USBQx7710 : public QObject, public IQx7710Devices
{
    Q_OBJECT

public:
    // This link's own codes, besides the common ones of iqx7710devices.h.
    enum Error : int {
        ErrNoAcknowledge = -102, // the reply lacked "OK"
        ErrList = -1001,
        ErrOpen = -1002,
        ErrClose = -1003,
        ErrWrite = -1004,
        ErrRead = -1005,
        ErrTimeout = -1006, // too few reply bytes after the last poll
        ErrBaudRate = -1007,
        ErrDataCharacteristics = -1008,
        ErrPurge = -1009,
        ErrShortReply = -1010, // a serial number came, but too short to hold one
    };

    explicit USBQx7710(QObject *parent = nullptr);
    ~USBQx7710() override;

    bool openDevice() override;
    bool closeDevice() override;
    bool getIdentity(QString &identity) override;
    bool getSerialNumber(QString &serialNumber) override;
    bool setCalFrequency(double frequency) override;
    bool setCalLevel(float level) override;
    bool setPortSettings(QString settings) override;
    bool setRfOutput(bool on) override;
    bool sendCommand(QString command) override;
    bool sendCommand(QString command, quint16 waitMs) override;
    bool query(QString command, QString &reply, int expectedLength) override;
    int getLastError() override;
    QString getErrorString() override;
    void flushRX() override;
    bool readResponse(char *buffer, int retryDelayMs, int bufferSize) override;

private:
    bool openUsbDevice(const char *description);
    bool writeData(const char *bytes);
    // Polls until the bytes received in this call reach `expected`; the buffer then holds
    // them as zero-terminated text. *received (if given) tells how many bytes came.
    // lineEndRoom: of the buffer, the room kept for a closing line's end (a long reply's).
    bool readData(char *buffer, int bufferSize, unsigned expected, int *received = nullptr,
                  int lineEndRoom = 0);
    // One poll's read of what is queued (readQueued in the .cpp file).
    int readQueued(char *to, int room, int lineEndRoom);
    // sendCommand with the given pause and reply buffer.
    bool acknowledged(const QString &command, unsigned long pauseMs, char *buffer,
                      int bufferSize);
    bool requireConnected();
    // writeData, then the pause before the reply is read.
    bool send(const QString &command, unsigned long pauseMs);

    // Bytes about to be purged unread settle a "\n" the last reply still owes.
    void settleBeforePurge();

    FT_HANDLE ftHandle = nullptr;
    ReplyTracker m_tracker; // what the last reply leaves for the next read (replyreader.h)
};
