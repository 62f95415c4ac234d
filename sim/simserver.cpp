#include "simserver.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace
{

// Noise in place of a reply: no frame characters, no "OK", a zero byte among them.
QByteArray lineNoise(int count)
{
    static const char pattern[] = {'\xFE', '\x00', '\x7F', '\x81', '\x1B', '?', '\xA5', '\x13'};
    QByteArray noise;
    for (int i = 0; i < count; ++i)
        noise.append(pattern[i % int(sizeof pattern)]);
    return noise;
}

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool sameLine(const SimLineSettings &a, const SimLineSettings &b)
{
    return a.adapter == b.adapter &&
           (a.adapter != SimLineSettings::Ft232r || a.latencyMs == b.latencyMs);
}

std::unique_ptr<SimLine> makeLine(const SimLineSettings &settings)
{
    if (settings.adapter == SimLineSettings::Pty)
        return nullptr;
    return std::make_unique<SimLine>(settings);
}

} // namespace

SimServer::SimServer() : m_epoch(std::chrono::steady_clock::now()) {}

SimServer::~SimServer()
{
    stop();
}

qint64 SimServer::nowMs() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_epoch)
        .count();
}

qint64 SimServer::nowUs() const
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                 m_epoch)
        .count();
}

bool SimServer::start()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_running)
        return true;
    lock.unlock();
    if (m_thread.joinable()) // a line that a fault hung up
        m_thread.join();
    lock.lock();

    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return false;
    closeFd(m_slave); // the old line's number may go to other ptys now
    char name[PATH_MAX] = {};
    termios tio{};
    bool ok = ::ptsname_r(master, name, sizeof name) == 0 && ::tcgetattr(slave, &tio) == 0;
    if (ok) {
        // The line as the instrument's UART has it: raw bytes, 115200 8N1, no flow control.
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, B115200);
        ::cfsetospeed(&tio, B115200);
        tio.c_cflag &= ~tcflag_t(CSTOPB | PARENB | CRTSCTS);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        ok = ::tcsetattr(slave, TCSANOW, &tio) == 0;
    }
    ok = ok && ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK) == 0 &&
         ::fcntl(master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(slave, F_SETFD, FD_CLOEXEC) == 0 &&
         ::pipe2(m_wakePipe, O_CLOEXEC | O_NONBLOCK) == 0;
    if (!ok) {
        closeFd(master);
        closeFd(slave);
        closeFd(m_wakePipe[0]);
        closeFd(m_wakePipe[1]);
        return false;
    }
    m_master = master;
    m_slave = slave;
    m_ptyPath = QString::fromLocal8Bit(name);
    m_output.clear();
    m_lastDue = 0;
    m_activeLine = m_lineSettings;
    m_line = makeLine(m_activeLine);
    m_stopping = false;
    m_running = true;
    m_thread = std::thread(&SimServer::run, this);
    return true;
}

void SimServer::stop()
{
    hangUp();
    std::lock_guard<std::mutex> lock(m_mutex);
    closeFd(m_slave);
}

void SimServer::hangUp()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        wakeThread();
    }
    if (m_thread.joinable())
        m_thread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    closeLine();
}

// The master side goes, with it the thread's pipe and what was still to be sent. Our slave
// descriptor stays open until the next start() or stop(): while it is open the kernel keeps
// the pty's number, so a program that opens the old path again finds nothing there instead
// of another test's instrument that got the same number.
void SimServer::closeLine()
{
    closeFd(m_master);
    closeFd(m_wakePipe[0]);
    closeFd(m_wakePipe[1]);
    m_output.clear();
    m_writing = false;
    m_line.reset();
    m_ptyPath.clear();
    m_running = false;
    m_logChanged.notify_all();
}

// A plain drop goes at once. A Cut's waits until the program has read what it was handed,
// since the kernel throws away what a hung-up line still holds unread; it looks again every
// ms, and gives up cutReadMs after the drop was due (rounded up, as the pauses are).
bool SimServer::dropNow(const Pending &drop, qint64 now, qint64 *wakeAt) const
{
    if (!drop.afterRead)
        return true;
    constexpr qint64 lookAgainUs = 1000;
    const qint64 giveUpAt = (drop.due + cutReadMs + 1) * 1000;
    if (now >= giveUpAt || m_slave < 0)
        return true;
    // Bytes just written may still be on their way inside the pty, where FIONREAD does not
    // count them; a poll of the program's side moves them into its queue first.
    pollfd input{m_slave, POLLIN, 0};
    int unread = 0;
    if (::poll(&input, 1, 0) < 0 || ::ioctl(m_slave, FIONREAD, &unread) != 0 || unread == 0)
        return true;
    const qint64 again = std::min(now + lookAgainUs, giveUpAt);
    *wakeAt = *wakeAt < 0 ? again : std::min(*wakeAt, again);
    return false;
}

bool SimServer::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running;
}

SimFrontEnd SimServer::frontEnd() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_instrument.frontEnd();
}

SimInstrument SimServer::instrument() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_instrument;
}

QString SimServer::ptyPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ptyPath;
}

void SimServer::setLine(const SimLineSettings &settings)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lineSettings = settings;
    wakeThread();
}

SimLineSettings SimServer::line() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lineSettings;
}

void SimServer::setFault(const QString &command, const SimFault &fault)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QByteArray key = command.toLatin1();
    if (fault.kind == SimFault::None || fault.count == 0)
        m_faults.erase(key);
    else
        m_faults[key] = fault;
}

void SimServer::releaseHeld()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (Pending &pending : m_output)
        pending.held = false;
    wakeThread();
}

void SimServer::wakeThread()
{
    if (m_wakePipe[1] >= 0) {
        const char wake = 'x';
        [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &wake, 1);
    }
}

void SimServer::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

QList<SimLogEntry> SimServer::wireLog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_log;
}

QStringList SimServer::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QStringList list;
    for (const SimLogEntry &entry : m_log)
        list.append(QString::fromLatin1(entry.command));
    return list;
}

void SimServer::clearLog()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_log.clear();
}

bool SimServer::waitForCommands(int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return m_log.size() >= count; });
}

bool SimServer::waitForRepliesSent(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_logChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return !m_running || (m_output.empty() && !m_writing && (!m_line || m_line->idle()));
    });
}

bool SimServer::waitForUnread(int count, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int unread = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Our own descriptor of the program's side sees the same input queue.
            if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &unread) != 0)
                return false;
        }
        if (unread >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The fault for a command: its own entry, else that of its prefix (the text before the
// blank of a value command), else the one for every command. Used up by counted faults.
bool SimServer::takeFault(const QByteArray &command, SimFault *fault)
{
    auto it = m_faults.find(command);
    if (it == m_faults.end()) {
        const int blank = command.indexOf(' ');
        if (blank > 0)
            it = m_faults.find(command.left(blank));
    }
    if (it == m_faults.end())
        it = m_faults.find(QByteArray());
    if (it == m_faults.end())
        return false;
    *fault = it->second;
    if (it->second.count > 0 && --it->second.count == 0)
        m_faults.erase(it);
    return true;
}

// Replies leave in the order of their commands: a delayed one holds back those after it,
// as an instrument that works through its commands one by one would.
void SimServer::enqueue(const QList<SimReplyPiece> &pieces, qint64 extraDelay, bool hangUp,
                        bool held)
{
    qint64 due = std::max(nowMs(), m_lastDue);
    // The clock counts whole milliseconds, so a pause counted from now could end up to one
    // millisecond short; tests take the pauses as lower bounds. Immediate replies stay
    // immediate.
    bool roundedUp = false;
    const auto pause = [&](qint64 ms) {
        if (ms > 0 && !roundedUp) {
            ++due;
            roundedUp = true;
        }
        due += ms;
    };
    pause(extraDelay);
    for (const SimReplyPiece &piece : pieces) {
        pause(piece.delayMs);
        m_output.push_back({due, piece.bytes, false, held});
    }
    if (hangUp)
        m_output.push_back({due, {}, true});
    m_lastDue = due;
}

void SimServer::handleBytes(const QByteArray &bytes)
{
    for (const QByteArray &command : m_instrument.take(bytes)) {
        m_log.append({nowMs(), command});
        m_logChanged.notify_all();

        SimFault fault;
        takeFault(command, &fault);
        switch (fault.kind) {
        case SimFault::Silent:
            break;
        case SimFault::Refuse:
            enqueue({{0, SimInstrument::refuseReply}});
            break;
        case SimFault::HangUp:
            enqueue({}, 0, true);
            break;
        case SimFault::Cut: {
            const QList<SimReplyPiece> pieces = m_instrument.respond(command);
            if (!pieces.isEmpty()) {
                const QByteArray &first = pieces.first().bytes;
                const int head = fault.bytes > 0 ? std::min(fault.bytes, int(first.size()))
                                                 : int(first.size()) / 2;
                if (head > 0)
                    enqueue({{pieces.first().delayMs, first.left(head)}});
            }
            enqueue({}, fault.ms, true);
            m_output.back().afterRead = true;
            break;
        }
        default: {
            QList<SimReplyPiece> pieces = m_instrument.respond(command);
            if (pieces.isEmpty())
                break;
            // The faults bend the immediate answer; a log streamed after it follows as usual.
            QByteArray &first = pieces.first().bytes;
            if (fault.kind == SimFault::Delay) {
                pieces.first().delayMs += fault.ms;
            } else if (fault.kind == SimFault::Split && fault.text.isEmpty()) {
                const int head = fault.bytes > 0 ? std::min(fault.bytes, int(first.size()))
                                                 : int(first.size()) / 2;
                const QByteArray tail = first.mid(head);
                first.truncate(head);
                pieces.insert(1, {fault.ms, tail});
            } else if (fault.kind == SimFault::Split) {
                // The piece that holds the text; without it nothing is split, and nothing is
                // held back after it.
                for (int p = 0; p < pieces.size(); ++p) {
                    QByteArray &piece = pieces[p].bytes;
                    const int at = piece.indexOf(fault.text);
                    if (at < 0)
                        continue;
                    const int head = at + int(fault.text.size());
                    const QByteArray tail = piece.mid(head);
                    piece.truncate(head);
                    pieces.insert(p + 1, {fault.ms, tail});
                    break;
                }
            } else if (fault.kind == SimFault::Lead) {
                first.prepend(fault.text);
            } else if (fault.kind == SimFault::Short) {
                first.truncate(std::max(fault.bytes, 0));
            } else if (fault.kind == SimFault::Garbage) {
                first = lineNoise(fault.bytes > 0 ? fault.bytes : 16);
            }
            enqueue(pieces, 0, false, fault.kind == SimFault::Hold);
        }
        }
    }
}

void SimServer::run()
{
    // An instrument keeps its pace whatever the computer is busy with; an adapter's hold is
    // a few tens of ms short of the gap the program waits for it. Where the system allows it
    // (run as root), this thread runs ahead of ordinary work, so that a loaded machine does
    // not make the line later than any real one. Without the right, the request is refused
    // and the thread keeps its ordinary priority.
    sched_param realTime{};
    realTime.sched_priority = 1;
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime);
    QByteArray writing; // the rest of a reply, or of a piece, the pty did not take at once
    for (;;) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_stopping)
            return;
        const qint64 now = nowUs();
        // Another line takes over only once the old one has handed over all it carries, so
        // that no reply overtakes one sent before it.
        bool switching = !sameLine(m_lineSettings, m_activeLine);
        if (switching && writing.isEmpty() && (!m_line || m_line->idle())) {
            m_activeLine = m_lineSettings;
            m_line = makeLine(m_activeLine);
            switching = false;
        }
        qint64 wakeAt = -1; // us on the log's clock; -1: only for the pty or the pipe
        if (!m_line) {
            // Move replies that are due to the line, in order.
            while (writing.isEmpty() && !m_output.empty() && !m_output.front().held &&
                   m_output.front().due * 1000 <= now) {
                if (m_output.front().hangUp) {
                    if (!dropNow(m_output.front(), now, &wakeAt))
                        break;
                    closeLine();
                    return;
                }
                writing = m_output.front().bytes;
                m_output.pop_front();
            }
            if (writing.isEmpty() && !m_output.empty() && !m_output.front().held && wakeAt < 0)
                wakeAt = m_output.front().due * 1000;
        } else {
            // The instrument sends what is due whether or not the program reads; the line
            // decides when it gets there. A hang-up waits for what was sent before it.
            while (!switching && !m_output.empty() && !m_output.front().held &&
                   m_output.front().due * 1000 <= now) {
                if (m_output.front().hangUp) {
                    if (!m_line->idle() || !writing.isEmpty() ||
                        !dropNow(m_output.front(), now, &wakeAt))
                        break;
                    closeLine();
                    return;
                }
                m_line->push(now, m_output.front().bytes);
                m_output.pop_front();
            }
            if (!switching && !m_output.empty() && !m_output.front().held &&
                m_output.front().due * 1000 > now)
                wakeAt = m_output.front().due * 1000;
            if (writing.isEmpty())
                writing = m_line->takeDue(now);
            const qint64 delivery = m_line->nextDeliveryUs();
            if (writing.isEmpty() && delivery >= 0)
                wakeAt = wakeAt < 0 ? delivery : std::min(wakeAt, delivery);
        }
        m_writing = !writing.isEmpty();
        // The 16550's character timeout is a third of a millisecond: the wait is kept in us.
        timespec timeout{};
        if (wakeAt >= 0) {
            const qint64 wait = std::max<qint64>(wakeAt - now, 0);
            timeout.tv_sec = time_t(wait / 1000000);
            timeout.tv_nsec = long(wait % 1000000) * 1000;
        }
        pollfd fds[2] = {{m_master, short(POLLIN | (writing.isEmpty() ? 0 : POLLOUT)), 0},
                         {m_wakePipe[0], POLLIN, 0}};
        lock.unlock();

        const int ready = ::ppoll(fds, 2, wakeAt >= 0 ? &timeout : nullptr, nullptr);
        if (ready < 0 && errno != EINTR)
            return;

        if (fds[1].revents & POLLIN) {
            char drain[16];
            while (::read(m_wakePipe[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            char buffer[4096];
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n > 0) {
                lock.lock();
                handleBytes(QByteArray(buffer, int(n)));
                lock.unlock();
            }
        }
        if (!writing.isEmpty() && (fds[0].revents & POLLOUT)) {
            const ssize_t n = ::write(m_master, writing.constData(), size_t(writing.size()));
            if (n > 0)
                writing.remove(0, int(n));
            if (writing.isEmpty()) {
                lock.lock();
                m_writing = false;
                m_logChanged.notify_all();
                lock.unlock();
            }
        }
        if (fds[0].revents & (POLLERR | POLLNVAL)) {
            lock.lock();
            closeLine();
            return;
        }
    }
}
