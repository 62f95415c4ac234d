#pragma once
// Who may talk to the instrument right now. The rule itself is written down next to the
// device interface (iqx7710devices.h).

#include <QObject>
#include <QString>

#include <functional>

class IQx7710Devices;
class QTimer;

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
    // device: a transport or the guard around it (see guard()).
    explicit LinkConversation(IQx7710Devices *device, Mode mode = Begin);
    // Ends the conversation (if this object began one).
    ~LinkConversation();
    LinkConversation(const LinkConversation &) = delete;
    LinkConversation &operator=(const LinkConversation &) = delete;

    // Whether this object began or joined a conversation. A refused one holds nothing, and
    // its owner must leave the wire alone.
    bool owns() const { return m_owns; }
    // The guard around the conversation's transport, null when refused.
    IQx7710Devices *device() const;
    // Ends the conversation before the end of its scope.
    void end();

    // The device the windows hold: the transport behind a guard that lets through only the
    // calls of the conversation that is talking. One guard per transport, for the whole run
    // of the program; the guard of a guard is itself.
    static IQx7710Devices *guard(IQx7710Devices *device);
    // The transport behind a guard (or the transport itself): for the code that made it, to
    // close and delete it; never for an exchange.
    static IQx7710Devices *transport(IQx7710Devices *device);

    // Runs action as a conversation of its own; when the link is busy runs refused instead
    // (which must leave the wire alone). False when refused.
    static bool run(const std::function<void()> &action, const std::function<void()> &refused);

    // Every command the instrument accepts through a guard goes to accepted, as soon as it
    // has been acknowledged (one observer for the program).
    static void onCommandAccepted(const std::function<void(const QString &command)> &accepted);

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
