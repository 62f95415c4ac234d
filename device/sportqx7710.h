#pragma once
// The instrument over a COM port.
//
// Every exchange blocks the GUI thread: a command is written once (a query may be sent up to
// four times) and its reply is read as the line brings it, in pieces, each within a wait of
// at most one second. The instrument acknowledges with six bytes whose last two are "OK";
// they may come in pieces too.

#include "iqx7710devices.h"
#include "replyreader.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSerialPort>
#include <QString>

class SPortQx7710 : public QObject, public IQx7710Devices
{
    Q_OBJECT
public:
    explicit SPortQx7710(QObject *parent = nullptr);
    ~SPortQx7710() override;

    bool openDevice() override;
    bool closeDevice() override;
    bool getIdentity(QString &identity) override;
    bool getSerialNumber(QString &serialNumber) override;
    bool setCalFrequency(double frequency) override;
    bool setCalLevel(float level) override;
    // "<port>,<baud>,<data bits>,<parity>,<stop bits>", e.g. "COM3,115200,8,N,1".
    bool setPortSettings(QString settings) override;
    bool setRfOutput(bool on) override;
    bool sendCommand(QString command) override;
    bool sendCommand(QString command, quint16 waitMs) override;
    bool query(QString command, QString &reply, int expectedLength) override;
    int getLastError() override;
    QString getErrorString() override;
    void flushRX() override;
    // The rest of a long reply after its query, as it comes: true when bytes came.
    bool readResponse(char *buffer, int retryDelayMs, int bufferSize) override;

    // Codes of this link, besides the common ones.
    enum SerialError : int {
        ErrNoAcknowledge = -102, // the acknowledgement chunk did not end in "OK"
        ErrReplyTimeout = -103,  // a wait for reply data ran out
        ErrTimeout = -106,       // has a text of its own, though nothing sets it
    };

    // The wait for reply data in ms, truncated to whole ms at each wait.
    static constexpr float replyTimeoutMs = 1000.0f;
    // How long one send may go on collecting a reply that keeps arriving in short pieces.
    static constexpr int replyCollectLimitMs = 4000;
    // A reply that may come without its line end, or with "\r" alone, is complete when the
    // line has stayed quiet this long after its expected length: far shorter than a reply
    // wait. A "\n" later than that is dropped when it comes (see replyreader.h).
    static constexpr int quietGapMs = 50;
    // A reply with no end of its own is complete only when the line has stayed quiet for
    // longer than the adapter holds back bytes: its latency timer where the system tells it,
    // else the longest an FT232R can be set to.
    static constexpr int longestAdapterHoldMs = 255;
    static constexpr int adapterHoldMarginMs = 45;
    static int holdGapFor(int adapterLatencyMs);
    // The gap in force on the port opened last.
    int holdGapMs() const { return m_holdGapMs; }

    // How each exchange reads (replyreader.h): a query's reply of the expected length (the
    // identity and the serial number may end at their line end short of it), one chunk of
    // an acknowledgement within one wait, and a further read of a long reply into a buffer
    // of bufferSize bytes, terminator included.
    static ReadPlan replyPlan(int expectedLength, bool endBeforeWhole, int holdGapMs);
    static ReadPlan acknowledgePlan(int waitMs);
    static ReadPlan responsePlan(int retryDelayMs, int bufferSize, int holdGapMs);

private:
    friend class SerialReplySource;

    bool openPort();
    void showPortError();
    qint64 send(const QByteArray &bytes);
    void startExchange(const QString &command); // flushRX, send, a new reply
    bool waitForData(int waitMs);
    bool sendAndAcknowledge(const QString &command, int waitMs);
    ReadResult readAcknowledgeChunk(int waitMs);
    bool readReply(const QString &command, QString &out, int chunkBytes);
    ReadResult readOneReply(int expectedLength, bool endBeforeWhole);
    void dropLine();

    QString portSettings;
    QSerialPort *serialPort = nullptr;
    QMap<QString, QSerialPort::DataBits> dataBitsMap;
    QMap<QString, QSerialPort::Parity> parityMap;
    QMap<QString, QSerialPort::StopBits> stopBitsMap;
    ReplyReader m_reader;
    int m_holdGapMs = holdGapFor(-1);
};
