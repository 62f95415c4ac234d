#pragma once
// The program's INI files ("QX7710Init", "TypiCal.dat", "UserCal.dat", "QX7710Utility") are
// read and written through QSettings, which keeps the locking, the atomic write and the cache,
// but in a format of the program's own. Its reader reads a file as QSettings' own INI reader
// does, hand-edited files included, but for the serialised "@Variant(...)" and
// "@DateTime(...)" values: QSettings decodes those with a type and element counts taken from
// the file (a crafted value crashes it); here only the float the program writes is decoded.
// Its writer writes the program's values exactly as QSettings' INI writer did, so files
// written by earlier versions, and tools that read them, stay as they were; every value the
// program has not changed keeps its bytes, also the ones it never reads.

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// What happens to the files, for debugging (off by default: QT_LOGGING_RULES=qx.inifiles=true).
Q_DECLARE_LOGGING_CATEGORY(lcIniFiles)

// Every value of content, by key ("section/key"; keys of the section "[General]" have no
// section), as QSettings' INI reader reads it: the sections in name order, the lines of each
// in file order, the last value of a key standing; quotes and escapes resolved; lists as
// string lists (or, holding a notation, variant lists); "@@...", "@String(...)",
// "@ByteArray(...)", "@Rect(...)", "@Size(...)", "@Point(...)" and "@Invalid()" decoded. A
// serialised value is absent unless it is the float variant "@Variant(" 00 00 00 87 + four
// bytes + ")"; so is a key that is empty or not in QSettings' normal form ("a/b", no empty
// part). A file that begins with a UTF-8 byte order mark is UTF-8 (a cut or invalid sequence
// gives replacement characters, a mark inside a value is a character), any other file
// Latin-1; the mark belongs to the file's first line.
QSettings::SettingsMap readIniContent(const QByteArray &content);

// The text of every value of content before its meaning is decided: one text, or a list's
// elements. Keys as readIniContent has them, absent ones included.
QMap<QString, QStringList> iniValueTexts(const QByteArray &content);

// The file content for values, where previous is the file they replace. A value the same as
// in previous, and a value of previous that readIniContent leaves out, keep their bytes (or,
// behind an unfinished last line, are spelt anew); other values are spelt as QSettings' INI
// writer spelt them, every character outside printable ASCII escaped. The lines take that
// writer's layout: sections in name order ("[General]" first), keys in name order and spelt
// as it spells them, no blanks around "=", no comments; previous's byte order mark stays.
// Values of other types than text, byte array, float, double, integer and bool that are not
// in previous are not written.
QByteArray iniContent(const QSettings::SettingsMap &values,
                      const QByteArray &previous = QByteArray());

// The texts of every line of content that has a "=", also where no look-up reaches the key or
// a later line names it again: every value QSettings' own INI reader decodes.
QList<QStringList> iniLineTexts(const QByteArray &content);

// Values compared with their type; floats bit by bit (NaN levels are values too), lists
// element by element.
bool sameIniValue(const QVariant &a, const QVariant &b);

// QSettings on fileName in the program's format, or null when the name is taken by something
// other than a regular file (a FIFO, a device, a directory): such a name is never opened, so it
// reads as absent and nothing is written over it.
std::unique_ptr<QSettings> openIniFile(const QString &fileName);

// Whether fileName is a regular file holding at least one value the program can read: a
// text, a byte array or a float.
bool iniFileHoldsValues(const QString &fileName);
