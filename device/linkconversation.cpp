#include "linkconversation.h"

#include <QList>
#include <QPointer>
#include <QTimer>

namespace
{
// Everything runs on the GUI thread, so plain program-wide state is enough.
bool conversationOpen = false;
bool linkAbandoned = false;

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

LinkConversation::LinkConversation()
{
    if (busy())
        return;
    conversationOpen = true;
    m_owns = true;
}

LinkConversation::~LinkConversation()
{
    end();
}

void LinkConversation::end()
{
    if (!m_owns)
        return;
    m_owns = false;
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
