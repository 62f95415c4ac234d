/*
 * Keeps one program-wide pair of callbacks, replaced whole by each installation, and forwards
 * operator calls to them.
 */
#include "operatorguard.h"

namespace
{
struct Guard {
    const void *owner = nullptr;
    std::function<bool()> switchOn;
    std::function<void()> tellBusy;
};

Guard &guard()
{
    static Guard installed;
    return installed;
}
} // namespace

void installOperatorGuard(const void *owner, std::function<bool()> switchOn,
                          std::function<void()> tellBusy)
{
    guard() = {owner, std::move(switchOn), std::move(tellBusy)};
}

void removeOperatorGuard(const void *owner)
{
    // An owner removed after another has installed must not clear its successor's callbacks.
    if (guard().owner == owner)
        guard() = Guard();
}

bool instrumentOnForOperator()
{
    // Calling an empty std::function would throw.
    return !guard().switchOn || guard().switchOn();
}

void tellOperatorLinkBusy()
{
    if (guard().tellBusy)
        guard().tellBusy();
}
