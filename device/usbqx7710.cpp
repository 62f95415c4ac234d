#include "usbqx7710.h"

#include "commands.h"
#include "wirelog.h"

#include <QThread>
#include <QtDebug>

#include <algorithm>
#include <cstring>

namespace
{

const char bridgeDescription[] = "FT232R USB UART";
constexpr ULONG baudRate = 115200;

constexpr unsigned long pauseAfterWriteMs = 200;
constexpr int pollCount = 4;
constexpr unsigned long pollIntervalMs = 500;
constexpr ULONG readTimeoutMs = 1000;
constexpr ULONG responseReadTimeoutMs = 2000;

constexpr int shortReplyBuffer = 256;  // identity, serial number, acknowledgements
constexpr int waitedReplyBuffer = 512; // sendCommand with the caller's wait
constexpr int queryReplyBuffer = 1024;


} // namespace

USBQx7710::USBQx7710(QObject *parent) : QObject(parent) {}

USBQx7710::~USBQx7710()
{
    // Nothing in the program destroys the transport, but a destroyed one must not keep the
    // bridge locked.
    if (ftHandle)
        FT_Close(ftHandle);
}

bool USBQx7710::requireConnected()
{
    if (connected)
        return true;
    lastError = ErrDeviceNotConnected;
    return false;
}

bool USBQx7710::openDevice()
{
    if (connected) {
        lastError = ErrDeviceAlreadyConnected;
        return false;
    }
    // Nothing a reply on an earlier connection left owed is owed on this one. Only here: a
    // close that fails keeps the bridge, and the line it carries, in use.
    m_tracker.reset();
    if (!openUsbDevice(bridgeDescription))
        return false;
    connected = true;
    return true;
}

bool USBQx7710::openUsbDevice(const char *description)
{
    lastError = 0;
    // Only the call's success matters: the open by description below finds the bridge.
    DWORD deviceCount = 0;
    if (FT_ListDevices(&deviceCount, nullptr, FT_LIST_NUMBER_ONLY) != FT_OK) {
        lastError = ErrList;
        return false;
    }
    if (FT_OpenEx(const_cast<char *>(description), FT_OPEN_BY_DESCRIPTION, &ftHandle) != FT_OK) {
        ftHandle = nullptr;
        lastError = ErrOpen;
        return false;
    }
    int failure = 0;
    if (FT_SetBaudRate(ftHandle, baudRate) != FT_OK)
        failure = ErrBaudRate;
    else if (FT_SetDataCharacteristics(ftHandle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE) !=
             FT_OK)
        failure = ErrDataCharacteristics;
    if (failure) {
        FT_Close(ftHandle);
        ftHandle = nullptr;
        lastError = failure;
        return false;
    }
    return true;
}

bool USBQx7710::closeDevice()
{
    if (!requireConnected())
        return false;
    qCDebug(lcWire, "closeDevice");
    if (FT_Close(ftHandle) != FT_OK) {
        lastError = ErrClose;
        return false;
    }
    ftHandle = nullptr;
    connected = false;
    return true;
}

bool USBQx7710::writeData(const char *bytes)
{
    // Whatever arrived since the last exchange (a late reply) must not be taken for the
    // answer to this command.
    settleBeforePurge();
    if (FT_Purge(ftHandle, FT_PURGE_RX | FT_PURGE_TX) != FT_OK) {
        lastError = ErrPurge;
        return false;
    }
    DWORD written = 0;
    if (FT_Write(ftHandle, const_cast<char *>(bytes), DWORD(std::strlen(bytes)), &written) !=
        FT_OK) {
        lastError = ErrWrite;
        return false;
    }
    qCDebug(lcWire, "write %d bytes -> %s", int(written), bytes);
    return true;
}

bool USBQx7710::readData(char *buffer, int bufferSize, unsigned expected, int *received,
                         int lineEndRoom)
{
    // Each poll appends to what earlier polls brought: the instrument's reply may well be
    // cut in two by the bridge's latency timer, and dropping the first piece would fail a
    // good exchange (which the main window treats as fatal).
    const int room = bufferSize - 1 - lineEndRoom;
    int total = 0;
    int latest = 0;
    buffer[0] = '\0';
    if (received)
        *received = 0;
    for (int poll = 1;; ++poll) {
        FT_SetTimeouts(ftHandle, readTimeoutMs, 0);
        const int got = readQueued(buffer + total, room - total, lineEndRoom);
        if (got < 0) {
            qCDebug(lcWire, "read error");
            lastError = ErrRead;
            return false;
        }
        if (got > 0) {
            latest = got;
            total += got;
            buffer[total] = '\0';
            if (received)
                *received = total;
        }
        qCDebug(lcWire, "read %d bytes -> %s", latest, buffer);
        if (unsigned(total) >= expected) {
            m_tracker.finish();
            return true;
        }
        if (poll == pollCount) {
            qCDebug(lcWire, "read timeout");
            m_tracker.finish();
            lastError = ErrTimeout;
            return false;
        }
        QThread::msleep(pollIntervalMs);
        qCDebug(lcWire, "read retry");
    }
}

// One poll's read: what the receive queue holds, at most `room` bytes, to `to`, through the
// reply tracker (an owed "\n" at its head is dropped). A read that fills its room on its
// reply's closing line, past the marker, goes on into the lineEndRoom kept for that line's
// end, a byte at a time and as far as it is queued: the caller's loop stops at the marker,
// and the line end must not be left to open the next reply, nor anything behind it taken.
// Returns the bytes kept, or -1 when FT_Read failed.
int USBQx7710::readQueued(char *to, int room, int lineEndRoom)
{
    int kept = 0;
    for (;;) {
        const int free = kept < room                     ? room - kept
                         : m_tracker.closingMarkerSeen() ? room + lineEndRoom - kept
                                                         : 0;
        DWORD queued = 0, unsent = 0, events = 0;
        FT_GetStatus(ftHandle, &queued, &unsent, &events);
        if (queued == 0 || free <= 0)
            return kept;
        const DWORD asked = kept < room ? std::min(queued, DWORD(free)) : 1;
        DWORD got = 0;
        if (FT_Read(ftHandle, to + kept, asked, &got) != FT_OK)
            return -1;
        kept += m_tracker.take(to + kept, int(got));
        // What was queued is in: one read a poll, as ever.
        if (got == 0 || asked == queued)
            return kept;
    }
}

bool USBQx7710::send(const QString &command, unsigned long pauseMs)
{
    if (!writeData(command.toLocal8Bit().constData()))
        return false;
    m_tracker.begin(replyEnd(command));
    QThread::msleep(pauseMs);
    return true;
}

bool USBQx7710::getIdentity(QString &identity)
{
    if (!requireConnected())
        return false;
    if (!send(qryIdn, pauseAfterWriteMs))
        return false;
    char buffer[shortReplyBuffer];
    const bool ok = readData(buffer, int(sizeof buffer), 29);
    // The caller gets whatever came, also after a time-out.
    identity = QString::fromUtf8(buffer);
    return ok;
}

bool USBQx7710::getSerialNumber(QString &serialNumber)
{
    if (!requireConnected())
        return false;
    if (!send(qrySn, pauseAfterWriteMs))
        return false;
    char buffer[shortReplyBuffer];
    const bool ok = readData(buffer, int(sizeof buffer), 14);
    serialNumber = QString::fromUtf8(buffer);
    if (serialNumber.size() > serialNumberLength) {
        serialNumber.remove(QStringLiteral("S/N="));
        serialNumber.truncate(serialNumberLength);
        return ok;
    }
    // A short reply is a failed read on an open link, not a lost connection; and when a
    // reply came, the read did not time out either: it says so. With nothing at all, or a
    // read error, the read's own code stays.
    if (!serialNumber.isEmpty() && (ok || lastError == ErrTimeout))
        lastError = ErrShortReply;
    return false;
}

bool USBQx7710::setCalFrequency(double frequency)
{
    if (!requireConnected())
        return false;
    return writeData(makeValueCommand(cmdScfr, frequency).toLocal8Bit().constData());
}

bool USBQx7710::setCalLevel(float level)
{
    if (!requireConnected())
        return false;
    return writeData(makeValueCommand(cmdSclv, level).toLocal8Bit().constData());
}

bool USBQx7710::setPortSettings(QString settings)
{
    Q_UNUSED(settings)
    return true;
}

bool USBQx7710::setRfOutput(bool on)
{
    if (!requireConnected())
        return false;
    if (!send(on ? cmdSiroOn : cmdSiroOff, pauseAfterWriteMs))
        return false;
    char buffer[shortReplyBuffer];
    int received = 0;
    const bool ok = readData(buffer, int(sizeof buffer), acknowledgementLength, &received);
    // This acknowledgement counts only in the fifth and sixth byte received.
    const QByteArray ack = replyOk.toLatin1();
    if (received >= 6 && buffer[4] == ack[0] && buffer[5] == ack[1])
        return ok;
    lastError = ErrNoAcknowledge;
    return false;
}

bool USBQx7710::sendCommand(QString command)
{
    if (!requireConnected())
        return false;
    char buffer[shortReplyBuffer];
    return acknowledged(command, pauseAfterWriteMs, buffer, int(sizeof buffer));
}

bool USBQx7710::sendCommand(QString command, quint16 waitMs)
{
    if (!requireConnected())
        return false;
    char buffer[waitedReplyBuffer];
    return acknowledged(command, waitMs, buffer, int(sizeof buffer));
}

bool USBQx7710::acknowledged(const QString &command, unsigned long pauseMs, char *buffer,
                             int bufferSize)
{
    // Where the command's own reply follows its acknowledgement (the calibration log, which
    // may begin at once), the acknowledgement is its six bytes: the rest stays queued for
    // readResponse.
    if (replyEnd(command).afterAcknowledgement)
        bufferSize = std::min(bufferSize, acknowledgementLength + 1);
    if (!send(command, pauseMs) || !readData(buffer, bufferSize, acknowledgementLength))
        return false;
    if (QString::fromUtf8(buffer).contains(replyOk))
        return true;
    lastError = ErrNoAcknowledge;
    return false;
}

bool USBQx7710::query(QString command, QString &reply, int expectedLength)
{
    if (!connected) {
        lastError = ErrDeviceNotConnected;
        qCDebug(lcWire, "not connected");
        return false;
    }
    if (!send(command, pauseAfterWriteMs))
        return false;
    char buffer[queryReplyBuffer];
    const bool ok = readData(buffer, int(sizeof buffer), unsigned(std::max(0, expectedLength)),
                             nullptr, closingLineEndRoomIn(int(sizeof buffer)));
    // Also after a failed read: the caller gets the partial text (or nothing).
    reply = QString::fromUtf8(buffer);
    return ok;
}

int USBQx7710::getLastError()
{
    return lastError;
}

QString USBQx7710::getErrorString()
{
    const QString common = commonErrorString(lastError);
    if (!common.isEmpty())
        return common;
    switch (lastError) {
    case ErrOpen:
        return QStringLiteral("USB open device error");
    case ErrClose:
        return QStringLiteral("USB cloase device error");
    case ErrTimeout:
        return QStringLiteral("USB timeout error");
    case ErrShortReply:
        return QStringLiteral("USB short reply error");
    default:
        return errUsb;
    }
}

void USBQx7710::flushRX()
{
    if (!ftHandle)
        return;
    settleBeforePurge();
    FT_Purge(ftHandle, FT_PURGE_RX);
}

void USBQx7710::settleBeforePurge()
{
    // The purge does not tell what it dropped. Any byte waiting arrived after the reply that
    // owes its "\n": whether it was that "\n" or not, the debt ends with the purge.
    if (!m_tracker.owesLineFeed())
        return;
    DWORD queued = 0, unsent = 0, events = 0;
    FT_GetStatus(ftHandle, &queued, &unsent, &events);
    m_tracker.discarded(queued);
}

bool USBQx7710::readResponse(char *buffer, int retryDelayMs, int bufferSize)
{
    if (!buffer || bufferSize < 1)
        return false;
    buffer[0] = '\0';
    const int lineEndRoom = closingLineEndRoomIn(bufferSize);
    for (int poll = 1;; ++poll) {
        FT_SetTimeouts(ftHandle, responseReadTimeoutMs, 0);
        const int got = readQueued(buffer, bufferSize - 1 - lineEndRoom, lineEndRoom);
        if (got < 0) {
            qCDebug(lcWire, "read error");
            lastError = ErrRead;
            return false;
        }
        qCDebug(lcWire, "read %d bytes", got);
        if (got > 0) {
            buffer[got] = '\0';
            m_tracker.finish();
            return true;
        }
        if (poll == pollCount) {
            qCDebug(lcWire, "read timeout");
            lastError = ErrTimeout;
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(std::max(0, retryDelayMs)));
        qCDebug(lcWire, "read retry");
    }
}
