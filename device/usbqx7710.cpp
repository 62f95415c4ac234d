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
    // Nothing a reply on an earlier connection left owed is owed on this one.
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
    m_tracker.reset();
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

bool USBQx7710::readData(char *buffer, int bufferSize, unsigned expected, int *received)
{
    // Each poll appends to what earlier polls brought: the instrument's reply may well be
    // cut in two by the bridge's latency timer, and dropping the first piece would fail a
    // good exchange (which the main window treats as fatal).
    DWORD total = 0;
    DWORD latest = 0;
    buffer[0] = '\0';
    if (received)
        *received = 0;
    for (int poll = 1;; ++poll) {
        FT_SetTimeouts(ftHandle, readTimeoutMs, 0);
        DWORD queued = 0, unsent = 0, events = 0;
        FT_GetStatus(ftHandle, &queued, &unsent, &events);
        const DWORD room = DWORD(bufferSize - 1) - total;
        if (queued > 0 && room > 0) {
            DWORD got = 0;
            if (FT_Read(ftHandle, buffer + total, std::min(queued, room), &got) != FT_OK) {
                qCDebug(lcWire, "read error");
                lastError = ErrRead;
                return false;
            }
            // A "\n" the reply before still owes is no part of this one.
            got = DWORD(m_tracker.take(buffer + total, int(got)));
            latest = got;
            total += got;
            buffer[total] = '\0';
            if (received)
                *received = int(total);
        }
        qCDebug(lcWire, "read %d bytes -> %s", int(latest), buffer);
        if (total >= expected) {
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
    const bool ok = readData(buffer, int(sizeof buffer), 6, &received);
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
    if (!send(command, pauseAfterWriteMs) || !readData(buffer, int(sizeof buffer), 6))
        return false;
    if (QString::fromUtf8(buffer).contains(replyOk))
        return true;
    lastError = ErrNoAcknowledge;
    return false;
}

bool USBQx7710::sendCommand(QString command, quint16 waitMs)
{
    if (!requireConnected())
        return false;
    char buffer[waitedReplyBuffer];
    if (!send(command, waitMs) || !readData(buffer, int(sizeof buffer), 6))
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
    const bool ok = readData(buffer, int(sizeof buffer), unsigned(std::max(0, expectedLength)));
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
    for (int poll = 1;; ++poll) {
        FT_SetTimeouts(ftHandle, responseReadTimeoutMs, 0);
        DWORD queued = 0, unsent = 0, events = 0;
        FT_GetStatus(ftHandle, &queued, &unsent, &events);
        DWORD got = 0;
        if (queued > 0 && bufferSize > 1) {
            const DWORD room = DWORD(bufferSize - 1);
            if (FT_Read(ftHandle, buffer, std::min(queued, room), &got) != FT_OK) {
                qCDebug(lcWire, "read error");
                lastError = ErrRead;
                return false;
            }
            got = DWORD(m_tracker.take(buffer, int(got)));
        }
        qCDebug(lcWire, "read %d bytes", int(got));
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
