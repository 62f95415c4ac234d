#include "inifiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

// The reading below follows QSettings' own INI reader (Qt 5.15) step by step: the vetting is
// only worth something if it sees exactly the texts that QSettings will decode. The fuzz
// target "ini_values" compares the two on every input it tries.

namespace
{
bool isIniSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isIniSpecial(char c)
{
    return c == '\n' || c == '\r' || c == '"' || c == ';' || c == '=' || c == '\\';
}

struct IniLine {
    int start = 0;
    int length = 0;
    int equals = -1; // position of the first "=" outside quotes, or -1
};

// The next logical line from pos on: quotes and an escaped line break continue a line, a ";"
// outside quotes starts a comment. False once nothing is left.
bool nextIniLine(const QByteArray &data, int &pos, IniLine &line)
{
    const int size = data.size();
    bool inQuotes = false;
    line.equals = -1;
    line.start = pos;
    while (line.start < size && isIniSpace(data.at(line.start)))
        ++line.start;

    int i = line.start;
    bool ended = false;
    while (i < size && !ended) {
        const char ch = data.at(i++);
        if (!isIniSpecial(ch))
            continue;
        switch (ch) {
        case '=':
            if (!inQuotes && line.equals == -1)
                line.equals = i - 1;
            break;
        case '\n':
        case '\r':
            if (i == line.start + 1) {
                ++line.start;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
            break;
        case '\\':
            if (i < size) {
                const char escaped = data.at(i++);
                if (i < size) {
                    const char next = data.at(i);
                    if ((escaped == '\n' && next == '\r') || (escaped == '\r' && next == '\n'))
                        ++i;
                }
            }
            break;
        case '"':
            inQuotes = !inQuotes;
            break;
        default: // ';'
            if (i == line.start + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isIniSpace(data.at(i)))
                    ++i;
                line.start = i;
            } else if (!inQuotes) {
                --i;
                ended = true;
            }
        }
    }
    pos = i;
    line.length = i - line.start;
    return line.length > 0;
}

char simpleEscape(char c)
{
    switch (c) {
    case 'a':
        return '\a';
    case 'b':
        return '\b';
    case 'f':
        return '\f';
    case 'n':
        return '\n';
    case 'r':
        return '\r';
    case 't':
        return '\t';
    case 'v':
        return '\v';
    case '"':
    case '?':
    case '\'':
    case '\\':
        return c;
    default:
        return 0;
    }
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void chopTrailingSpaces(QString &text, int limit)
{
    int n = text.size() - 1;
    while (n >= limit && (text.at(n) == QLatin1Char(' ') || text.at(n) == QLatin1Char('\t')))
        text.truncate(n--);
}

// The value between from and to: quotes, escapes and commas resolved. A list gives one entry
// per element, anything else a single entry.
QStringList unescapedValue(const QByteArray &str, int from, int to, QTextCodec *codec)
{
    QString result;
    QStringList list;
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false; // the current element had a quote: its blanks are kept
    int i = from;
    auto skipBlanks = [&] {
        while (i < to && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
    };

    skipBlanks();
    int chopLimit = 0;
    // Trailing blanks are dropped where the value or an element ends, back to the last escape
    // or quote; a value that ends inside an escape keeps them.
    bool endedInEscape = false;
    while (i < to && !endedInEscape) {
        const char c = str.at(i);
        if (c == '\\') {
            if (++i >= to) {
                endedInEscape = true;
                break;
            }
            const char escaped = str.at(i++);
            if (const char plain = simpleEscape(escaped)) {
                result += QLatin1Char(plain);
                chopLimit = result.size();
                continue;
            }
            // Hex and octal escapes take every digit that follows; the character is the low
            // 16 bits of the number.
            const bool hex = escaped == 'x' && i < to && hexDigit(str.at(i)) >= 0;
            const bool octal = escaped >= '0' && escaped <= '7';
            if (escaped == 'x' && i >= to) {
                endedInEscape = true;
                break;
            }
            if (hex || octal) {
                unsigned value = octal ? unsigned(escaped - '0') : 0u;
                while (i < to) {
                    const int digit = hex ? hexDigit(str.at(i))
                                          : (str.at(i) >= '0' && str.at(i) <= '7' ? str.at(i) - '0' : -1);
                    if (digit < 0)
                        break;
                    value = (value << (hex ? 4 : 3)) + unsigned(digit);
                    ++i;
                }
                result += QChar(ushort(value & 0xffffu));
                endedInEscape = i >= to;
                chopLimit = result.size();
                continue;
            }
            if ((escaped == '\n' || escaped == '\r') && i < to) {
                const char next = str.at(i);
                if ((next == '\n' || next == '\r') && next != escaped)
                    ++i;
            }
            // Any other escaped character is dropped.
            chopLimit = result.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = result.size();
                continue;
            }
        } else if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(result, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(result);
            result.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        } else {
            int j = i + 1;
            while (j < to && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
                ++j;
            result += codec ? codec->toUnicode(str.constData() + i, j - i)
                            : QString::fromLatin1(str.constData() + i, j - i);
            i = j;
        }
    }
    if (!endedInEscape && !quoted)
        chopTrailingSpaces(result, chopLimit);
    if (isList) {
        list.append(result);
        return list;
    }
    return QStringList{result};
}

bool acceptableValue(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')) || text.startsWith(QLatin1String("@@")))
        return true;
    if (text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@String(")))
        return true;
    // QSettings streams what follows "@Variant(" as Latin-1 bytes: the type (Qt 4's number
    // of float, 135), the four bytes of the float, and the closing parenthesis.
    static const QByteArray floatType("\0\0\0\x87", 4);
    const QByteArray streamed = text.mid(9).toLatin1();
    return text.startsWith(QLatin1String("@Variant(")) && streamed.size() == 9 &&
           streamed.startsWith(floatType) && streamed.endsWith(')');
}

bool allAcceptable(const QList<QStringList> &values)
{
    for (const QStringList &value : values) {
        for (const QString &text : value) {
            if (!acceptableValue(text))
                return false;
        }
    }
    return true;
}
} // namespace

QList<QStringList> iniValueTexts(const QByteArray &content)
{
    QList<QStringList> values;
    int pos = 0;
    QTextCodec *codec = nullptr;
    if (content.startsWith("\xef\xbb\xbf")) {
        // QSettings then reads the whole file as UTF-8.
        codec = QTextCodec::codecForName("UTF-8");
        pos = 3;
    }
    IniLine line;
    while (nextIniLine(content, pos, line)) {
        // A line that begins with "[" is a section heading, even with an "=" in it.
        if (content.at(line.start) == '[' || line.equals < 0)
            continue;
        values.append(unescapedValue(content, line.equals + 1, line.start + line.length, codec));
    }
    return values;
}

bool iniContentAcceptable(const QByteArray &content)
{
    return allAcceptable(iniValueTexts(content));
}

IniFileState iniFileState(const QString &fileName)
{
    // A directory, a device or a pipe is no settings file (and reading a pipe would block).
    if (!QFileInfo(fileName).isFile())
        return IniFileState::Absent;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return IniFileState::Absent;
    const QList<QStringList> values = iniValueTexts(file.readAll());
    if (values.isEmpty())
        return IniFileState::Absent;
    return allAcceptable(values) ? IniFileState::Usable : IniFileState::Refused;
}

void removeRefusedIniFile(const QString &fileName)
{
    if (iniFileState(fileName) == IniFileState::Refused)
        QFile::remove(fileName);
}
