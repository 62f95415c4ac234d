/*
 * Loads and stores the application settings, opening the INI file afresh in each call.
 */
#include "appsettings.h"

#include "inifiles.h"

const QString appSettingsFileName = QStringLiteral("QX7710Utility");

QString storedLanguage()
{
    const std::unique_ptr<QSettings> settings = openIniFile(appSettingsFileName);
    return settings ? settings->value("language").toString() : QString();
}

void storeAppSettings(const QString &language, const QByteArray &geometry)
{
    const std::unique_ptr<QSettings> settings = openIniFile(appSettingsFileName);
    // Null when something other than a regular file holds the name: nothing is stored then, and no
    // error is reported.
    if (!settings)
        return;
    settings->setValue("language", language);
    if (!geometry.isNull())
        settings->setValue("geometry", geometry);
    if (settings->isWritable())
        settings->sync();
}
