#pragma once
// Who may talk to the instrument right now. The rule itself is written down next to the
// device interface (iqx7710devices.h).

#include <QObject>

#include <functional>

class IQx7710Devices;
class QTimer;

// The instrument as a window keeps it: nothing can be sent through a handle, only through
// the LinkConversation begun on it.
class DeviceHandle
{
public:
    // Also takes the device a conversation handed out, and keeps the transport behind it.
    DeviceHandle(IQx7710Devices *device = nullptr);

    explicit operator bool() const { return m_transport != nullptr; }
    // For the code that made the transport, to close and delete it; never for an exchange.
    IQx7710Devices *transport() const { return m_transport; }

private:
    IQx7710Devices *m_transport;
};

class LinkConversation
{
public:
    enum Mode {
        // Begins a conversation when the link is free; refused otherwise.
        Begin,
        // For what a run calls without a yield in between (its closes, the windows it builds,
        // the main window's slots it signals): part of that run, or a conversation of its own
        // when the link is free. Refused for a bystander, that is anything delivered while
        // the run yields.
        Join,
    };

    // Begin on no device: holds the link while the device is still being made.
    LinkConversation();
    explicit LinkConversation(const DeviceHandle &link, Mode mode = Begin);
    // Ends the conversation (if this object began one).
    ~LinkConversation();
    LinkConversation(const LinkConversation &) = delete;
    LinkConversation &operator=(const LinkConversation &) = delete;

    // Whether this object began or joined a conversation. A refused one holds nothing, and
    // its owner must leave the wire alone.
    bool owns() const { return m_owns; }
    // The instrument for this conversation's exchanges, null when refused. It answers only
    // while its conversation holds the link and has not yielded: hand it to the routines of
    // the run as a parameter, never keep it.
    IQx7710Devices *device() const;
    // Ends the conversation before the end of its scope.
    void end();

    // Runs action with the device as a conversation of its own; when the link is busy runs
    // refused instead (which must leave the wire alone). False when refused.
    static bool run(const DeviceHandle &link, const std::function<void(IQx7710Devices *)> &action,
                    const std::function<void()> &refused);

    // A conversation is under way, or the link has been given up for good.
    static bool busy();

    // Runs f from the event loop as soon as no conversation is under way (at the next pass
    // when the link is free now). One piece of work per context: a later one replaces what
    // the context had waiting. Dropped when context is destroyed first.
    static void whenFree(QObject *context, const std::function<void()> &f);

    // A timer that polls the instrument. Its ticks find the link busy and skip themselves;
    // abandon() stops it.
    static void registerPoll(QTimer *timer);

    // The program is about to end after losing the instrument: every poll stops and no
    // conversation can begin any more, so nothing stacks up behind the last box.
    static void abandon();

    // Lets pending events run. Every event processing and every modal box of the program goes
    // through one of these two, so that a call on the device from an event delivered
    // meanwhile is known for a bystander's.
    static void processEvents();
    class Yield
    {
    public:
        Yield();
        ~Yield();
        Yield(const Yield &) = delete;
        Yield &operator=(const Yield &) = delete;
    };

private:
    IQx7710Devices *m_guard = nullptr;
    bool m_owns = false;
    bool m_began = false;
};
