/*
 * Supplies the command texts, turns a prefix and a value into a complete command, and tells from a
 * command's text how its reply will end. The valueCommand() overloads differ only in how they
 * write the value; one helper then adds the space and the terminator. replyEnd() compares the
 * command with the same constants that senders use and fills a ReplyEnd, whose isClosingLine() the
 * reader can then ask about each line of a table or log. The constants are namespace-scope
 * objects, so static initialisers in other source files cannot count on them being built.
 */
#include "commands.h"

#include <algorithm>
#include <initializer_list>

// replyEnd() recognises queries by their whole text, so a query spelled differently where it is
// sent loses its rule and falls back to None.
const QString qryIdn = QStringLiteral("#?IDN*");
const QString qrySn = QStringLiteral("#?S/N*");
const QString qryTgf = QStringLiteral("#?TGF*");
const QString qryTga = QStringLiteral("#?TGA*");
const QString qryIro = QStringLiteral("#?IRO*");
const QString qryIpa = QStringLiteral("#?IPA*");
const QString qryIat = QStringLiteral("#?IAT*");
const QString qryIhp = QStringLiteral("#?IHP*");
const QString qryIcm = QStringLiteral("#?ICM*");
const QString qryItg = QStringLiteral("#?ITG*");
const QString qryIps = QStringLiteral("#?IPS*");
const QString qryBat = QStringLiteral("#?BAT*");
const QString qryMod = QStringLiteral("#?MOD*");
const QString qryTmp = QStringLiteral("#?TMP*");
// It has no branch in replyEnd(), so its reply is of kind None.
const QString qryDgn = QStringLiteral("#?DGN*");
const QString qryFpga = QStringLiteral("#?FPGA*");
const QString qryCal = QStringLiteral("#?CAL*");

const QString cmdSmodh = QStringLiteral("#SMODH*");
const QString cmdSmoda = QStringLiteral("#SMODA*");
const QString cmdSoff = QStringLiteral("#SOFF*");
const QString cmdSiroOn = QStringLiteral("#SIRO ON*");
const QString cmdSiroOff = QStringLiteral("#SIRO OFF*");
const QString cmdSipaOn = QStringLiteral("#SIPA ON*");
const QString cmdSipaOff = QStringLiteral("#SIPA OFF*");
const QString cmdSihpOn = QStringLiteral("#SIHP ON*");
const QString cmdSihpOff = QStringLiteral("#SIHP OFF*");
const QString cmdSicmOn = QStringLiteral("#SICM ON*");
const QString cmdSicmOff = QStringLiteral("#SICM OFF*");
const QString cmdChgs = QStringLiteral("#CHGS*");
const QString cmdSgtx100 = QStringLiteral("#SGTX 100*");

// These carry no terminator and are not commands by themselves; valueCommand() completes them.
const QString cmdSmaf = QStringLiteral("#SMAF");
const QString cmdScfr = QStringLiteral("#SCFR");
const QString cmdSclv = QStringLiteral("#SCLV");
const QString cmdSiat = QStringLiteral("#SIAT");
const QString cmdSitg = QStringLiteral("#SITG");
const QString cmdStgs = QStringLiteral("#STGS");
const QString cmdStgf = QStringLiteral("#STGF");
const QString cmdStga = QStringLiteral("#STGA");
const QString cmdSips = QStringLiteral("#SIPS");

const QString wordOnUpper = QStringLiteral("ON");
const QString wordOffUpper = QStringLiteral("OFF");
const QString wordOff = QStringLiteral("Off");
const QString replyOk = QStringLiteral("OK");
const QString cmdEnd = QStringLiteral("*");

const QString adcEndMarker = QStringLiteral("ADC END");
const QString fctEndMarker = QStringLiteral("FCT END");
const QString calibrationEndMarker = QStringLiteral("Successfully Terminated");

const QString errDeviceAlreadyConnected = QStringLiteral("Device already connected");
const QString errDeviceNotConnected = QStringLiteral("Device not connected");
const QString errGeneric = QStringLiteral("Generic error");
const QString errRs232 = QStringLiteral("RS232 error");
const QString errRs232Timeout = QStringLiteral("RS232 timeout error");
const QString errUsb = QStringLiteral("USB error");
const QString errOutsideConversation = QStringLiteral("Link busy with another exchange");

const QString fileTypiCal = QStringLiteral("TypiCal.dat");
const QString fileUserCal = QStringLiteral("UserCal.dat");

// Twenty groups of sixteen give the 320 bytes, and the closing 0 fills the extra element. If
// wakeUpSequenceLength grew without more groups, the rest of the array would be zeros; if it
// shrank, the initialiser would no longer fit.
const char wakeUpSequence[wakeUpSequenceLength + 1] = {
#define QX_F16 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F
    QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16,
    QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, QX_F16, 0
#undef QX_F16
};

QString wakeUpCommand()
{
    // The explicit length keeps the closing zero out of the string. Latin-1 maps each byte to one
    // character, so the string has 320 characters.
    return QString::fromLatin1(wakeUpSequence, wakeUpSequenceLength);
}

static QString fillValueCommand(const QString &prefix, const QString &value)
{
    // The placeholders are filled one after another, so neither prefix nor value may contain a
    // percent sign followed by a digit. "#SIAT" and "5" give "#SIAT 5*".
    return QString("%1 %2%3").arg(prefix).arg(value).arg(cmdEnd);
}

// The argument's type decides the text sent: the int 10000000 goes out as "10000000", the double
// 1e7 as "1e+07".
QString valueCommand(const QString &prefix, int value)
{
    return fillValueCommand(prefix, QString::number(value));
}

QString valueCommand(const QString &prefix, double value)
{
    // The text QString::arg(double) gives by default ('g', six significant digits, exponent of
    // at least two digits), always with the C locale: a German desktop must still send
    // "1.5e+07", never "1,5e+07".
    return fillValueCommand(prefix, QString::number(value, 'g', 6));
}

// The word is neither checked nor changed in case, so wordOff and wordOffUpper make different
// commands: "Off*" and "OFF*" at the end.
QString valueCommand(const QString &prefix, const QString &word)
{
    return fillValueCommand(prefix, word);
}

namespace
{

bool isOneOf(const QString &command, std::initializer_list<QString> commands)
{
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

} // namespace

// A command that matches no branch keeps the defaults, kind None with an empty marker. That covers
// the value commands, such as "#SIAT 5*".
ReplyEnd replyEnd(const QString &command)
{
    static const QString detector = QStringLiteral("#?DET*");
    static const QString adcTable = QStringLiteral("#?ADC*");
    // The factor table's query carries a parameter, so it is matched by its start and its
    // terminator instead of its whole text. The trailing space is part of the match: "#?FCT 3*"
    // fits, "#?FCT*" does not.
    static const QString factorTable = QStringLiteral("#?FCT ");
    static const QString selfCalibration = QStringLiteral("#SACL*");
    ReplyEnd end;
    if (command == qryBat) {
        end.kind = ReplyEnd::LineEnd;
        // With '\r' as the line end, endsWithCrLf() is false, so no "\n" is expected after this
        // reply. The '\n' replies below do owe one when they stop at "\r".
        end.lineEnd = '\r';
    } else if (isOneOf(command, {qryTmp, qryTgf, qryTga})) {
        end.kind = ReplyEnd::LineEnd;
        end.lineEnd = '\n';
    } else if (isOneOf(command, {qryIdn, qrySn, qryIps, qryIat, qryMod, qryIpa, qryIhp, qryIro,
                                 qryIcm, qryFpga, qryItg, qryCal, detector})) {
        end.kind = ReplyEnd::OptionalLineEnd;
    } else if (command == adcTable) {
        end.kind = ReplyEnd::ClosingLine;
        end.closing = adcEndMarker;
    } else if (command.startsWith(factorTable) && command.endsWith(cmdEnd)) {
        end.kind = ReplyEnd::ClosingLine;
        end.closing = fctEndMarker;
    } else if (command == selfCalibration) {
        end.kind = ReplyEnd::ClosingLine;
        // The log's last line tells its end in words of its own, after the step it closes.
        end.closing = calibrationEndMarker;
        // With the default, a line like "Step 4 Successfully Terminated" would not count, because
        // the marker does not begin it, and the end of the log would be missed.
        end.closingAnywhere = true;
        end.afterAcknowledgement = true;
    }
    return end;
}

bool isClosingLine(const QString &line, const QString &marker)
{
    // Text after the marker is allowed. An empty marker would match every line, so callers must
    // pass a real one.
    return line.startsWith(marker);
}

bool ReplyEnd::isClosingLine(const QString &line) const
{
    // The kind and the empty-marker test come first, so a reply without a closing line never
    // reports one. The leading :: is needed because the member hides the free function of the same
    // name.
    return kind == ClosingLine && !closing.isEmpty() &&
           (closingAnywhere ? line.contains(closing) : ::isClosingLine(line, closing));
}
