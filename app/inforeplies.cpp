/*
 * Turns the instrument's raw replies and the lines of a version file into the texts that the
 * information boxes show. The functions keep no state and check no content: an unexpected reply
 * comes out as whatever the cutting leaves. For the version box the pieces meet in versionBoxText,
 * which takes the firmware part from the identity and the bitstream part from a separate reply.
 */
#include "inforeplies.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTextStream>

QString replyField(const QString &reply, const QString &prefix, QChar terminator)
{
    QString text = reply;
    text.remove(prefix, Qt::CaseSensitive);
    const int end = text.indexOf(terminator);
    if (end >= 0)
        text.truncate(end);
    return text;
}

QString temperatureReading(const QString &reply)
{
    return replyField(reply, QStringLiteral("TMP= "), QLatin1Char('\n'));
}

QString diagnosticText(const QString &reply)
{
    const QStringList lines = reply.split(QStringLiteral("\r\n"), Qt::KeepEmptyParts);
    QString text;
    // Splitting "a\r\nb\r\n" gives "a", "b" and an empty piece; stopping one short drops that
    // piece, or an unfinished last line.
    for (int i = 0; i + 1 < lines.size(); ++i)
        text += lines.at(i) + QLatin1Char('\n');
    return text;
}

QString identityWithoutPrefix(const QString &identity)
{
    QString text = identity;
    if (text.contains(QLatin1String("QX7710F")))
        text.remove(QStringLiteral("IDN=QX7710F-FW - "), Qt::CaseSensitive);
    else
        text.remove(QStringLiteral("IDN=QX7710-FW - "), Qt::CaseSensitive);
    return text;
}

FirmwareInfo firmwareInfo(const QString &strippedIdentity)
{
    const QStringList pieces = strippedIdentity.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // value() gives an empty string past the end. Two blanks in a row leave the date empty.
    return {pieces.value(0), pieces.value(1).left(8)};
}

QString fpgaVersion(const QString &reply)
{
    QString text = reply;
    text.remove(QStringLiteral("FPGA="), Qt::CaseSensitive);
    return text.left(6);
}

bool readVersionsFromFile(const QString &path, QString &utilityVersion, QString &setupVersion)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QStringList pieces = in.readLine().split(QLatin1Char(':'), Qt::SkipEmptyParts);
        // "A:1.2:B:3.4" fills both versions, from pieces 1 and 3. Dropping empty pieces shifts the
        // count: "A::1.2" still has 1.2 as piece 1.
        if (pieces.size() > 1)
            utilityVersion = pieces.at(1);
        if (pieces.size() > 3)
            setupVersion = pieces.at(3);
    }
    return true;
}

QString versionBoxText(const QString &utilityVersion, const QString &setupVersion,
                       const QString &strippedIdentity, const QString &fpgaReply)
{
    // The head must be gone by now: with it, the split would give "IDN=QX7710-FW" as version and
    // "-" as date.
    const FirmwareInfo firmware = firmwareInfo(strippedIdentity);
    return QStringLiteral("QX7710Utility ver.: ") + utilityVersion +
           QStringLiteral("\nQX7710Utility Setup ver.: ") + setupVersion + QLatin1Char('\n') +
           QStringLiteral("Firmware ver.: ") + firmware.version + QLatin1Char('\n') +
           QCoreApplication::translate("MainWindow", "Firmware date: ") + firmware.date +
           QCoreApplication::translate("MainWindow", "\nFPGA bitstream ver.: ") +
           fpgaVersion(fpgaReply);
}
