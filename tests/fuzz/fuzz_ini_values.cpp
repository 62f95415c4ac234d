// The program's INI format on any input, checked three ways:
// - QSettings in the program's format gives exactly the values of the format's own reading
//   (the registration, QSettings' cache and key handling add nothing and lose nothing);
// - what the writer writes for those values reads back as the same values, type and bits, and
//   writing them again gives the same bytes;
// - QSettings' own INI reader, which other tools use on the program's files, reads the
//   written file as the same values, and QSettings' own INI writer writes the same bytes for
//   them. QSettings' reader sees only the writer's output, never the raw input, on which it
//   can crash.

#include "fuzzinput.h"
#include "inifiles.h"
#include "inifixtures.h"

#include <QSettings>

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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray content = fuzzBytes(data, size);
    const QSettings::SettingsMap values = readIniContent(content);

    writeFuzzFile("values.ini", content);
    expectValues(values, *openIniFile("values.ini"), "QSettings in the program's format");

    const QByteArray written = iniContent(values);
    expectSameMap(values, readIniContent(written), "the written values read back differently");
    if (iniContent(readIniContent(written)) != written)
        fuzzFailure("the values read back are written differently");

    writeFuzzFile("written.ini", written);
    expectValues(values, QSettings("written.ini", QSettings::IniFormat), "QSettings' INI reader");

    if (!hasGeneralInOtherCase(values)) {
        QFile::remove("qt-written.ini");
        {
            QSettings qtWriter("qt-written.ini", QSettings::IniFormat);
            qtWriter.clear();
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                qtWriter.setValue(it.key(), it.value());
        }
        if (readAll("qt-written.ini") != written)
            fuzzFailure("QSettings' INI writer writes other bytes");
    }
    return 0;
}
