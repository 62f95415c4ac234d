#pragma once
// The application settings file "QX7710Utility" (INI, in the working directory): the language
// code under "language" and, written at close only, the main window's geometry.

#include <QByteArray>
#include <QString>

extern const QString appSettingsFileName;

// The stored "language": empty when the key is missing, and when the file is missing or holds
// a value that QSettings cannot safely decode (the defaults then apply).
QString storedLanguage();

// Writes "language" and, when geometry is not null, "geometry"; syncs when the file is
// writable. A file that could not be read safely is replaced by a fresh one.
void storeAppSettings(const QString &language, const QByteArray &geometry = QByteArray());
