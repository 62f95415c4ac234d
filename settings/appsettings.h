#pragma once
// The application settings file "QX7710Utility" (INI, in the working directory): the language
// code under "language" and, written at close only, the main window's geometry.

#include <QByteArray>
#include <QString>

extern const QString appSettingsFileName;

// The stored "language": empty when the key is missing or not in a form the program writes,
// and when there is no such file (the defaults then apply).
QString storedLanguage();

// Writes "language" and, when geometry is not null, "geometry"; syncs when the file is
// writable. Other keys and sections of the file are kept.
void storeAppSettings(const QString &language, const QByteArray &geometry = QByteArray());
