#pragma once
// The program's INI files ("QX7710Init", "TypiCal.dat", "UserCal.dat", "QX7710Utility") are
// read and written through QSettings, which decodes a value written in Qt's variant notation
// ("@Variant(...)") from a type and an element count taken from the file itself: a crafted
// or corrupted value crashes it (a bad allocation, or a segmentation fault inside QtGui). So
// each file's raw bytes are looked at first, and a file holding any notation other than the
// forms this program writes never reaches QSettings.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Every value of an INI file's raw content as QSettings hands it to its decoder, one entry
// per "key=value" line: a single text, or the elements of a comma-separated list. Lines are
// split, quotes and escapes resolved and a leading UTF-8 byte order mark taken into account
// the way QSettings does it.
QList<QStringList> iniValueTexts(const QByteArray &content);

// True when every value of content is plain text or one of the notations the program writes:
// "@@..." (text beginning with "@"), "@String(...)" (text holding a NUL), "@ByteArray(...)"
// (the main window's geometry) and the float variant "@Variant(" 00 00 00 87, four bytes,
// ")" (the calibration levels). Any other value beginning with "@" is refused.
bool iniContentAcceptable(const QByteArray &content);

enum class IniFileState {
    Absent,  // missing, not a regular file, unreadable, or holding no value at all
    Refused, // holds a value that iniContentAcceptable refuses
    Usable,
};
IniFileState iniFileState(const QString &fileName);

// QSettings reads a file back before it writes it, so every writer calls this first: a file
// that would be refused on reading is removed, and QSettings then writes a fresh one.
void removeRefusedIniFile(const QString &fileName);
