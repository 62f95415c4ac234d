// The vetting of the INI files is only as good as its reading of them: every value QSettings
// finds in an accepted file must be one the vetting saw, spelt the same.

#include "fuzzinput.h"
#include "inifiles.h"

#include <QSettings>
#include <QStringList>

namespace
{
// A value QSettings gives back as text, as it decodes it.
QString decodedText(const QString &raw)
{
    if (raw.startsWith(QLatin1String("@@")))
        return raw.mid(1);
    if (raw.startsWith(QLatin1String("@String(")) && raw.endsWith(QLatin1Char(')')))
        return raw.mid(8, raw.size() - 9);
    return raw;
}

bool seen(const QList<QStringList> &values, const QVariant &value)
{
    if (value.userType() == QMetaType::QString) {
        for (const QStringList &v : values) {
            if (v.size() == 1 && decodedText(v.first()) == value.toString())
                return true;
        }
        return false;
    }
    const QStringList list = value.toStringList();
    for (const QStringList &v : values) {
        if (v.size() != list.size())
            continue;
        bool same = true;
        for (int i = 0; i < v.size() && same; ++i) {
            const QString &raw = v.at(i);
            same = (raw.startsWith(QLatin1String("@@")) ? raw.mid(1) : raw) == list.at(i);
        }
        if (same)
            return true;
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    enterFuzzFolder();
    const QByteArray content = fuzzBytes(data, size);
    if (!iniContentAcceptable(content))
        return 0;
    writeFuzzFile("values.ini", content);
    const QList<QStringList> values = iniValueTexts(content);
    QSettings settings("values.ini", QSettings::IniFormat);
    for (const QString &key : settings.allKeys()) {
        // QSettings gives nothing for an empty key, though it has decoded its value: the
        // value's reading is the same as under any other key.
        if (key.isEmpty() || key.endsWith(QLatin1Char('/')))
            continue;
        const QVariant value = settings.value(key);
        // Byte arrays, floats and lists holding notations are decoded values, not texts.
        if (value.userType() != QMetaType::QString && value.userType() != QMetaType::QStringList)
            continue;
        if (!seen(values, value))
            fuzzFailure(qPrintable("QSettings read a value the vetting did not see, key " + key));
    }
    return 0;
}
