#pragma once
// One picture of the instrument's front end for every window.
//
// Each setting changes where its command is carried out: every command the instrument
// accepts through the device the windows hold is taken in here (frontEndCommandAccepted),
// whichever window sent it. The initialisation's replies fill it too. The windows that show
// a piece of it follow frontEndChanged(), which comes inside the exchange that changed it:
// a follower redraws, and anything it must say to the instrument waits for the end of the
// run (LinkConversation::whenFree).
//
// The instrument's power (deviceOn) is part of the same picture: it changes only through
// setDeviceOn, where the program has switched the instrument off or on, woken it, or found it
// asleep, and every window that depends on it follows devicePowerChanged().

#include <QObject>
#include <QString>

// The main panel's settings, held once for the program.
extern int attenuationDb;   // 0, 10, 20 or 30
extern int preselectorBand; // 0 (off) to 5
extern bool preampOn;
extern bool hpfOn;
extern bool rfOutputOn;
extern bool hizMode; // false: antenna mode
// The internal generator's switch and load ("#STGS", "#SITG": 0 none, 1 "50 Ohm",
// 2 "Adapter") and the capacitance meter's mode ("#SICM").
extern bool generatorOn;
extern int generatorLoad;
extern bool capMeterOn;

// Takes a command the instrument has accepted into the picture. True when it changed
// anything; commands that touch no front-end setting change nothing.
bool applyFrontEndCommand(const QString &command);

class FrontEnd : public QObject
{
    Q_OBJECT

public:
    // The one instance; the first call also starts taking in the accepted commands.
    static FrontEnd *instance();
    // Tells every follower that the picture has changed by other means than a command.
    static void notify();
    // The instrument is switched on or woken (true), or switched off or found asleep (false).
    // Told every time, not only on a change: an instrument that had to be woken may have lost
    // what the windows last read from it.
    static void setDeviceOn(bool on);

signals:
    void frontEndChanged();
    void devicePowerChanged(bool on);

private:
    FrontEnd() = default;
    static void commandAccepted(const QString &command);
};
