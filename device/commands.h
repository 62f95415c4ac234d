#pragma once
// The instrument's command vocabulary. Commands are ASCII framed by '#' and '*'; queries
// begin with "#?". Each shared text is defined once here; commands that only one window
// sends are written where they are sent.

#include <QByteArray>
#include <QString>

// Queries
extern const QString qryIdn, qrySn, qryTgf, qryTga, qryIro, qryIpa, qryIat, qryIhp, qryIcm,
    qryItg, qryIps, qryBat, qryMod, qryTmp, qryDgn, qryFpga, qryCal;
// Fixed commands
extern const QString cmdSmodh, cmdSmoda, cmdSoff, cmdSiroOn, cmdSiroOff, cmdSipaOn, cmdSipaOff,
    cmdSihpOn, cmdSihpOff, cmdSicmOn, cmdSicmOff, cmdChgs, cmdSgtx100;
// Value prefixes ("<prefix> <value>*")
extern const QString cmdSmaf, cmdScfr, cmdSclv, cmdSiat, cmdSitg, cmdStgs, cmdStgf, cmdStga,
    cmdSips;
// Value words, acknowledgement and terminator
extern const QString wordOnUpper, wordOffUpper, wordOff, replyOk, cmdEnd;
// Error texts
extern const QString errDeviceAlreadyConnected, errDeviceNotConnected, errGeneric, errRs232,
    errRs232Timeout, errUsb, errOutsideConversation;
// Capacitance-meter calibration files
extern const QString fileTypiCal, fileUserCal;

// The serial number the instrument reports after its "S/N=" prefix has ten characters.
constexpr int serialNumberLength = 10;

// The burst that wakes a switched-off instrument: 320 bytes of 0x0F, no framing, no zero byte.
constexpr int wakeUpSequenceLength = 320;
extern const char wakeUpSequence[wakeUpSequenceLength + 1];
// The burst as the string that query() is given, so that exactly 320 bytes go out.
QString wakeUpCommand();
// The reply length the burst is sent with, and how long a woken instrument needs before it
// takes commands (it chatters meanwhile: flushRX after the pause).
constexpr int wakeUpReplyLength = 10;
constexpr unsigned long wakeUpSettleMs = 5000;

// Value commands the windows send: "<prefix> <value>*". Integers in decimal; reals in the
// general format with six significant digits (10 MHz travels as 1e+07), always with the
// C locale's decimal point; words as they are.
QString valueCommand(const QString &prefix, int value);
QString valueCommand(const QString &prefix, double value);
QString valueCommand(const QString &prefix, const QString &word);

// The character that closes the reply to a command: '\r' for the battery reply, '\n' for the
// replies that end with "\r\n" (or "\n" alone), '\0' for a reply with no line end of its own
// (the diagnostic lines, the tables, the wake-up answer, acknowledgements).
char replyLineEnd(const QString &command);
// True for the replies with '\n' above that may also come with "\r" alone or with no line end
// at all: the identity, the serial number, the front-end and state queries, the FPGA version
// and the detector. Once such a reply has its expected length, a line end (or its "\n") that
// does not follow at once is not worth a long wait. The battery, temperature and generator
// replies always close their value, which follows the expected length, with their line end.
bool replyLineEndOptional(const QString &command);
