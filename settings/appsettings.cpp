#include "appsettings.h"

#include "inifiles.h"

#include <QSettings>

const QString appSettingsFileName = QStringLiteral("QX7710Utility");

QString storedLanguage()
{
    if (iniFileState(appSettingsFileName) != IniFileState::Usable)
        return QString();
    QSettings settings(appSettingsFileName, QSettings::IniFormat);
    return settings.value("language").toString();
}

void storeAppSettings(const QString &language, const QByteArray &geometry)
{
    removeRefusedIniFile(appSettingsFileName);
    QSettings settings(appSettingsFileName, QSettings::IniFormat);
    settings.setValue("language", language);
    if (!geometry.isNull())
        settings.setValue("geometry", geometry);
    if (settings.isWritable())
        settings.sync();
}
