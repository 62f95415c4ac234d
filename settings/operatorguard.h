#pragma once
// What an operator's action needs from the main panel, whichever window it comes from:
//  - before it talks to an instrument that the program has switched off, the switch-on
//    question of the main window (No ends the program; a failed wake-up refuses the action);
//  - when it is refused because another run holds the link, a short word in the main
//    window's status bar, so that a click that did nothing does not go unnoticed.
// The main window installs both for as long as it exists. Without one (a tool window on its
// own) every action goes ahead and a refusal is silent.

#include <functional>

// switchOn runs within the action's conversation.
void installOperatorGuard(const void *owner, std::function<bool()> switchOn,
                          std::function<void()> tellBusy);
// Only the owner's own installation is removed.
void removeOperatorGuard(const void *owner);

// True when the action may talk to the instrument; called within its conversation.
bool instrumentOnForOperator();
void tellOperatorLinkBusy();
