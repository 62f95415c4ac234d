// Our D2XX-style layer for Linux: the FT232R is reached through the
// kernel's own USB-serial driver (ftdi_sio on Linux), which makes it a tty such as ttyUSB0.
//
// A port is found through sysfs: <sysfs>/class/tty/<name>/device is the usb-serial port, and
// two levels up from it lies the USB device folder whose `product` file holds the USB
// description. The roots come from QX7710_SYSFS_ROOT (default /sys) and QX7710_DEV_ROOT
// (default /dev), so a demo or a test can present a pseudo-terminal as the bridge and run
// the very discovery code that runs on real hardware.
//
// Calls come from one thread (the GUI thread); nothing here is locked.

#if defined(_WIN32)
#error "Windows builds use the vendor's D2XX library: configure with QX_VENDOR_D2XX"
#endif

#include "ftd2xx.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace
{

// Bound of a read or write whose time-out was left at 0: the GUI thread must never hang.
constexpr int defaultTimeoutMs = 5000;

struct Port {
    int fd = -1;
    int readTimeoutMs = defaultTimeoutMs;
    int writeTimeoutMs = defaultTimeoutMs;
};

// Handles are numbers that are never given out twice, so a handle kept after FT_Close is
// refused instead of reaching a port opened later.
std::map<std::uintptr_t, Port> &openPorts()
{
    static std::map<std::uintptr_t, Port> ports;
    return ports;
}
std::uintptr_t lastHandle = 0;

Port *portOf(FT_HANDLE handle)
{
    auto &ports = openPorts();
    auto it = ports.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == ports.end() ? nullptr : &it->second;
}

std::string rootFromEnvironment(const char *variable, const char *fallback)
{
    const char *value = std::getenv(variable);
    std::string root = (value && *value) ? value : fallback;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

struct UsbSerialPort {
    std::string ttyName;
    std::string product;
};

// Every tty that sits on a USB device with a product string, in natural order of the tty
// names (ttyUSB2 before ttyUSB10). False when the tty class folder cannot be read.
bool findUsbSerialPorts(std::vector<UsbSerialPort> &found)
{
    const std::string ttyClass = rootFromEnvironment("QX7710_SYSFS_ROOT", "/sys") + "/class/tty";
    DIR *dir = ::opendir(ttyClass.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        return ::strverscmp(a.c_str(), b.c_str()) < 0;
    });

    for (const std::string &name : names) {
        // The kernel resolves the `device` link before it walks up, so "../.." leaves the
        // usb-serial port for its USB device, not the class folder.
        std::ifstream file(ttyClass + "/" + name + "/device/../../product");
        std::string product;
        if (!file || !std::getline(file, product))
            continue;
        while (!product.empty() && (product.back() == '\r' || product.back() == '\n'))
            product.pop_back();
        found.push_back({name, product});
    }
    return true;
}

speed_t speedOf(ULONG baudRate)
{
    switch (baudRate) {
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
#ifdef B460800
    case 460800:
        return B460800;
#endif
#ifdef B921600
    case 921600:
        return B921600;
#endif
    default:
        return B0;
    }
}

// The exclusive mode belongs to the terminal, not to our descriptor: it would outlast our
// close while anyone else still holds the node open.
void releaseExclusive(int fd)
{
    if (::isatty(fd))
        ::ioctl(fd, TIOCNXCL);
}

// Opens a tty node raw: no echo, no line discipline, no flow control, reads that never block
// (the waits are ours, through poll). Held exclusively, so a second program (or a second
// transport) cannot interleave with our exchanges: flock keeps out whoever asks for the lock
// as we do, TIOCEXCL whoever simply opens the node (a QSerialPort or a terminal program on
// the same ttyUSB). -1 when the node cannot be opened, is no terminal or is in use.
int openRaw(const std::string &node)
{
    int fd = ::open(node.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios tio{};
    // Another holder's exclusive mode is theirs: only ours is given up on the way out.
    if (!::isatty(fd) || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return -1;
    }
    if (::tcgetattr(fd, &tio) != 0) {
        releaseExclusive(fd);
        ::close(fd);
        return -1;
    }
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B9600);
    ::cfsetospeed(&tio, B9600);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        releaseExclusive(fd);
        ::close(fd);
        return -1;
    }
    return fd;
}

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// Waits for `events` on fd until the deadline. 1: ready; 0: time ran out; -1: the line
// failed or the other end hung up.
int waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd pfd{fd, events, 0};
        int n = ::poll(&pfd, 1, msLeft(deadline));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        // Callers wait only after finding nothing to read, so a hang-up is final even when
        // the line also reports itself readable (it then reads as end of file for ever).
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))
            return -1;
        return 1;
    }
}

} // namespace

FT_STATUS FT_ListDevices(PVOID pArg1, PVOID pArg2, DWORD Flags)
{
    (void)pArg2;
    if (Flags != FT_LIST_NUMBER_ONLY || !pArg1)
        return FT_INVALID_PARAMETER;
    auto *count = static_cast<DWORD *>(pArg1);
    *count = 0;
    std::vector<UsbSerialPort> ports;
    if (!findUsbSerialPorts(ports))
        return FT_IO_ERROR;
    *count = DWORD(ports.size());
    return FT_OK;
}

FT_STATUS FT_OpenEx(PVOID pArg1, DWORD Flags, FT_HANDLE *pHandle)
{
    if (!pHandle)
        return FT_INVALID_PARAMETER;
    *pHandle = nullptr;
    if (Flags != FT_OPEN_BY_DESCRIPTION || !pArg1)
        return FT_INVALID_PARAMETER;
    const std::string description = static_cast<const char *>(pArg1);

    std::vector<UsbSerialPort> ports;
    if (!findUsbSerialPorts(ports))
        return FT_DEVICE_NOT_FOUND;
    const std::string devRoot = rootFromEnvironment("QX7710_DEV_ROOT", "/dev");
    bool matched = false;
    for (const UsbSerialPort &port : ports) {
        if (port.product != description)
            continue;
        matched = true;
        // A bridge that is in use (or whose node we may not open) gives way to the next one.
        int fd = openRaw(devRoot + "/" + port.ttyName);
        if (fd < 0)
            continue;
        const std::uintptr_t handle = ++lastHandle;
        openPorts()[handle].fd = fd;
        *pHandle = reinterpret_cast<FT_HANDLE>(handle);
        return FT_OK;
    }
    return matched ? FT_DEVICE_NOT_OPENED : FT_DEVICE_NOT_FOUND;
}

FT_STATUS FT_Close(FT_HANDLE ftHandle)
{
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    const int fd = port->fd;
    openPorts().erase(reinterpret_cast<std::uintptr_t>(ftHandle));
    releaseExclusive(fd);
    // Linux releases the descriptor even when close reports EINTR: never retry.
    if (::close(fd) != 0 && errno != EINTR)
        return FT_IO_ERROR;
    return FT_OK;
}

FT_STATUS FT_SetBaudRate(FT_HANDLE ftHandle, ULONG BaudRate)
{
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    const speed_t speed = speedOf(BaudRate);
    if (speed == B0)
        return FT_INVALID_PARAMETER;
    termios tio{};
    if (::tcgetattr(port->fd, &tio) != 0)
        return FT_IO_ERROR;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(port->fd, TCSANOW, &tio) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_SetDataCharacteristics(FT_HANDLE ftHandle, UCHAR WordLength, UCHAR StopBits,
                                    UCHAR Parity)
{
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (WordLength != FT_BITS_8 || StopBits != FT_STOP_BITS_1 || Parity != FT_PARITY_NONE)
        return FT_INVALID_PARAMETER;
    termios tio{};
    if (::tcgetattr(port->fd, &tio) != 0)
        return FT_IO_ERROR;
    tio.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD);
    tio.c_cflag |= CS8;
    return ::tcsetattr(port->fd, TCSANOW, &tio) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_Purge(FT_HANDLE ftHandle, ULONG Mask)
{
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (Mask & ~(FT_PURGE_RX | FT_PURGE_TX))
        return FT_INVALID_PARAMETER;
    int queue;
    switch (Mask) {
    case FT_PURGE_RX:
        queue = TCIFLUSH;
        break;
    case FT_PURGE_TX:
        queue = TCOFLUSH;
        break;
    case FT_PURGE_RX | FT_PURGE_TX:
        queue = TCIOFLUSH;
        break;
    default:
        return FT_OK;
    }
    return ::tcflush(port->fd, queue) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_SetTimeouts(FT_HANDLE ftHandle, ULONG ReadTimeout, ULONG WriteTimeout)
{
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    auto bound = [](ULONG ms) {
        return ms == 0 ? defaultTimeoutMs : int(std::min<ULONG>(ms, 3600u * 1000u));
    };
    port->readTimeoutMs = bound(ReadTimeout);
    port->writeTimeoutMs = bound(WriteTimeout);
    return FT_OK;
}

FT_STATUS FT_GetStatus(FT_HANDLE ftHandle, DWORD *RxBytes, DWORD *TxBytes, DWORD *EventDWord)
{
    if (RxBytes)
        *RxBytes = 0;
    if (TxBytes)
        *TxBytes = 0;
    if (EventDWord)
        *EventDWord = 0;
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    int waiting = 0;
    int unsent = 0;
    if (::ioctl(port->fd, FIONREAD, &waiting) != 0 || ::ioctl(port->fd, TIOCOUTQ, &unsent) != 0)
        return FT_IO_ERROR;
    // An empty queue on a line that has gone away must not look like a quiet instrument.
    if (waiting == 0 && waitFor(port->fd, POLLIN, Clock::now()) < 0)
        return FT_IO_ERROR;
    if (RxBytes)
        *RxBytes = DWORD(std::max(waiting, 0));
    if (TxBytes)
        *TxBytes = DWORD(std::max(unsent, 0));
    return FT_OK;
}

FT_STATUS FT_Read(FT_HANDLE ftHandle, LPVOID Buffer, DWORD BytesToRead, LPDWORD BytesReturned)
{
    if (BytesReturned)
        *BytesReturned = 0;
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!BytesReturned || (!Buffer && BytesToRead > 0))
        return FT_INVALID_PARAMETER;
    auto *bytes = static_cast<unsigned char *>(Buffer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(port->readTimeoutMs);
    DWORD got = 0;
    while (got < BytesToRead) {
        const ssize_t n = ::read(port->fd, bytes + got, BytesToRead - got);
        if (n > 0) {
            got += DWORD(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            break; // the line failed (EIO after a hang-up)
        // Nothing queued: a raw tty answers 0 (or EAGAIN) at once. Wait, bounded.
        const int ready = waitFor(port->fd, POLLIN, deadline);
        if (ready == 0) {
            *BytesReturned = got;
            return FT_OK; // time-out: what came is the answer
        }
        if (ready < 0)
            break;
    }
    *BytesReturned = got;
    // Bytes that came before a failure are delivered; the failure shows on the next call.
    return (got > 0 || BytesToRead == 0) ? FT_OK : FT_IO_ERROR;
}

FT_STATUS FT_Write(FT_HANDLE ftHandle, LPVOID Buffer, DWORD BytesToWrite, LPDWORD BytesWritten)
{
    if (BytesWritten)
        *BytesWritten = 0;
    Port *port = portOf(ftHandle);
    if (!port)
        return FT_INVALID_HANDLE;
    if (!BytesWritten || (!Buffer && BytesToWrite > 0))
        return FT_INVALID_PARAMETER;
    const auto *bytes = static_cast<const unsigned char *>(Buffer);
    const auto deadline = Clock::now() + std::chrono::milliseconds(port->writeTimeoutMs);
    DWORD sent = 0;
    while (sent < BytesToWrite) {
        const ssize_t n = ::write(port->fd, bytes + sent, BytesToWrite - sent);
        if (n > 0) {
            sent += DWORD(n);
            *BytesWritten = sent;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return FT_IO_ERROR;
        if (waitFor(port->fd, POLLOUT, deadline) <= 0)
            return FT_IO_ERROR;
    }
    // Return once the bytes have left the driver's queue (bounded by the write time-out),
    // so that a purge of the transmit queue right after cannot drop a command.
    int unsent = 0;
    while (::ioctl(port->fd, TIOCOUTQ, &unsent) == 0 && unsent > 0 && msLeft(deadline) > 0)
        ::usleep(1000);
    return FT_OK;
}
