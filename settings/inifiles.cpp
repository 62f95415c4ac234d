#include "inifiles.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTextCodec>

#include <algorithm>
#include <cstring>
#include <optional>

Q_LOGGING_CATEGORY(lcIniFiles, "qx.inifiles", QtInfoMsg)

// The reading is the one the files have always been read with, QSettings' INI reading of
// Qt 5.15: its lines, quotes and escapes, its sections read in name order, its notations. Only
// the serialised notations are decoded here and not there.

namespace
{
const QByteArray byteOrderMark("\xef\xbb\xbf");

// UTF-8 text of a piece of a value, as QSettings' codec decodes it piece by piece: a cut or
// invalid sequence gives a replacement character for each of its bytes. That codec also drops
// a byte order mark at the start of each piece; here a mark inside a value is a character.
QString fromUtf8(const char *data, int size)
{
    static QTextCodec *const codec = QTextCodec::codecForName("UTF-8");
    QString marks;
    const int markSize = byteOrderMark.size();
    while (size >= markSize && std::memcmp(data, byteOrderMark.constData(), markSize) == 0) {
        marks += QChar(0xfeff);
        data += markSize;
        size -= markSize;
    }
    return marks + codec->toUnicode(data, size);
}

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
QStringList unescapedValue(const QByteArray &str, int from, int to, bool utf8)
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
            result += utf8 ? fromUtf8(str.constData() + i, j - i)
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

// Keys and section names: "%XX" and "%UXXXX" stand for a character, "\" for "/".
QString unescapedKey(const QByteArray &key, int from, int to)
{
    QString result;
    int i = from;
    while (i < to) {
        const char ch = key.at(i);
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(ch);
            ++i;
            continue;
        }
        const bool wide = key.at(i + 1) == 'U';
        const int first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = first + digits <= to;
        const int code = ok ? key.mid(first, digits).toInt(&ok, 16) : 0;
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ushort(code));
        i = first + digits;
    }
    return result;
}

QByteArray escapedKey(const QString &key)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray result;
    for (const QChar c : key) {
        const ushort ch = c.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                   ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xff) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += hexDigits[(ch >> shift) & 0xf];
        }
    }
    return result;
}

// The form QSettings' reader needs to find a key: no empty part.
bool normalKey(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) &&
           !key.contains(QLatin1String("//"));
}

// The float variant: Qt 4's type number of float (135) and the float, both big-endian, as
// QDataStream wrote them for QSettings.
const QByteArray floatType("\0\0\0\x87", 4);

QByteArray floatVariantBytes(float value)
{
    quint32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes = floatType;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((bits >> shift) & 0xff);
    return bytes;
}

// The float the program writes; nothing for any other serialised value. QSettings hands those
// to QDataStream, which takes their type and element counts from the file: a crafted value
// crashes it.
std::optional<QVariant> floatVariant(const QString &text)
{
    if (!text.startsWith(QLatin1String("@Variant(")))
        return std::nullopt;
    const QString inner = text.mid(9, text.size() - 10);
    for (const QChar c : inner) {
        if (c.unicode() > 0xff)
            return std::nullopt;
    }
    const QByteArray bytes = inner.toLatin1();
    if (bytes.size() != 8 || !bytes.startsWith(floatType))
        return std::nullopt;
    quint32 bits = 0;
    for (int i = 4; i < 8; ++i)
        bits = (bits << 8) | uchar(bytes.at(i));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return QVariant(value);
}

// The arguments of "@Rect(1 2 3 4)" and its like, split as QSettings splits them: at each
// blank, and at a ")" that does not start a new argument.
QStringList notationArguments(const QString &text, int open)
{
    QStringList arguments;
    QString argument;
    for (int i = open + 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(')')) {
            arguments.append(argument);
        } else if (c == QLatin1Char(' ')) {
            arguments.append(argument);
            argument.clear();
        } else {
            argument.append(c);
        }
    }
    return arguments;
}

// What a text means, as QSettings decides it; nothing for a serialised value other than the
// program's float.
std::optional<QVariant> textValue(const QString &text)
{
    if (!text.startsWith(QLatin1Char('@')))
        return QVariant(text);
    if (text.endsWith(QLatin1Char(')'))) {
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return QVariant(text.mid(11, text.size() - 12).toLatin1());
        if (text.startsWith(QLatin1String("@String(")))
            return QVariant(text.mid(8, text.size() - 9));
        if (text.startsWith(QLatin1String("@Variant(")) ||
            text.startsWith(QLatin1String("@DateTime(")))
            return floatVariant(text);
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QStringList a = notationArguments(text, 5);
            if (a.size() == 4)
                return QVariant(QRect(a[0].toInt(), a[1].toInt(), a[2].toInt(), a[3].toInt()));
        } else if (text.startsWith(QLatin1String("@Size("))) {
            const QStringList a = notationArguments(text, 5);
            if (a.size() == 2)
                return QVariant(QSize(a[0].toInt(), a[1].toInt()));
        } else if (text.startsWith(QLatin1String("@Point("))) {
            const QStringList a = notationArguments(text, 6);
            if (a.size() == 2)
                return QVariant(QPoint(a[0].toInt(), a[1].toInt()));
        } else if (text == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (text.startsWith(QLatin1String("@@")))
        return QVariant(text.mid(1));
    return QVariant(text);
}

// A value of one text, or a list: texts, unless one of them is a notation other than "@@",
// which makes every element a value of its own.
std::optional<QVariant> entryValue(const QStringList &texts)
{
    if (texts.size() == 1)
        return textValue(texts.first());
    QStringList strings = texts;
    for (QString &text : strings) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (text.startsWith(QLatin1String("@@"))) {
            text.remove(0, 1);
            continue;
        }
        QVariantList values;
        for (const QString &element : texts) {
            const std::optional<QVariant> value = textValue(element);
            if (!value)
                return std::nullopt;
            values.append(*value);
        }
        return QVariant(values);
    }
    return QVariant(strings);
}

// A key's value as a file holds it.
struct IniEntry {
    QStringList texts; // the text, or a list's elements (two or more)
    QByteArray raw;    // the bytes from the first one after "=" and its blanks to the line's end
    // A line end after raw ends the line there (not so at an unfinished last line).
    bool rawEndsLine;
};

struct ParsedIni {
    bool utf8 = false;
    QMap<QString, IniEntry> entries; // keys QSettings can reach
    QList<QStringList> lineTexts;    // the texts of every line, in the order they are read
};

// Whether the bytes behind "key=" and a line end make a line that ends at that line end.
bool endsLine(const QByteArray &raw)
{
    const QByteArray line = "k=" + raw + '\n';
    int pos = 0;
    IniLine read;
    return nextIniLine(line, pos, read) && read.start + read.length == line.size() - 1;
}

// The sections of a file: the first pass of QSettings' reading, which collects the lines of
// each section name, in file order, before it reads any of them. The lines before the first
// heading begin with the file, byte order mark included.
QMap<QString, QByteArray> iniSections(const QByteArray &content, bool utf8)
{
    QMap<QString, QByteArray> sections; // "" for [General], else the name and "/"
    QString section;
    int sectionStart = 0;
    auto close = [&](int end) {
        QByteArray &lines = sections[section];
        if (!lines.isEmpty())
            lines += '\n';
        lines += content.mid(sectionStart, end - sectionStart);
    };
    int pos = utf8 ? byteOrderMark.size() : 0;
    IniLine line;
    while (nextIniLine(content, pos, line)) {
        if (content.at(line.start) != '[')
            continue;
        close(line.start);
        const int end = line.start + line.length;
        int bracket = content.indexOf(']', line.start);
        if (bracket < 0 || bracket >= end)
            bracket = end;
        const QByteArray name = content.mid(line.start + 1, bracket - line.start - 1).trimmed();
        if (name.compare("general", Qt::CaseInsensitive) == 0)
            section.clear();
        else if (name.compare("%general", Qt::CaseInsensitive) == 0)
            section = QString::fromLatin1(name.mid(1)) + QLatin1Char('/');
        else
            section = unescapedKey(name, 0, name.size()) + QLatin1Char('/');
        sectionStart = pos;
    }
    close(content.size());
    return sections;
}

// The second pass: the sections in name order, the lines of each in order; a key named again
// takes the later value.
ParsedIni parsedIni(const QByteArray &content)
{
    ParsedIni parsed;
    parsed.utf8 = content.startsWith(byteOrderMark);
    const QMap<QString, QByteArray> sections = iniSections(content, parsed.utf8);
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        const QByteArray &lines = section.value();
        int pos = 0;
        IniLine line;
        while (nextIniLine(lines, pos, line)) {
            if (line.equals < 0)
                continue;
            int keyEnd = line.equals;
            while (keyEnd > line.start &&
                   (lines.at(keyEnd - 1) == ' ' || lines.at(keyEnd - 1) == '\t'))
                --keyEnd;
            const QString key = section.key() + unescapedKey(lines, line.start, keyEnd);
            const int end = line.start + line.length;
            parsed.lineTexts.append(unescapedValue(lines, line.equals + 1, end, parsed.utf8));
            if (!normalKey(key))
                continue;
            IniEntry &entry = parsed.entries[key];
            entry.texts = parsed.lineTexts.last();
            // The reading skips the blanks in front of a value, as it drops those behind a key.
            int valueStart = line.equals + 1;
            while (valueStart < end &&
                   (lines.at(valueStart) == ' ' || lines.at(valueStart) == '\t'))
                ++valueStart;
            entry.raw = lines.mid(valueStart, end - valueStart);
            entry.rawEndsLine = endsLine(entry.raw);
        }
    }
    return parsed;
}

// A value as QSettings' INI writer spelt it, before escaping; nothing for a type the program
// does not write.
std::optional<QString> valueText(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    case QMetaType::Float: {
        const QByteArray bytes = floatVariantBytes(value.toFloat());
        return QLatin1String("@Variant(") + QLatin1String(bytes.constData(), bytes.size()) +
               QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default:
        return std::nullopt;
    }
}

// Control characters and everything above ASCII as escapes (a hex escape takes every hex digit
// that follows, so such a digit is escaped too); quotes around a value that holds a separator
// or begins or ends with a blank.
QByteArray escapedValue(const QString &text)
{
    QByteArray result;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : text) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') ||
                                  (ch >= 'A' && ch <= 'F'))) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1f || ch >= 0x7f) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                result += char(ch);
            }
        }
    }
    if (needsQuotes || result.startsWith(' ') || result.endsWith(' ')) {
        result.prepend('"');
        result += '"';
    }
    return result;
}

// How a value that stood in a file is written again: its own bytes, or, behind an unfinished
// last line, its text spelt anew (a list as QSettings spells one).
QByteArray spelling(const IniEntry &entry)
{
    if (entry.rawEndsLine)
        return entry.raw;
    QByteArrayList spelt;
    for (const QString &text : entry.texts)
        spelt.append(escapedValue(text));
    return spelt.join(", ");
}

QString fileNameOf(const QIODevice &device)
{
    const auto *file = qobject_cast<const QFileDevice *>(&device);
    return file ? file->fileName() : QString();
}

bool readIniDevice(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray content = device.readAll();
    map = readIniContent(content);
    qCDebug(lcIniFiles, "read %s: %d values", qUtf8Printable(fileNameOf(device)), map.size());
    return true;
}

bool writeIniDevice(QIODevice &device, const QSettings::SettingsMap &map)
{
    // QSettings writes into a new file that replaces the old one when it is complete, under its
    // lock, after it has read the old one again if that changed: the old file is still there
    // to take what the program does not read from.
    QByteArray previous;
    QFile old(fileNameOf(device));
    if (!old.fileName().isEmpty() && old.open(QIODevice::ReadOnly))
        previous = old.readAll();
    const QByteArray content = iniContent(map, previous);
    return device.write(content) == content.size();
}
} // namespace

bool sameIniValue(const QVariant &a, const QVariant &b)
{
    if (a.userType() != b.userType())
        return false;
    if (a.userType() == QMetaType::Float) {
        const float x = a.toFloat();
        const float y = b.toFloat();
        return std::memcmp(&x, &y, sizeof x) == 0;
    }
    if (a.userType() == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        return std::equal(x.cbegin(), x.cend(), y.cbegin(), y.cend(), sameIniValue);
    }
    return a == b;
}

QMap<QString, QStringList> iniValueTexts(const QByteArray &content)
{
    QMap<QString, QStringList> texts;
    const ParsedIni parsed = parsedIni(content);
    for (auto it = parsed.entries.cbegin(); it != parsed.entries.cend(); ++it)
        texts.insert(it.key(), it->texts);
    return texts;
}

QList<QStringList> iniLineTexts(const QByteArray &content)
{
    return parsedIni(content).lineTexts;
}

QSettings::SettingsMap readIniContent(const QByteArray &content)
{
    QSettings::SettingsMap values;
    const ParsedIni parsed = parsedIni(content);
    for (auto it = parsed.entries.cbegin(); it != parsed.entries.cend(); ++it) {
        if (const std::optional<QVariant> value = entryValue(it->texts))
            values.insert(it.key(), *value);
        else
            qCDebug(lcIniFiles, "value of %s is serialised, not as the program writes it: absent",
                    qUtf8Printable(it.key()));
    }
    return values;
}

QByteArray iniContent(const QSettings::SettingsMap &values, const QByteArray &previous)
{
    const ParsedIni before = parsedIni(previous);
    QMap<QString, QMap<QString, QByteArray>> sections;
    const auto place = [&sections](const QString &key, const QByteArray &value) {
        const int slash = key.indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : key.left(slash);
        sections[section][key.mid(slash + 1)] = value;
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const auto old = before.entries.constFind(it.key());
        if (old != before.entries.cend()) {
            const std::optional<QVariant> oldValue = entryValue(old->texts);
            if (oldValue && sameIniValue(*oldValue, it.value())) {
                place(it.key(), spelling(*old));
                continue;
            }
        }
        const std::optional<QString> text = valueText(it.value());
        if (!text) {
            qCDebug(lcIniFiles, "value of %s has a type the program does not write: not written",
                    qUtf8Printable(it.key()));
            continue;
        }
        place(it.key(), escapedValue(*text));
    }
    // The values the reading leaves out are in no map: they come from the file itself.
    for (auto it = before.entries.cbegin(); it != before.entries.cend(); ++it) {
        if (!values.contains(it.key()) && !entryValue(it->texts))
            place(it.key(), spelling(*it));
    }

    // The mark stays: the bytes of values kept as they stood may be UTF-8.
    QByteArray content = before.utf8 ? byteOrderMark : QByteArray();
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section != sections.cbegin())
            content += '\n';
        const QByteArray name = escapedKey(section.key());
        if (name.isEmpty())
            content += "[General]\n";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            content += "[%" + name + "]\n";
        else
            content += "[" + name + "]\n";
        for (auto key = section->cbegin(); key != section->cend(); ++key)
            content += escapedKey(key.key()) + '=' + key.value() + '\n';
    }
    return content;
}

std::unique_ptr<QSettings> openIniFile(const QString &fileName)
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("ini"), readIniDevice, writeIniDevice);
    const QFileInfo info(fileName);
    // Opening a FIFO would block until someone writes into it; a device or a directory holds
    // no settings either, and QSettings would try to replace it.
    if (info.exists() && !info.isFile()) {
        qCDebug(lcIniFiles, "%s is not a regular file: it reads as absent and nothing is written over it",
                qUtf8Printable(fileName));
        return nullptr;
    }
    return std::make_unique<QSettings>(fileName, format);
}

bool iniFileHoldsValues(const QString &fileName)
{
    if (!QFileInfo(fileName).isFile())
        return false;
    const std::unique_ptr<QSettings> settings = openIniFile(fileName);
    if (!settings)
        return false;
    // The program reads numbers, flags and texts: a list, a rectangle or an invalid value
    // gives it nothing but zeros.
    const QStringList keys = settings->allKeys();
    return std::any_of(keys.cbegin(), keys.cend(), [&settings](const QString &key) {
        const int type = settings->value(key).userType();
        return type == QMetaType::QString || type == QMetaType::QByteArray ||
               type == QMetaType::Float;
    });
}
