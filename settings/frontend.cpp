/*
 * Derives the front-end settings from the text of accepted commands and tells the windows when one
 * really changed. The first call of instance() registers commandAccepted with LinkConversation;
 * from then on each accepted command is parsed, compared with the stored value and, if it differs,
 * announced through frontEndChanged(). Power changes take their own way through setDeviceOn.
 */
#include "frontend.h"

#include "linkconversation.h"
#include "sharedstate.h"

#include <QRegularExpression>

int attenuationDb = 0;
int preselectorBand = 0;
bool preampOn = false;
bool hpfOn = false;
bool rfOutputOn = false;
bool hizMode = false;
bool generatorOn = false;
int generatorLoad = 0;
bool capMeterOn = false;

namespace
{
template<class T> bool assign(T &variable, T value)
{
    // Equal values report no change, so a command sent again does not make the followers redraw.
    if (variable == value)
        return false;
    variable = value;
    return true;
}
} // namespace

bool applyFrontEndCommand(const QString &command)
{
    if (command == QLatin1String("#SMODA*"))
        return assign(hizMode, false);
    if (command == QLatin1String("#SMODH*"))
        return assign(hizMode, true);

    // Takes one value without blanks: "#SIAT 20*" gives "SIAT" and "20". Commands of another shape
    // leave the picture alone.
    static const QRegularExpression valueCommand(QStringLiteral("^#(S[A-Z]+) ([^ *]+)\\*$"));
    const QRegularExpressionMatch match = valueCommand.match(command);
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(1);
    const QString value = match.captured(2);

    // The words the instrument takes for a switch; the generator's "Off" is one of them.
    const bool on = value == QLatin1String("ON");
    const bool off = value.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0;
    // Null for a name that is no switch, which then goes on to the numeric settings below.
    bool *switched = name == QLatin1String("SIPA")   ? &preampOn
                     : name == QLatin1String("SIHP") ? &hpfOn
                     : name == QLatin1String("SIRO") ? &rfOutputOn
                     : name == QLatin1String("SICM") ? &capMeterOn
                     : name == QLatin1String("STGS") ? &generatorOn
                                                     : nullptr;
    // A switch word that is neither ON nor OFF leaves the setting as it was.
    if (switched)
        return (on || off) && assign(*switched, on);

    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (!isNumber)
        return false;
    if (name == QLatin1String("SIAT"))
        return assign(attenuationDb, number);
    if (name == QLatin1String("SIPS"))
        return assign(preselectorBand, number);
    if (name == QLatin1String("SITG"))
        return assign(generatorLoad, number);
    return false;
}

FrontEnd *FrontEnd::instance()
{
    // The static's initialiser runs once, so the callback is registered a single time.
    static FrontEnd *picture = [] {
        LinkConversation::onCommandAccepted(&FrontEnd::commandAccepted);
        return new FrontEnd;
    }();
    return picture;
}

void FrontEnd::notify()
{
    emit instance()->frontEndChanged();
}

void FrontEnd::setDeviceOn(bool on)
{
    // Stored before the signal, so that followers reading deviceOn see the new state.
    deviceOn = on;
    emit instance()->devicePowerChanged(on);
}

void FrontEnd::commandAccepted(const QString &command)
{
    if (applyFrontEndCommand(command))
        notify();
}
