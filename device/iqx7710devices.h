#pragma once
// The one contract between the windows and the instrument.
//
// Every window talks to the QX7710 through a pointer to IQx7710Devices and never learns
// which transport sits behind it: SPortQx7710 (a COM port) or USBQx7710 (the FT232R bridge
// through the D2XX calls). The start window makes one transport per connection attempt; the
// main window hands the same pointer to every tool window it opens.
//
// Rules every transport keeps, because the callers rely on them:
//  - Each operation blocks the GUI thread until its exchange ends; every wait is bounded.
//  - Failure is reported by the result false; the code is then in lastError (always
//    negative) and its text in getErrorString(). Success never clears lastError (only the
//    USB open starts each attempt from 0). The serial identity, serial-number and query
//    reads set no code when nothing came: the caller then reads an earlier failure's code.
//  - closeDevice, getIdentity, getSerialNumber, setCalFrequency, setCalLevel, setRfOutput,
//    both sendCommand and query start with the connected check: on a closed link they set
//    -201 and return false without touching the wire. openDevice on an open link sets -200.
//  - getIdentity, getSerialNumber and query replace whatever the caller's string held.
//  - Commands are written exactly as passed (local 8-bit encoding, no line ending added).
//
// One conversation with the instrument at a time (LinkConversation, linkconversation.h).
// The windows block the GUI thread for their exchanges but let pending events run between
// them and inside their boxes (always through LinkConversation's yield), so a click, a
// timer or a close can arrive in the middle of a run. Therefore:
//  - The device every window holds is the guard around the transport
//    (LinkConversation::guard). It answers only while a conversation is under way and has
//    not yielded, when nothing but that run's own code can be executing. Any other call
//    never reaches the wire: it aborts naming the caller in the checked builds (Debug,
//    sanitizers) and is refused with ErrOutsideConversation otherwise.
//  - Whatever starts talking on its own (an operator's action, a poll's tick, a close)
//    begins a LinkConversation and holds it to its end; what a run calls without yielding
//    joins it (Join).
//  - A nested event loop the run begins without the yield aborts naming its caller in the
//    checked builds and is logged (qx.link) otherwise.
//  - Refused because the link is busy: an operator's action sends nothing (a long run
//    disables its controls meanwhile), a poll skips its tick, a close waits for the end of
//    the run (whenFree) or makes the run stop at its next step.
//  - A path that gives up on the instrument calls abandon() before its box: the polls stop
//    and no conversation begins any more.
//
// The order of the virtual functions below is fixed: it is the order of the virtual table.

#include <QString>
#include <QtGlobal>

class IQx7710Devices
{
public:
    virtual ~IQx7710Devices() {}

    virtual bool openDevice() = 0;
    virtual bool closeDevice() = 0;
    virtual bool getIdentity(QString &identity) = 0;
    virtual bool getSerialNumber(QString &serialNumber) = 0;
    virtual bool setCalFrequency(double frequency) = 0;
    virtual bool setCalLevel(float level) = 0;
    // Stores "COM<n>,115200,8,N,1" for the next openDevice; the USB transport ignores it.
    virtual bool setPortSettings(QString settings) = 0;
    virtual bool setRfOutput(bool on) = 0;
    virtual bool sendCommand(QString command) = 0;
    // The same with the caller's own wait (ms) for the acknowledgement.
    virtual bool sendCommand(QString command, quint16 waitMs) = 0;
    // expectedLength: the number of reply bytes the caller waits for.
    virtual bool query(QString command, QString &reply, int expectedLength) = 0;
    virtual int getLastError() = 0;
    virtual QString getErrorString() = 0;
    // Discards received bytes that nobody has read.
    virtual void flushRX() = 0;
    // After a query: waits (pausing retryDelayMs between polls) for more reply bytes and
    // delivers them as zero-terminated text. bufferSize is the capacity of buffer in bytes,
    // terminator included; a transport never writes past it.
    virtual bool readResponse(char *buffer, int retryDelayMs, int bufferSize) = 0;

    bool connected = false;
    int lastError = 0;
};

// Error codes shared by both transports; their texts are in commands.h.
enum CommonDeviceError : int {
    ErrDeviceAlreadyConnected = -200,
    ErrDeviceNotConnected = -201,
    ErrGeneric = -202,
    // A call on a conversation's device outside that conversation (see above).
    ErrOutsideConversation = -203,
};

// Text of the common codes, or an empty string for a code the transport must name itself.
QString commonErrorString(int code);

// The interface's own value-command builders (fixed decimals). The windows use
// valueCommand() from commands.h instead, which writes reals in the general format.
QString makeValueCommand(const QString &prefix, double value); // 6 decimals
QString makeValueCommand(const QString &prefix, float value);  // 3 decimals
QString makeValueCommand(const QString &prefix, int value);
