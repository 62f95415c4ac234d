#include "sportqx7710.h"

#include "commands.h"
#include "comports.h"
#include "linkconversation.h"
#include "wirelog.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace
{

constexpr int sendLimit = 4;         // sends of one query
constexpr int acknowledgeChunks = 4; // chunks read for one acknowledgement
constexpr int identityChunkBytes = 29;
constexpr int serialNumberChunkBytes = 14;
constexpr int serialNumberPrefixLength = 4; // "S/N="
constexpr int receiveBufferBytes = 256;
constexpr int responseRetryPauses = 3; // between the four polls of a further read

int replyWait()
{
    return static_cast<int>(SPortQx7710::replyTimeoutMs);
}

// The bytes a command puts on the wire: local 8-bit, up to the first zero byte.
QByteArray commandBytes(const QString &command)
{
    QByteArray bytes = command.toLocal8Bit();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return bytes;
}

QString chunkText(const char *buffer, qint64 count)
{
    if (count <= 0)
        return QString();
    const void *zero = std::memchr(buffer, '\0', static_cast<size_t>(count));
    const int length =
        zero ? static_cast<int>(static_cast<const char *>(zero) - buffer) : static_cast<int>(count);
    return QString::fromUtf8(buffer, length);
}

// The acknowledgement is six bytes ending in "OK"; a shorter chunk never counts.
bool isAcknowledgement(const QByteArray &chunk)
{
    return chunk.size() >= acknowledgementLength &&
           chunk.mid(acknowledgementLength - 2, 2) == replyOk.toLatin1();
}

} // namespace

// The port as the reply reader sees it.
class SerialReplySource : public ReplySource
{
public:
    explicit SerialReplySource(SPortQx7710 &transport) : m_transport(transport)
    {
        m_clock.start();
    }
    qint64 bytesWaiting() override { return m_transport.serialPort->bytesAvailable(); }
    bool waitForBytes(int waitMs) override { return m_transport.waitForData(waitMs); }
    qint64 readBytes(char *to, qint64 maxBytes) override
    {
        return m_transport.serialPort->read(to, maxBytes);
    }
    // The port is closed as soon as it reports the line gone (dropLine).
    bool lineGone() override { return !m_transport.serialPort->isOpen(); }
    // Whole ms since the read began: a wait of n ms ends no sooner than n ms after it.
    qint64 nowMs() override { return m_clock.elapsed(); }

private:
    SPortQx7710 &m_transport;
    QElapsedTimer m_clock;
};

int SPortQx7710::holdGapFor(int adapterLatencyMs)
{
    const bool known = adapterLatencyMs >= 1 && adapterLatencyMs <= longestAdapterHoldMs;
    return (known ? adapterLatencyMs : longestAdapterHoldMs) + adapterHoldMarginMs;
}

SPortQx7710::SPortQx7710(QObject *parent) : QObject(parent)
{
    dataBitsMap.insert("5", QSerialPort::Data5);
    dataBitsMap.insert("6", QSerialPort::Data6);
    dataBitsMap.insert("7", QSerialPort::Data7);
    dataBitsMap.insert("8", QSerialPort::Data8);
    dataBitsMap.insert("0", QSerialPort::UnknownDataBits);

    parityMap.insert("N", QSerialPort::NoParity);
    parityMap.insert("E", QSerialPort::EvenParity);
    parityMap.insert("O", QSerialPort::OddParity);
    parityMap.insert("S", QSerialPort::SpaceParity);
    parityMap.insert("M", QSerialPort::MarkParity);
    parityMap.insert("U", QSerialPort::UnknownParity);

    stopBitsMap.insert("1", QSerialPort::OneStop);
    stopBitsMap.insert("1.5", QSerialPort::OneAndHalfStop);
    stopBitsMap.insert("2", QSerialPort::TwoStop);
    stopBitsMap.insert("0", QSerialPort::UnknownStopBits);
}

SPortQx7710::~SPortQx7710()
{
    delete serialPort;
}

bool SPortQx7710::openDevice()
{
    if (connected) {
        lastError = ErrDeviceAlreadyConnected;
        return false;
    }
    // Nothing a reply on an earlier connection left owed is owed on this one. Only here:
    // until a new connection begins, the line of the old one is the one the bytes come on.
    m_reader.reset();
    if (!openPort())
        return false; // the operator has seen the port's own error text
    connected = true;
    return true;
}

bool SPortQx7710::openPort()
{
    const QStringList fields = portSettings.split(',', Qt::KeepEmptyParts, Qt::CaseSensitive);

    delete serialPort;
    serialPort = new QSerialPort();
    const QString location = comPortLocation(fields.value(0));
    serialPort->setPortName(location);
    m_holdGapMs = holdGapFor(adapterLatencyMs(location));

    // When the other end hangs up, the port reports a read error on every pass of the event
    // loop until it is closed. Closing it inside its own read handling is not safe, so the
    // close waits until control is back with us.
    QPointer<QSerialPort> port = serialPort;
    connect(serialPort, &QSerialPort::errorOccurred, this,
            [this, port](QSerialPort::SerialPortError error) {
                if (error != QSerialPort::ReadError && error != QSerialPort::ResourceError)
                    return;
                QMetaObject::invokeMethod(
                    this,
                    [this, port] {
                        if (port && port == serialPort)
                            dropLine();
                    },
                    Qt::QueuedConnection);
            });

    if (!serialPort->open(QIODevice::ReadWrite)) {
        showPortError();
        return false;
    }

    const bool configured =
        serialPort->setBaudRate(static_cast<qint32>(fields.value(1).toUInt(nullptr, 10)),
                                QSerialPort::AllDirections) &&
        serialPort->setDataBits(dataBitsMap.value(fields.value(2), QSerialPort::DataBits(0))) &&
        serialPort->setParity(parityMap.value(fields.value(3), QSerialPort::Parity(0))) &&
        serialPort->setStopBits(stopBitsMap.value(fields.value(4), QSerialPort::StopBits(0))) &&
        serialPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!configured) {
        serialPort->close();
        showPortError();
        return false;
    }
    return true;
}

void SPortQx7710::showPortError()
{
    LinkConversation::Yield yield;
    QMessageBox::critical(nullptr, "QX7710Utility", serialPort->errorString(), QMessageBox::Ok,
                          QMessageBox::NoButton);
}

bool SPortQx7710::closeDevice()
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    // The port keeps the last error it met, and every wait that ran out is one; such an old
    // error says nothing about the close. Only an error of the close itself keeps the link.
    serialPort->clearError();
    if (serialPort->isOpen())
        serialPort->close();
    if (serialPort->error() != QSerialPort::NoError)
        return false;
    connected = false;
    return true;
}

bool SPortQx7710::getIdentity(QString &identity)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    return readReply(qryIdn, identity, identityChunkBytes);
}

bool SPortQx7710::getSerialNumber(QString &serialNumber)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    const bool read = readReply(qrySn, serialNumber, serialNumberChunkBytes);
    serialNumber.remove(0, serialNumberPrefixLength);
    // The number is the ten characters before the line end, however the reply came in.
    const int lineEnd = serialNumber.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        serialNumber.truncate(lineEnd);
    serialNumber.truncate(serialNumberLength);
    // What came before the line went, or before a read failed, is no serial number.
    return read && !serialNumber.isEmpty();
}

bool SPortQx7710::setCalFrequency(double frequency)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    const QByteArray bytes = commandBytes(makeValueCommand(cmdScfr, frequency));
    flushRX();
    const qint64 written = send(bytes);
    qCDebug(lcWire, "F %s, %d", bytes.constData(), static_cast<int>(written));
    return true;
}

bool SPortQx7710::setCalLevel(float level)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    const QByteArray bytes = commandBytes(makeValueCommand(cmdSclv, level));
    flushRX();
    const qint64 written = send(bytes);
    qCDebug(lcWire, "F %s, %d", bytes.constData(), static_cast<int>(written));
    return true;
}

bool SPortQx7710::setPortSettings(QString settings)
{
    portSettings = settings;
    return true;
}

bool SPortQx7710::setRfOutput(bool on)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    startExchange(on ? cmdSiroOn : cmdSiroOff);
    const ReadResult chunk = readAcknowledgeChunk(replyWait());
    if (!chunk.ok() || !chunk.wholeByLength) {
        lastError = ErrReplyTimeout;
        return false;
    }
    if (isAcknowledgement(chunk.bytes))
        return true;
    lastError = ErrNoAcknowledge;
    return false;
}

bool SPortQx7710::sendCommand(QString command)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    return sendAndAcknowledge(command, replyWait());
}

bool SPortQx7710::sendCommand(QString command, quint16 waitMs)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    return sendAndAcknowledge(command, waitMs);
}

bool SPortQx7710::sendAndAcknowledge(const QString &command, int waitMs)
{
    const QByteArray bytes = commandBytes(command);
    startExchange(command);
    for (int attempt = 0; attempt < acknowledgeChunks; ++attempt) {
        const ReadResult chunk = readAcknowledgeChunk(waitMs);
        // A wait that ran out, or a line that went: no acknowledgement is coming.
        if (!chunk.ok() || !chunk.wholeByLength) {
            lastError = ErrReplyTimeout;
            return false;
        }
        qCDebug(lcWire, "sendCommand: Write %s, Read %s, Retry=%d", bytes.constData(),
                chunk.bytes.constData(), attempt);
        if (isAcknowledgement(chunk.bytes)) {
            // Behind some acknowledgements the command's own reply follows (the calibration
            // log, which may come at once): it is no leftover, and stays for readResponse.
            if (!replyEnd(command).afterAcknowledgement)
                flushRX();
            return true;
        }
    }
    lastError = ErrNoAcknowledge;
    return false;
}

// One six-byte chunk of an acknowledgement. The instrument may hand it over in pieces (the
// line ends first, "OK" a moment later), so the chunk is gathered from as many reads as it
// takes, all within one wait of waitMs; it never takes a byte beyond its six, which belong to
// the next chunk.
ReadPlan SPortQx7710::acknowledgePlan(int waitMs)
{
    ReadPlan plan;
    plan.want = plan.room = acknowledgementLength;
    plan.firstWaitMs = plan.pieceWaitMs = plan.totalMs = waitMs;
    return plan;
}

ReadResult SPortQx7710::readAcknowledgeChunk(int waitMs)
{
    SerialReplySource line(*this);
    return m_reader.read(line, acknowledgePlan(waitMs));
}

bool SPortQx7710::query(QString command, QString &reply, int expectedLength)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    reply.clear();
    for (int sends = 0; sends < sendLimit; ++sends) {
        startExchange(command);
        const ReadResult got = readOneReply(qMax(expectedLength, 0), false);
        // One answer only: a resend's reply replaces the earlier one, and a resend that
        // brought nothing leaves it.
        if (!got.bytes.isEmpty())
            reply = chunkText(got.bytes.constData(), got.bytes.size());
        // What came before the line went is no answer.
        if (!got.ok())
            return false;
        // A reply short of its length gets another send; any other has ended.
        if (got.outcome != ReadResult::Short)
            break;
    }
    return !reply.isEmpty();
}

// One send's reply as the line brings it: the pieces are added up until they hold the
// expected length, and then the rest of the reply is read to its end (replyreader.h). The
// expected length is only the head of some replies ("BAT= " of "BAT= 8.200\r"): their value
// follows on the line and is taken too, or the next flushRX would throw it away. Only a wait
// that runs out ends the gathering short, and so does a line that never falls silent;
// endBeforeWhole also ends it at the reply's line end. The rest takes at most one reply wait
// and one receive buffer: what is left stays on the port for readResponse.
ReadPlan SPortQx7710::replyPlan(int expectedLength, bool endBeforeWhole, int holdGapMs)
{
    ReadPlan plan;
    plan.want = expectedLength;
    plan.room = qMax(expectedLength, 1) + receiveBufferBytes;
    plan.closingRoom = closingLineEndRoom;
    plan.firstWaitMs = plan.pieceWaitMs = plan.tailMs = replyWait();
    plan.totalMs = replyCollectLimitMs;
    plan.quietGapMs = quietGapMs;
    plan.holdGapMs = holdGapMs;
    plan.endBeforeWhole = endBeforeWhole;
    return plan;
}

ReadResult SPortQx7710::readOneReply(int expectedLength, bool endBeforeWhole)
{
    SerialReplySource line(*this);
    return m_reader.read(line, replyPlan(expectedLength, endBeforeWhole, m_holdGapMs));
}

// The identity and serial-number reads: one send, then the reply up to a full chunk and the
// rest of its line, or up to its line end, or until a wait runs out. No error code is set:
// the caller sees only the result.
bool SPortQx7710::readReply(const QString &command, QString &out, int chunkBytes)
{
    out.clear();
    startExchange(command);
    const ReadResult got = readOneReply(chunkBytes, true);
    out = chunkText(got.bytes.constData(), got.bytes.size());
    return got.ok() && !out.isEmpty();
}

int SPortQx7710::getLastError()
{
    return lastError;
}

QString SPortQx7710::getErrorString()
{
    const QString common = commonErrorString(lastError);
    if (!common.isEmpty())
        return common;
    return lastError == ErrTimeout ? errRs232Timeout : errRs232;
}

void SPortQx7710::flushRX()
{
    if (!serialPort)
        return;
    // Bytes still held by the system are not counted until something pulls them in; they
    // were received all the same, and would otherwise open the next reply.
    if (serialPort->isOpen())
        waitForData(0);
    const qint64 pending = serialPort->bytesAvailable();
    if (pending == 0)
        return;
    const QByteArray discarded = serialPort->read(pending);
    m_reader.tracker().discarded(discarded.size());
    qCDebug(lcWire, "flushRX l=%d s=%s", discarded.size(), discarded.constData());
}

ReadPlan SPortQx7710::responsePlan(int retryDelayMs, int bufferSize, int holdGapMs)
{
    ReadPlan plan;
    // The caller's buffer holds the room, the closing line end's room and the terminator.
    plan.closingRoom = closingLineEndRoomIn(bufferSize);
    plan.room = bufferSize - 1 - plan.closingRoom;
    plan.firstWaitMs = plan.totalMs = responseRetryPauses * qMax(retryDelayMs, 0);
    plan.tailMs = replyWait();
    plan.quietGapMs = quietGapMs;
    plan.holdGapMs = holdGapMs;
    plan.wholeLines = true;
    return plan;
}

// The rest of a long reply, after its query: what the port holds, or the first bytes that
// come within the caller's delay three times over, the time the USB link's four polls give
// them; the calibration log's lines are as far apart as the instrument's steps take. Nothing
// is flushed here, so the bytes the query left stay for this read.
//
// The caller shows each read of the calibration log as a paragraph of its own, and the USB
// link, which reads after a pause, hands over whole lines. A read therefore ends at a line
// end, and a line that an adapter has cut is completed first, while its rest follows within
// the adapter's hold and the buffer has room. A table's closing line ends it as the query's
// tail would.
bool SPortQx7710::readResponse(char *buffer, int retryDelayMs, int bufferSize)
{
    if (!buffer || bufferSize < 2 || !serialPort || !serialPort->isOpen())
        return false;
    buffer[0] = '\0';
    SerialReplySource line(*this);
    const ReadResult got = m_reader.read(line, responsePlan(retryDelayMs, bufferSize, m_holdGapMs));
    const int count = got.bytes.size();
    std::memcpy(buffer, got.bytes.constData(), size_t(count));
    buffer[count] = '\0';
    qCDebug(lcWire, "read %d bytes", count);
    return got.ok() && count > 0;
}

// What waits unread is no part of this exchange's reply; the reader then takes the reply by
// this command's end rules.
void SPortQx7710::startExchange(const QString &command)
{
    flushRX();
    send(commandBytes(command));
    m_reader.begin(replyEnd(command));
}

qint64 SPortQx7710::send(const QByteArray &bytes)
{
    if (!serialPort->isOpen())
        return -1;
    const qint64 written = serialPort->write(bytes);
    serialPort->flush();
    return written;
}

// False when no data came within waitMs, and at once when the line is gone.
bool SPortQx7710::waitForData(int waitMs)
{
    if (!serialPort->isOpen())
        return false;
    if (serialPort->waitForReadyRead(waitMs))
        return true;
    const QSerialPort::SerialPortError error = serialPort->error();
    if (error == QSerialPort::ReadError || error == QSerialPort::ResourceError)
        dropLine();
    return false;
}

void SPortQx7710::dropLine()
{
    if (!serialPort->isOpen())
        return;
    qCDebug(lcWire, "Serial line lost (port error %d)", static_cast<int>(serialPort->error()));
    serialPort->close();
}
