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
// The closing lines' markers of the ADC table, of a factor table and of the calibration log
extern const QString adcEndMarker, fctEndMarker, calibrationEndMarker;
// Error texts
extern const QString errDeviceAlreadyConnected, errDeviceNotConnected, errGeneric, errRs232,
    errRs232Timeout, errUsb, errOutsideConversation;
// Capacitance-meter calibration files
extern const QString fileTypiCal, fileUserCal;

// An acknowledgement is six bytes, the last two "OK".
constexpr int acknowledgementLength = 6;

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

// How the reply to a command ends, as its bytes show it. The serial link's one reader
// (replyreader.h) ends every reply by these rules, so a rule cannot hold in one exchange and
// not in another. The USB link's polls end a reply by their own count of bytes; of these rules
// it takes the line end a reply still owes: a reply that stopped at the "\r" of its "\r\n"
// leaves the "\n" to come, and whichever exchange meets it first drops it.
struct ReplyEnd {
    enum Kind {
        // `lineEnd` closes the reply, with a value before it that may come after the expected
        // length: '\r' for the battery, '\n' for the temperature and the generator replies.
        LineEnd,
        // "\r\n", "\r" alone or no line end at all: the identity, the serial number, the
        // front-end and state queries, the FPGA version, the calibration flag and the
        // detector.
        OptionalLineEnd,
        // A table, or the calibration log that follows "#SACL*": its closing line, and that
        // line's "\r\n", end the reply.
        ClosingLine,
        // Nothing marks the end (the diagnostic lines, the wake-up answer, acknowledgements):
        // the line must fall quiet for longer than any adapter holds back bytes.
        None,
    };
    Kind kind = None;
    char lineEnd = '\0';    // LineEnd
    QString closing;        // ClosingLine: the closing line's marker
    bool closingAnywhere = false; // the marker may stand anywhere in its line (the log)
    // The reply comes behind the command's six-byte acknowledgement (the calibration log):
    // the acknowledgement is read to its sixth byte and no further, and what follows it is
    // neither flushed nor read with it.
    bool afterAcknowledgement = false;

    // True when a reply that stops at a "\r" still owes the "\n" of its "\r\n".
    bool endsWithCrLf() const
    {
        return kind == OptionalLineEnd || kind == ClosingLine ||
               (kind == LineEnd && lineEnd == '\n');
    }
    // Whether a line (without its "\r\n") is this reply's closing line.
    bool isClosingLine(const QString &line) const;
};
ReplyEnd replyEnd(const QString &command);

// A table's closing line: a line that begins with its marker ("ADC END", "FCT END"). The
// reader ends a table there and the table parser cuts the table there, so the two never
// disagree on where a table stops.
bool isClosingLine(const QString &line, const QString &marker);
