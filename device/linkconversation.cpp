#include "linkconversation.h"

#include "iqx7710devices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>

#if defined(QX_LINK_STRICT) && defined(__GLIBC__)
#include <cstdlib>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#endif

Q_LOGGING_CATEGORY(lcLink, "qx.link", QtInfoMsg)

namespace
{
// Everything runs on the GUI thread, so plain program-wide state is enough.
bool conversationOpen = false;
bool linkAbandoned = false;
// How many yields (event processing, modal boxes) are under way, and how many were when the
// open conversation began: only code at that level is the conversation's own.
int yieldDepth = 0;
int ownerDepth = 0;

std::function<void(const QString &)> &acceptedObserver()
{
    static std::function<void(const QString &)> observer;
    return observer;
}

bool ownerIsTalking()
{
    return conversationOpen && yieldDepth == ownerDepth;
}

#if defined(QX_LINK_STRICT) && defined(__GLIBC__)
// "Class::function(args)" of a backtrace line "program(mangled+0x1f) [0x...]".
QString frameName(const char *line)
{
    const QByteArray text(line);
    const int open = text.indexOf('(');
    const int plus = text.indexOf('+', open);
    if (open < 0 || plus <= open + 1)
        return QString(); // a function the program does not export
    const QByteArray mangled = text.mid(open + 1, plus - open - 1);
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status);
    const QString name = QString::fromLocal8Bit(status == 0 && plain ? plain : mangled.constData());
    std::free(plain);
    return name;
}

// Whether a frame's function belongs to what lies between the culprit and the check: the
// guard, and the templates of Qt's signals and of std::function the program instantiates.
// Template functions demangle with their return type first.
bool isMachinery(const QString &name)
{
    int depth = 0;
    int start = 0;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c == QLatin1Char('<'))
            ++depth;
        else if (c == QLatin1Char('>'))
            --depth;
        else if (depth == 0 && c == QLatin1Char('('))
            break;
        else if (depth == 0 && c == QLatin1Char(' '))
            start = i + 1;
    }
    const QStringRef function = name.midRef(start);
    return function.startsWith(QLatin1String("GuardedDevice::")) ||
           function.startsWith(QLatin1String("QtPrivate::")) ||
           function.startsWith(QLatin1String("std::"));
}

// The program's functions on the stack that led here, nearest first. Left out: frames in
// other modules (Qt, the C library), functions the program does not export, and machinery.
QString callers()
{
    void *frames[64];
    const int count = backtrace(frames, 64);
    char **lines = backtrace_symbols(frames, count);
    if (!lines)
        return QStringLiteral("(no backtrace)");
    // The module this code is in (not the first frame's: a sanitizer's backtrace starts in
    // its own library).
    static const char here = 0;
    Dl_info program;
    Dl_info frame;
    const bool known = dladdr(&here, &program) != 0;
    QStringList names;
    for (int i = 0; i < count && names.size() < 3; ++i) {
        if (!known || !dladdr(frames[i], &frame) || frame.dli_fbase != program.dli_fbase)
            continue;
        const QString name = frameName(lines[i]);
        if (name.isEmpty() || isMachinery(name))
            continue;
        names << name;
    }
    std::free(lines);
    return names.isEmpty() ? QStringLiteral("(no function of the program)")
                           : names.join(QLatin1String(" <- "));
}
#endif

// A nested event loop the owner begins without yielding (a bare processEvents, a box's exec)
// delivers what comes in as if it were the owner's own code, so a bystander would get through
// the guard. The glib and unix dispatchers signal one of these two at the start of every pass,
// before anything is delivered; sent events (a show, a repaint) don't pass through them.
bool dispatchLogged = false;

void dispatchBegins()
{
    if (!ownerIsTalking())
        return;
#if defined(QX_LINK_STRICT) && defined(__GLIBC__)
    qFatal("Event dispatch inside a conversation that has not yielded, from %s",
           qPrintable(callers()));
#endif
    if (!dispatchLogged) {
        dispatchLogged = true;
        qCWarning(lcLink) << "event dispatch inside a conversation that has not yielded";
    }
}

// The dispatcher exists only with the application object, which a conversation may precede:
// watched from the application's start and again whenever a conversation begins.
void watchDispatches()
{
    if (!QCoreApplication::instance())
        return;
    static QPointer<QAbstractEventDispatcher> watched;
    QAbstractEventDispatcher *dispatcher =
        QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!dispatcher || dispatcher == watched)
        return;
    watched = dispatcher;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatchBegins);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatchBegins);
}
Q_COREAPP_STARTUP_FUNCTION(watchDispatches)

} // namespace

// The device the windows hold: the transport, for the calls of the conversation that talks.
// Not in the anonymous namespace, so that a backtrace names its functions.
class GuardedDevice final : public IQx7710Devices
{
public:
    explicit GuardedDevice(IQx7710Devices *transport) : target(transport) { sync(); }

    IQx7710Devices *const target;

    // The transport's public state, as the callers of the interface read it.
    void sync()
    {
        connected = target->connected;
        lastError = target->lastError;
    }

    bool openDevice() override { return allowed("openDevice") && done(target->openDevice()); }
    bool closeDevice() override { return allowed("closeDevice") && done(target->closeDevice()); }
    bool getIdentity(QString &identity) override
    {
        return allowed("getIdentity") && done(target->getIdentity(identity));
    }
    bool getSerialNumber(QString &serialNumber) override
    {
        return allowed("getSerialNumber") && done(target->getSerialNumber(serialNumber));
    }
    bool setCalFrequency(double frequency) override
    {
        return allowed("setCalFrequency") && done(target->setCalFrequency(frequency));
    }
    bool setCalLevel(float level) override
    {
        return allowed("setCalLevel") && done(target->setCalLevel(level));
    }
    bool setPortSettings(QString settings) override
    {
        return allowed("setPortSettings") && done(target->setPortSettings(settings));
    }
    bool setRfOutput(bool on) override
    {
        return allowed("setRfOutput") && done(target->setRfOutput(on));
    }
    bool sendCommand(QString command) override
    {
        return allowed("sendCommand", command) &&
               accepted(command, done(target->sendCommand(command)));
    }
    bool sendCommand(QString command, quint16 waitMs) override
    {
        return allowed("sendCommand", command) &&
               accepted(command, done(target->sendCommand(command, waitMs)));
    }
    bool query(QString command, QString &reply, int expectedLength) override
    {
        return allowed("query", command) && done(target->query(command, reply, expectedLength));
    }
    int getLastError() override { return target->getLastError(); }
    QString getErrorString() override { return target->getErrorString(); }
    void flushRX() override
    {
        if (allowed("flushRX"))
            target->flushRX();
        sync();
    }
    bool readResponse(char *buffer, int retryDelayMs, int bufferSize) override
    {
        return allowed("readResponse") &&
               done(target->readResponse(buffer, retryDelayMs, bufferSize));
    }

private:
    bool done(bool result)
    {
        sync();
        return result;
    }

    bool accepted(const QString &command, bool result)
    {
        if (result && acceptedObserver())
            acceptedObserver()(command);
        return result;
    }

    bool allowed(const char *call, const QString &command = QString())
    {
        if (ownerIsTalking())
            return true;
        const QString what = command.isEmpty() ? QString::fromLatin1(call)
                                               : QStringLiteral("%1(\"%2\")").arg(call, command);
#if defined(QX_LINK_STRICT) && defined(__GLIBC__)
        qFatal("Device call outside its conversation: %s from %s", qPrintable(what),
               qPrintable(callers()));
#endif
        qCDebug(lcLink) << "refused outside its conversation:" << what;
        target->lastError = ErrOutsideConversation;
        sync();
        return false;
    }
};

namespace
{
// One guard per transport for the whole run: a device kept past its conversation refuses
// its calls instead of pointing at nothing.
IQx7710Devices *guardFor(IQx7710Devices *transport)
{
    if (!transport)
        return nullptr;
    static std::map<IQx7710Devices *, std::unique_ptr<GuardedDevice>> guards;
    std::unique_ptr<GuardedDevice> &guard = guards[transport];
    if (!guard)
        guard = std::make_unique<GuardedDevice>(transport);
    guard->sync();
    return guard.get();
}

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> f;
};
QList<Waiting> &waiting()
{
    static QList<Waiting> list;
    return list;
}

QList<QPointer<QTimer>> &polls()
{
    static QList<QPointer<QTimer>> list;
    return list;
}

// Each waiting piece of work runs from its own pass of the event loop, after the
// conversation's owner has returned; one that finds the link taken again waits once more.
void releaseWaiting()
{
    const QList<Waiting> ready = waiting();
    waiting().clear();
    for (const Waiting &w : ready) {
        if (!w.context)
            continue;
        const std::function<void()> f = w.f;
        QObject *context = w.context.data();
        QTimer::singleShot(0, context, [context, f] {
            if (LinkConversation::busy())
                LinkConversation::whenFree(context, f);
            else
                f();
        });
    }
}
} // namespace

IQx7710Devices *LinkConversation::guard(IQx7710Devices *device)
{
    return guardFor(transport(device));
}

IQx7710Devices *LinkConversation::transport(IQx7710Devices *device)
{
    if (auto *guard = dynamic_cast<GuardedDevice *>(device))
        return guard->target;
    return device;
}

LinkConversation::LinkConversation() : LinkConversation(nullptr) {}

LinkConversation::LinkConversation(IQx7710Devices *device, Mode mode)
{
    if (mode == Join && ownerIsTalking()) {
        m_owns = true;
    } else if (!busy()) {
        watchDispatches();
        conversationOpen = true;
        ownerDepth = yieldDepth;
        dispatchLogged = false;
        m_owns = m_began = true;
    }
    if (m_owns)
        m_guard = guard(device);
}

LinkConversation::~LinkConversation()
{
    end();
}

IQx7710Devices *LinkConversation::device() const
{
    return m_owns ? m_guard : nullptr;
}

void LinkConversation::end()
{
    m_owns = false;
    if (!m_began)
        return;
    m_began = false;
    conversationOpen = false;
    if (!linkAbandoned)
        releaseWaiting();
}

bool LinkConversation::run(const std::function<void()> &action,
                           const std::function<void()> &refused)
{
    LinkConversation talk;
    if (!talk.owns()) {
        if (refused)
            refused();
        return false;
    }
    action();
    return true;
}

void LinkConversation::onCommandAccepted(
    const std::function<void(const QString &command)> &accepted)
{
    acceptedObserver() = accepted;
}

bool LinkConversation::busy()
{
    return conversationOpen || linkAbandoned;
}

void LinkConversation::whenFree(QObject *context, const std::function<void()> &f)
{
    QList<Waiting> &list = waiting();
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).context == context)
            list.removeAt(i);
    }
    list.append({context, f});
    if (!busy())
        releaseWaiting();
}

void LinkConversation::registerPoll(QTimer *timer)
{
    QList<QPointer<QTimer>> &list = polls();
    for (const QPointer<QTimer> &known : list) {
        if (known == timer)
            return;
    }
    list.append(timer);
}

void LinkConversation::abandon()
{
    linkAbandoned = true;
    waiting().clear();
    for (const QPointer<QTimer> &timer : polls()) {
        if (timer)
            timer->stop();
    }
}

void LinkConversation::processEvents()
{
    Yield yield;
    QCoreApplication::processEvents();
}

LinkConversation::Yield::Yield()
{
    ++yieldDepth;
}

LinkConversation::Yield::~Yield()
{
    --yieldDepth;
}
