/*
 * Gives buttons their on, off and disabled looks, and holds a few helpers for replies, numbers and
 * window placement. A two-state button keeps no flag of its own: toggling reads the state back
 * from the text that setButtonState last set, so callers must pass the same texts each time.
 */
#include "buttonstyle.h"

#include "textfit.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

const QString buttonOnStyle = QStringLiteral(
    "background-color: qradialgradient(cx:.1, cy:.1, radius: 1, fx:0.5, fy:0.5, stop:0 rgb(255, "
    "255,255), stop:1 rgb(120,190,120));border-style: outset;border-width: 1px;border-radius: "
    "5px;border-color:  rgb(200,200,200);color: rgb(0,120,0);");

const QString buttonOffStyle = QStringLiteral(
    "background-color: qradialgradient(cx:.1, cy:.1, radius: 1, fx:0.5, fy:0.5, stop:0 rgb(255, "
    "255,255), stop:1 rgb(150,150,150));border-style: outset;border-width: 1px;border-radius: "
    "5px;border-color:  rgb(200,200,200);color: rgb(85,85,85);");

namespace
{
// How much of a disabled button shows: its look, faded towards the window behind it.
constexpr qreal disabledOpacity = 0.4;

class FadeWhenDisabled : public QObject
{
public:
    // Being a child of the effect, the filter goes when the effect does and never outlives its
    // pointer.
    explicit FadeWhenDisabled(QGraphicsEffect *effect) : QObject(effect), effect(effect) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange)
            effect->setEnabled(!static_cast<QWidget *>(watched)->isEnabled());
        return false;
    }

private:
    QGraphicsEffect *effect;
};
} // namespace

void fadeWhenDisabled(QPushButton *button)
{
    auto *effect = new QGraphicsOpacityEffect(button);
    effect->setOpacity(disabledOpacity);
    // The filter sees changes only, so the state the button already has is applied here.
    effect->setEnabled(!button->isEnabled());
    button->setGraphicsEffect(effect); // the button owns it from here
    button->installEventFilter(new FadeWhenDisabled(effect));
}

bool setButtonState(QPushButton *button, bool on, const QString &onText, const QString &offText)
{
    // The look first, then the text: both always set, even when unchanged.
    button->setStyleSheet(on ? buttonOnStyle : buttonOffStyle);
    button->setText(on ? onText : offText);
    fitText(button);
    return on;
}

bool toggleButtonState(QPushButton *button, const QString &onText, const QString &offText)
{
    // Any text other than onText counts as off, so the first toggle of such a button switches it
    // on.
    const bool showsOn = button->text().compare(onText, Qt::CaseSensitive) == 0;
    return setButtonState(button, !showsOn, onText, offText);
}

QString trimReply(const QString &reply)
{
    QString rest = reply;
    rest.remove(0, 5);
    // Without "\r\n" indexOf gives -1, and left(-1) keeps the whole rest. "ABCD 12\r\n" gives
    // "12".
    return rest.left(rest.indexOf("\r\n", 0, Qt::CaseSensitive));
}

float interpolate(float x, float x0, float x1, float y0, float y1)
{
    // x0 and x1 must differ. For x = 15 between (10, 100) and (20, 200) the slope is 10 and the
    // result 150; an x outside the two points extrapolates.
    const double slope = (double(y1) - double(y0)) / (double(x1) - double(x0));
    return static_cast<float>(double(y0) + slope * (double(x) - double(x0)));
}

void centreOnScreen(QWidget *window)
{
    // Without a primary screen the window stays where it is.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->geometry().center() - window->rect().center());
}
