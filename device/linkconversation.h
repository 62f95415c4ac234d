#pragma once
// Who may talk to the instrument right now. The rule itself is written down next to the
// device interface (iqx7710devices.h).

#include <QObject>

#include <functional>

class QTimer;

class LinkConversation
{
public:
    // Begins a conversation when the link is free; owns() tells whether it did. A refused
    // conversation holds nothing, and its owner must leave the wire alone.
    LinkConversation();
    // Ends the conversation (if this object began one).
    ~LinkConversation();
    LinkConversation(const LinkConversation &) = delete;
    LinkConversation &operator=(const LinkConversation &) = delete;

    bool owns() const { return m_owns; }
    // Ends the conversation before the end of its scope.
    void end();

    // Runs action as a conversation of its own; when the link is busy runs refused instead
    // (which must leave the wire alone). False when refused.
    static bool run(const std::function<void()> &action, const std::function<void()> &refused);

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

private:
    bool m_owns = false;
};
