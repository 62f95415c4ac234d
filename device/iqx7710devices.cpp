/*
 * Maps the shared error codes to their texts and builds value commands as prefix, space, number
 * and cmdEnd.
 */
#include "iqx7710devices.h"

#include "commands.h"

QString commonErrorString(int code)
{
    switch (code) {
    case ErrDeviceAlreadyConnected:
        return errDeviceAlreadyConnected;
    case ErrDeviceNotConnected:
        return errDeviceNotConnected;
    case ErrGeneric:
        return errGeneric;
    case ErrOutsideConversation:
        return errOutsideConversation;
    default:
        return QString();
    }
}

QString makeValueCommand(const QString &prefix, double value)
{
    return QString("%1 %2%3").arg(prefix).arg(QString::number(value, 'f', 6)).arg(cmdEnd);
}

// The argument's type picks the precision: 1.5f gives 1.500, while a plain 1.5 is a double and
// gives 1.500000.
QString makeValueCommand(const QString &prefix, float value)
{
    return QString("%1 %2%3").arg(prefix).arg(QString::number(value, 'f', 3)).arg(cmdEnd);
}

QString makeValueCommand(const QString &prefix, int value)
{
    // The prefix must hold no marker such as %2, because the later arg calls would fill it.
    return QString("%1 %2%3").arg(prefix).arg(value).arg(cmdEnd);
}
