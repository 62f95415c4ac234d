// The program's INI format on any input, checked four ways:
// - QSettings in the program's format gives exactly the values of the format's own reading
//   (the registration, QSettings' cache and key handling add nothing and lose nothing);
// - QSettings' own INI reader reads the input as the format's reading does, but for the
//   deliberate differences below;
// - what the writer writes over the input keeps every value: the same values, type and bits,
//   and the same texts for the values the reading leaves out; writing again gives the same
//   bytes, and QSettings' own reader reads the written file as it reads the input;
// - QSettings' own INI writer writes the same bytes for the values of the types the program
//   writes.
//
// Deliberate differences from QSettings' reader:
// - A byte order mark inside a value of a UTF-8 file. QSettings' codec drops one at the start
//   of each piece of a value it decodes (the pieces end at quotes, escapes and commas), so
//   whether the mark counts would depend on what stands in front of it; here it is a
//   character wherever it stands.
// - Serialised values ("@Variant(...)", "@DateTime(...)") other than the program's float.
//   QSettings decodes them through QDataStream with a type and element counts taken from the
//   file; here they are absent, and the writer keeps them as they stand.
// Where a serialised value is of a type that QDataStream does not load from a bounded number
// of bytes (lists, maps, polygons, bit arrays: an element count; images and other GUI types;
// types named in the file), QSettings' reader crashes or may crash, and is not run.

#include "fuzzinput.h"
#include "inifiles.h"

#include <QSettings>

#include <algorithm>

namespace
{
void expectValues(const QSettings::SettingsMap &expected, const QSettings &settings, const char *what)
{
    QStringList keys = settings.allKeys();
    keys.sort();
    if (keys != expected.keys())
        fuzzFailure(qPrintable(QString("%1: other keys").arg(what)));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!sameIniValue(settings.value(it.key()), it.value()))
            fuzzFailure(qPrintable(QString("%1: another value under %2").arg(what, it.key())));
    }
}

void expectSameMap(const QSettings::SettingsMap &a, const QSettings::SettingsMap &b, const char *what)
{
    if (a.keys() != b.keys())
        fuzzFailure(what);
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!sameIniValue(it.value(), b.value(it.key())))
            fuzzFailure(qPrintable(QString("%1, key %2").arg(what, it.key())));
    }
}

QByteArray readAll(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QSettings' writer spells a section named "general" in another case as "[%General]", which
// reads back as another key; the program's writer keeps the case.
bool hasGeneralInOtherCase(const QSettings::SettingsMap &values)
{
    for (const QString &key : values.keys()) {
        const QString section = key.section(QLatin1Char('/'), 0, 0);
        if (key.contains(QLatin1Char('/')) && section != QLatin1String("General") &&
            section.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool serialised(const QString &text)
{
    return text.startsWith(QLatin1String("@Variant(")) || text.startsWith(QLatin1String("@DateTime("));
}

// Whether QDataStream loads a value of this type from a bounded number of bytes, or from a
// length that it reads in steps (texts, byte arrays). "@Variant(" values carry Qt 4's type
// numbers, which QVariant maps to Qt 5's first.
bool loadsSafely(quint32 type, bool qt4Numbers)
{
    if (qt4Numbers) {
        if (type == 127 || type == 75) // a type named in the file; QSizePolicy
            return false;
        if (type >= 128)
            type -= 97;
        else if (type > 75 && type <= 86)
            type -= 1;
    }
    switch (type) {
    case QMetaType::UnknownType: case QMetaType::Bool: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Double:
    case QMetaType::QChar: case QMetaType::QString: case QMetaType::QByteArray:
    case QMetaType::QDate: case QMetaType::QTime: case QMetaType::QDateTime: case QMetaType::QUrl:
    case QMetaType::QRect: case QMetaType::QRectF: case QMetaType::QSize: case QMetaType::QSizeF:
    case QMetaType::QLine: case QMetaType::QLineF: case QMetaType::QPoint: case QMetaType::QPointF:
    case QMetaType::QUuid: case QMetaType::Long: case QMetaType::Short: case QMetaType::Char:
    case QMetaType::ULong: case QMetaType::UShort: case QMetaType::UChar: case QMetaType::Float:
    case QMetaType::SChar:
        return true;
    default:
        return false;
    }
}

// QSettings decodes every line's value as it reads it, a list's elements too once one of them
// is a notation: every text counts.
bool qtReaderMayCrash(const QByteArray &content)
{
    for (const QStringList &value : iniLineTexts(content)) {
        for (const QString &text : value) {
            if (!serialised(text) || !text.endsWith(QLatin1Char(')')))
                continue;
            const bool qt4Numbers = text.startsWith(QLatin1String("@Variant("));
            const QByteArray bytes = text.mid(qt4Numbers ? 9 : 10).toLatin1();
            if (bytes.size() < 4)
                continue;
            quint32 type = 0;
            for (int i = 0; i < 4; ++i)
                type = (type << 8) | uchar(bytes.at(i));
            if (!loadsSafely(type, qt4Numbers))
                return true;
        }
    }
    return false;
}

bool reachable(const QString &key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/')) &&
           !key.contains(QLatin1String("//"));
}

// QSettings' own INI reader on the file `name` holding content, against the format's reading.
void expectQtReading(const QString &name, const QByteArray &content, const char *what)
{
    if (qtReaderMayCrash(content))
        return;
    const QMap<QString, QStringList> texts = iniValueTexts(content);
    const QSettings::SettingsMap values = readIniContent(content);
    const bool utf8 = content.startsWith("\xef\xbb\xbf");
    const QSettings qt(name, QSettings::IniFormat);
    // First, so that every section is read, in name order; a look-up of a single key reads
    // only the section it guesses.
    QStringList keys = qt.allKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const QString &key) { return !reachable(key); }),
               keys.end());
    keys.sort();
    if (keys != texts.keys())
        fuzzFailure(qPrintable(QString("%1: other keys").arg(what)));
    for (const QString &key : keys) {
        const QStringList &keyTexts = texts[key];
        if (utf8 && std::any_of(keyTexts.cbegin(), keyTexts.cend(),
                                [](const QString &text) { return text.contains(QChar(0xfeff)); }))
            continue;
        if (!values.contains(key)) {
            if (std::none_of(keyTexts.cbegin(), keyTexts.cend(), serialised))
                fuzzFailure(qPrintable(QString("%1: %2 is absent, not serialised").arg(what, key)));
            continue;
        }
        if (!sameIniValue(qt.value(key), values.value(key)))
            fuzzFailure(qPrintable(QString("%1: another value under %2").arg(what, key)));
    }
}

bool writtenByTheProgram(const QVariant &value)
{
    const int type = value.userType();
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::Float;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray content = fuzzBytes(data, size);
    const QSettings::SettingsMap values = readIniContent(content);

    writeFuzzFile("values.ini", content);
    expectValues(values, *openIniFile("values.ini"), "QSettings in the program's format");
    writeFuzzFile("qt-input.ini", content);
    expectQtReading("qt-input.ini", content, "QSettings' INI reader on the input");

    const QByteArray written = iniContent(values, content);
    expectSameMap(values, readIniContent(written), "the written values read back differently");
    if (iniValueTexts(written) != iniValueTexts(content))
        fuzzFailure("the written file holds other texts");
    if (iniContent(readIniContent(written), written) != written)
        fuzzFailure("the values read back are written differently");
    writeFuzzFile("written.ini", written);
    expectQtReading("written.ini", written, "QSettings' INI reader on the written file");

    QSettings::SettingsMap own;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (writtenByTheProgram(it.value()))
            own.insert(it.key(), it.value());
    }
    if (!hasGeneralInOtherCase(own)) {
        QFile::remove("qt-written.ini");
        {
            QSettings qtWriter("qt-written.ini", QSettings::IniFormat);
            qtWriter.clear();
            for (auto it = own.cbegin(); it != own.cend(); ++it)
                qtWriter.setValue(it.key(), it.value());
        }
        if (readAll("qt-written.ini") != iniContent(own))
            fuzzFailure("QSettings' INI writer writes other bytes");
    }
    return 0;
}
