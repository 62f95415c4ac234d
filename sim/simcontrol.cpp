/*
 * Turns the bytes arriving in a FIFO into lines without blocking the caller. open() holds both
 * ends of the FIFO; readLines() moves what has arrived into a pending buffer and cuts lines from
 * it, leaving an unfinished one for the next call.
 */
#include "simcontrol.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SimControlChannel::~SimControlChannel()
{
    if (m_keepOpen >= 0)
        ::close(m_keepOpen);
    if (m_read >= 0)
        ::close(m_read);
    if (m_made)
        QFile::remove(m_path);
}

bool SimControlChannel::open(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::stat(name.constData(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode)) {
            *error = path + QStringLiteral(" exists and is not a FIFO");
            return false;
        }
    } else if (::mkfifo(name.constData(), 0600) == 0) {
        m_made = true;
    } else {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_path = path;
    // The read end must come first: opening a FIFO for writing with O_NONBLOCK fails while it has
    // no reader.
    m_read = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_read >= 0)
        m_keepOpen = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_read < 0 || m_keepOpen < 0) {
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

QList<QByteArray> SimControlChannel::readLines()
{
    if (m_read < 0)
        return {};
    char buffer[4096];
    ssize_t n = 0;
    // Ends when the FIFO is empty, as the non-blocking read() then returns -1.
    while ((n = ::read(m_read, buffer, sizeof buffer)) > 0)
        m_pending.append(buffer, int(n));
    QList<QByteArray> lines;
    for (;;) {
        const int end = m_pending.indexOf('\n');
        if (end < 0 && m_pending.size() < maxLineLength)
            break;
        // 450 bytes without a line end give two pieces of 200, and 50 bytes stay pending.
        const int length = end < 0 ? maxLineLength : std::min(end, maxLineLength);
        lines.append(m_pending.left(length));
        // A line end right after a full piece goes with it, or an empty line would follow.
        m_pending.remove(0, end >= 0 && end <= maxLineLength ? end + 1 : length);
    }
    return lines;
}
