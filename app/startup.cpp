/*
 * Turns the command line into the capmeas, debug and service flags and sets the application's
 * names, style and fonts before the start window reads debugMode.
 */
#include "startup.h"

#include "sharedstate.h"
#include "textfit.h"

#include <QApplication>
#include <QLoggingCategory>

namespace
{
bool anyContains(const QStringList &arguments, const char *shortForm, const char *longForm)
{
    for (const QString &argument : arguments) {
        if (argument.contains(QLatin1String(shortForm)) ||
            argument.contains(QLatin1String(longForm)))
            return true;
    }
    return false;
}
} // namespace

bool hasDebugSwitch(const QStringList &arguments)
{
    return anyContains(arguments, "-d", "/debug");
}

bool hasServiceSwitch(const QStringList &arguments)
{
    return anyContains(arguments, "-s", "/service");
}

bool hasCapmeasSwitch(int argc, char *argv[])
{
    bool found = false;
    for (int i = 0; i < argc; ++i) {
        // A null entry is read as an empty string, which contains no switch.
        if (QString::fromLocal8Bit(argv[i] ? argv[i] : "").contains(QLatin1String("/capmeas")))
            found = true;
    }
    return found;
}

void applyDebugLogging(bool debug)
{
    // False leaves the filter rules as they are, so it does not undo an earlier call with true.
    if (debug)
        QLoggingCategory::setFilterRules(QStringLiteral("qx.*.debug=true"));
}

void configureApplication(int argc, char *argv[])
{
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar, true);
    QCoreApplication::setOrganizationName("Velorin");
    QCoreApplication::setOrganizationDomain("velorin.example");
    QCoreApplication::setApplicationName("QX7710Utility");
    QApplication::setStyle("fusion");
    chooseFormFonts();
    capmeasMode = hasCapmeasSwitch(argc, argv);
    // arguments() gives an empty list until an application object exists, so this function has to
    // run after main() has built one.
    debugMode = hasDebugSwitch(QCoreApplication::arguments());
    applyDebugLogging(debugMode);
    serviceMode = hasServiceSwitch(QCoreApplication::arguments());
}
