#pragma once
// The program's INI files ("QX7710Init", "TypiCal.dat", "UserCal.dat", "QX7710Utility") are
// read and written through QSettings, which keeps the locking, the atomic write and the cache,
// but in a format of the program's own: its reader decodes only the forms the program writes,
// and its writer writes them exactly as QSettings' INI writer did, so files written by earlier
// versions, and tools that read them, stay as they were. QSettings' own INI reader decodes
// "@Variant(...)" values with a type and an element count taken from the file (a crafted value
// crashes it) and switches to UTF-8 per object when a file begins with a byte order mark, so
// that sections read by one object and written by another change their text.

#include <QByteArray>
#include <QLoggingCategory>
#include <QSettings>
#include <QString>

#include <memory>

// What happens to the files, for debugging (off by default: QT_LOGGING_RULES=qx.inifiles=true).
Q_DECLARE_LOGGING_CATEGORY(lcIniFiles)

// Every value of content the program can read, by key ("section/key"; keys of the section
// "[General]" have no section). Values are plain text with its quotes and escapes resolved, text
// beginning with "@" written "@@...", "@String(...)" (text holding a NUL), "@ByteArray(...)"
// and the float variant "@Variant(" 00 00 00 87 + four bytes + ")". Any other value beginning
// with "@", a comma-separated list and a key that is empty or not in QSettings' normal form
// ("a/b", no empty part) are absent. A file that begins with a UTF-8 byte order mark is UTF-8
// throughout, any other file Latin-1.
QSettings::SettingsMap readIniContent(const QByteArray &content);

// The file content for values, as QSettings' INI writer spelt them: sections in name order
// ("[General]" first), keys in name order, every character outside printable ASCII escaped.
// Values of other types than text, byte array, float, double, integer and bool are not written.
QByteArray iniContent(const QSettings::SettingsMap &values);

// QSettings on fileName in the program's format, or null when the name is taken by something
// other than a regular file (a FIFO, a device, a directory): such a name is never opened, so it
// reads as absent and nothing is written over it.
std::unique_ptr<QSettings> openIniFile(const QString &fileName);

// Whether fileName is a regular file holding at least one value the program can read.
bool iniFileHoldsValues(const QString &fileName);
