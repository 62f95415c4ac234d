#pragma once
// Shared by the fuzz targets: a working folder of their own (the program's files have bare
// names), and input files written so that QSettings' cache, which takes a file's size and
// time stamp for its content, never mistakes one input for the one before.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

inline void enterFuzzFolder()
{
    // QSettings syncs every file it writes to disk; in memory that costs nothing.
    static const QString base =
        QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir folder(base + "/qx-fuzz-XXXXXX");
    static const bool entered = folder.isValid() && QDir::setCurrent(folder.path());
    if (!entered)
        std::abort();
    // Qt's warnings about odd keys would only slow the runs down.
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    Q_UNUSED(previous);
}

inline QByteArray fuzzBytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), int(size));
}

inline void writeFuzzFile(const QString &name, const QByteArray &content)
{
    static qint64 stamp = 1000000000;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(content);
    file.flush(); // or closing would stamp the file again
    file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
}

// Fails the run with a message: libFuzzer keeps the input that led here.
[[noreturn]] inline void fuzzFailure(const char *what)
{
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}
