#pragma once
// Command-line switches. Case-sensitive substring tests over every argument, the
// program's own path included (so a program folder named "my-data" means debug mode).

#include <QStringList>

bool hasDebugSwitch(const QStringList &arguments);   // "-d" or "/debug"
bool hasServiceSwitch(const QStringList &arguments); // "-s" or "/service"
bool hasCapmeasSwitch(int argc, char *argv[]);       // "/capmeas", on the raw argv

// Debug mode turns on the program's own debug lines (categories qx.wire and qx.ui), which are
// off otherwise. Rules in QT_LOGGING_RULES are applied after these, so they keep the last word.
void applyDebugLogging(bool debug);

// main() up to showing the start window: names, style, fonts and the three flags.
void configureApplication(int argc, char *argv[]);
