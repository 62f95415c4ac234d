#pragma once
// What the information boxes make of the instrument's replies and of the version file.
// Replies are cut and joined only; their content is the instrument's.

#include <QString>

// The reply without every occurrence of its prefix, cut at the first terminator (if any).
QString replyField(const QString &reply, const QString &prefix, QChar terminator);

// "#?TMP*": the reading without "TMP= ", up to (not including) the first "\n". A "\r"
// before it stays.
QString temperatureReading(const QString &reply);

// "#?DGN*": every line that ends in "\r\n", each followed by "\n". A last line without
// "\r\n" is not complete and is left out.
QString diagnosticText(const QString &reply);

// The identity without its "IDN=QX7710-FW - " or "IDN=QX7710F-FW - " head.
QString identityWithoutPrefix(const QString &identity);

// Firmware version and date (first 8 characters) from an identity without its head: the
// pieces before and after the first blank. A missing piece gives an empty text.
struct FirmwareInfo {
    QString version;
    QString date;
};
FirmwareInfo firmwareInfo(const QString &strippedIdentity);

// "#?FPGA*": the bitstream version, six characters at most, without "FPGA=".
QString fpgaVersion(const QString &reply);

// Reads the version file: every line is split at ":" (empty pieces dropped); the second
// piece is the utility version, the fourth the setup version, and the last line wins. A line
// without such a piece leaves that version as it was. False when the file can't be opened.
bool readVersionsFromFile(const QString &path, QString &utilityVersion, QString &setupVersion);

// The version box's text.
QString versionBoxText(const QString &utilityVersion, const QString &setupVersion,
                       const QString &strippedIdentity, const QString &fpgaReply);
