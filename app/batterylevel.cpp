#include "batterylevel.h"

#include "inforeplies.h"

#include <QtNumeric>

namespace
{
constexpr float emptyVolts = 6.65f;
constexpr float fullVolts = 8.2f;
constexpr float redUpTo = 20.0f;
constexpr float yellowUpTo = 40.0f;
} // namespace

float batteryLevelPercent(float volts)
{
    // Each step is stored as a float so that no wider intermediate changes the result.
    const float span = fullVolts - emptyVolts;
    const float above = volts - emptyVolts;
    const float scaled = above * 100.0f;
    const float level = scaled / span;
    if (level >= 100.0f)
        return 100.0f;
    if (!(level >= 0.0f)) // negative, or no number at all
        return 0.0f;
    return level;
}

bool batteryReplyUnreadable(const QString &reply)
{
    return reply.contains(QLatin1String("***"));
}

float batteryVoltsFromReply(const QString &reply)
{
    bool ok = false;
    const float volts =
        replyField(reply, QStringLiteral("BAT= "), QLatin1Char('\r')).toFloat(&ok);
    // "nan" and "inf" convert too, but are no reading: they would reach the bar as an
    // undefined integer.
    return ok && qIsFinite(volts) ? volts : 0.0f;
}

QString batteryChunkColour(float level)
{
    if (level <= redUpTo)
        return QStringLiteral("red;");
    if (level <= yellowUpTo)
        return QStringLiteral("yellow;");
    return QStringLiteral("green;");
}

QString batteryChunkStyle(float level)
{
    return QStringLiteral(" QProgressBar::chunk {     background-color: ") +
           batteryChunkColour(level) + QStringLiteral("     width: 10px;     margin: 0.5px; }");
}

QString batteryLevelDebugLine(float level)
{
    return QString::asprintf("Battery perc.: %.1f %%", static_cast<double>(level));
}
