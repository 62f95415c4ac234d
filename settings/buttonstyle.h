#pragma once
// Small routines several windows share.

#include <QString>

class QPushButton;
class QWidget;

extern const QString buttonOnStyle;  // green "on" look
extern const QString buttonOffStyle; // grey "off" look

// Flips the button judging its state by its text (exact, case-sensitive); returns the new state.
bool toggleButtonState(QPushButton *button, const QString &onText, const QString &offText);
// Gives the button the look and text of the wanted state; returns that state.
bool setButtonState(QPushButton *button, bool on, const QString &onText, const QString &offText);
// Makes the button look disabled while it is disabled (also through its group), whatever
// style sheet it carries: the two looks set their colours for every state.
void fadeWhenDisabled(QPushButton *button);
// The reply without its five-character prefix and without anything from the first "\r\n".
QString trimReply(const QString &reply);
// The value at x of the straight line through (x0, y0) and (x1, y1).
float interpolate(float x, float x0, float x1, float y0, float y1);
// Puts the window's centre on the primary screen's centre (the start and tool windows).
void centreOnScreen(QWidget *window);
