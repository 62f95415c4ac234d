#include "sportqx7710.h"

#include "commands.h"
#include "comports.h"
#include "linkconversation.h"
#include "wirelog.h"

#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <vector>

namespace
{

constexpr int sendLimit = 4;         // sends of one query
constexpr int acknowledgeChunks = 4; // chunks read for one acknowledgement
constexpr int acknowledgeBytes = 6;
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

// The bytes actually received (none for a failed read).
QByteArray received(const char *buffer, qint64 count)
{
    return count > 0 ? QByteArray(buffer, static_cast<int>(count)) : QByteArray();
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
    return chunk.size() >= acknowledgeBytes &&
           chunk.mid(acknowledgeBytes - 2, 2) == replyOk.toLatin1();
}

} // namespace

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
    serialPort->setPortName(comPortLocation(fields.value(0)));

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
    readReply(qrySn, serialNumber, serialNumberChunkBytes);
    serialNumber.remove(0, serialNumberPrefixLength);
    // The number is the ten characters before the line end, however the reply came in.
    const int lineEnd = serialNumber.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (lineEnd >= 0)
        serialNumber.truncate(lineEnd);
    serialNumber.truncate(serialNumberLength);
    return !serialNumber.isEmpty();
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
    flushRX();
    send(commandBytes(on ? cmdSiroOn : cmdSiroOff));
    QByteArray chunk;
    if (!readAcknowledgeChunk(chunk, replyWait())) {
        lastError = ErrReplyTimeout;
        return false;
    }
    if (isAcknowledgement(chunk))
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
    flushRX();
    send(bytes);
    QByteArray chunk;
    for (int attempt = 0; attempt < acknowledgeChunks; ++attempt) {
        if (!readAcknowledgeChunk(chunk, waitMs)) {
            lastError = ErrReplyTimeout;
            return false;
        }
        qCDebug(lcWire, "sendCommand: Write %s, Read %s, Retry=%d", bytes.constData(),
                chunk.constData(), attempt);
        if (isAcknowledgement(chunk)) {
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
// the next chunk. False when the wait runs out before the six bytes are in.
bool SPortQx7710::readAcknowledgeChunk(QByteArray &chunk, int waitMs)
{
    chunk.clear();
    const QDeadlineTimer due(waitMs);
    char buffer[acknowledgeBytes];
    while (chunk.size() < acknowledgeBytes) {
        // What the port has already buffered comes first: waitForReadyRead only reports new
        // data.
        if (serialPort->bytesAvailable() == 0) {
            const qint64 remainingMs = due.remainingTime();
            if (remainingMs <= 0 || !waitForData(static_cast<int>(remainingMs)))
                return false;
        }
        // Nothing read where bytes were reported is a failed read, not a reason to go round
        // again without looking at the clock.
        const qint64 count = readChunk(buffer, acknowledgeBytes - chunk.size());
        if (count <= 0)
            return false;
        chunk.append(buffer, static_cast<int>(count));
    }
    return true;
}

bool SPortQx7710::query(QString command, QString &reply, int expectedLength)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        return false;
    }
    reply.clear();
    const QByteArray bytes = commandBytes(command);
    for (int sends = 0; sends < sendLimit; ++sends) {
        flushRX();
        send(bytes);
        bool whole = false;
        const QByteArray got = gatherReply(command, qMax(expectedLength, 0), false, &whole);
        // One answer only: a resend's reply replaces the earlier one, and a resend that
        // brought nothing leaves it.
        if (!got.isEmpty())
            reply = chunkText(got.constData(), got.size());
        if (whole)
            break;
    }
    return !reply.isEmpty();
}

namespace
{

// Where the reply's own text begins: line ends before its first character are the stray end
// of an earlier reply, not this one's.
int replyStart(const QByteArray &reply)
{
    int start = 0;
    while (start < reply.size() && (reply.at(start) == '\r' || reply.at(start) == '\n'))
        ++start;
    return start;
}

// True when the reply has reached its line end.
bool reachedLineEnd(const QByteArray &reply, char lineEnd)
{
    return lineEnd != '\0' && reply.indexOf(lineEnd, replyStart(reply)) >= 0;
}

} // namespace

// One send's reply as the line brings it: a UART's FIFO or a USB adapter's packets hand it
// over in pieces, so the pieces are added up until they hold the expected length, and then
// the rest of the line is read. Only a wait that runs out ends the gathering short (a line
// that never falls silent ends it too); endAtLineEnd also ends it at the reply's line end.
// *whole tells whether the expected length was reached.
QByteArray SPortQx7710::gatherReply(const QString &command, int length, bool endAtLineEnd,
                                    bool *whole)
{
    *whole = false;
    const char lineEnd = replyLineEnd(command);
    std::vector<char> buffer(static_cast<size_t>(qMax(length, 1)));
    QByteArray got;
    const QDeadlineTimer collecting(replyCollectLimitMs);
    while (!collecting.hasExpired()) {
        // What the port has already buffered comes first: waitForReadyRead only reports new
        // data.
        if (serialPort->bytesAvailable() == 0 && !waitForData(replyWait()))
            break;
        // Never past the expected length: what follows it is the tail's to read.
        const qint64 count = readChunk(buffer.data(), length - got.size());
        const QByteArray piece = received(buffer.data(), count);
        qCDebug(lcWire, "Read=%s, l=%d", piece.constData(), static_cast<int>(count));
        if (count < 0)
            break;
        got += piece;
        if (got.size() >= length) {
            *whole = true;
            return got + readTail(got, command);
        }
        if (endAtLineEnd && reachedLineEnd(got, lineEnd))
            break;
    }
    return got;
}

// The expected length is only the head of some replies ("BAT= " of "BAT= 8.200\r", the
// prefix of "TGF= 15000000.0\r\n"): the value follows on the line. Left there, it would be
// thrown away by the next flushRX, or, arriving after it, be read as the next reply. So the
// rest is taken up to the reply's line end, however late it comes within the reply wait.
// A reply that may come without a line end, or with "\r" alone, has no value still to come
// once it has its expected length: it is complete when the line falls quiet for a moment,
// and so is a reply with no line end of its own. A full reply wait for a line end that never
// comes would otherwise be spent on every such reply. The tail takes at most one reply wait
// and one receive buffer: what is left stays on the port for readResponse.
QByteArray SPortQx7710::readTail(const QByteArray &head, const QString &command)
{
    const char lineEnd = replyLineEnd(command);
    const bool endsWhenQuiet = lineEnd == '\0' || replyLineEndOptional(command);
    QByteArray tail;
    char buffer[receiveBufferBytes];
    const QDeadlineTimer tailDue(replyWait());
    while (tail.size() < receiveBufferBytes && !reachedLineEnd(head + tail, lineEnd)) {
        if (serialPort->bytesAvailable() == 0) {
            int waitMs = static_cast<int>(tailDue.remainingTime());
            if (endsWhenQuiet)
                waitMs = qMin(waitMs, quietGapMs);
            if (waitMs <= 0 || !waitForData(waitMs))
                break;
        }
        const qint64 count = readChunk(buffer, receiveBufferBytes - tail.size());
        if (count <= 0)
            break;
        tail.append(buffer, static_cast<int>(count));
        qCDebug(lcWire, "Read=%s, l=%d", received(buffer, count).constData(),
                static_cast<int>(count));
    }
    return tail;
}

// The identity and serial-number reads: one send, then the reply up to a full chunk and the
// rest of its line, or up to its line end, or until a wait runs out. No error code is set:
// the caller sees only the result.
bool SPortQx7710::readReply(const QString &command, QString &out, int chunkBytes)
{
    out.clear();
    flushRX();
    send(commandBytes(command));
    bool whole = false;
    const QByteArray got = gatherReply(command, chunkBytes, true, &whole);
    out = chunkText(got.constData(), got.size());
    return !out.isEmpty();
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
    qCDebug(lcWire, "flushRX l=%d s=%s", discarded.size(), discarded.constData());
}

// The rest of a long reply, after its query: what the port holds, or the first bytes that
// come within the caller's delay three times over, the time the USB link's four polls give
// them; the calibration log's lines are as far apart as the instrument's steps take. Nothing
// is flushed here, so the bytes the query left stay for this read.
//
// The caller shows each read of the calibration log as a paragraph of its own, and the USB
// link, which reads after a pause, hands over whole lines. A line that an adapter's packet
// or a UART's FIFO has cut is therefore completed first, while its rest follows within the
// quiet gap and the buffer has room.
bool SPortQx7710::readResponse(char *buffer, int retryDelayMs, int bufferSize)
{
    if (!buffer || bufferSize < 2 || !serialPort || !serialPort->isOpen())
        return false;
    buffer[0] = '\0';
    if (serialPort->bytesAvailable() == 0 &&
        !waitForData(responseRetryPauses * qMax(retryDelayMs, 0)))
        return false;
    const int room = bufferSize - 1;
    int count = 0;
    const QDeadlineTimer lineDue(replyWait());
    for (;;) {
        const qint64 got = readChunk(buffer + count, room - count);
        if (got <= 0)
            break;
        count += static_cast<int>(got);
        if (count == room || buffer[count - 1] == '\n' || lineDue.hasExpired())
            break;
        if (serialPort->bytesAvailable() == 0 && !waitForData(quietGapMs))
            break;
    }
    qCDebug(lcWire, "read %d bytes", count);
    buffer[count] = '\0';
    return count > 0;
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

qint64 SPortQx7710::readChunk(char *buffer, int maxBytes)
{
    return serialPort->read(buffer, maxBytes);
}

void SPortQx7710::dropLine()
{
    if (!serialPort->isOpen())
        return;
    qCDebug(lcWire, "Serial line lost (port error %d)", static_cast<int>(serialPort->error()));
    serialPort->close();
}
