#pragma once
// Texts that must be read in full inside the fixed pixel geometry of the forms. The forms
// were laid out for Arial's metrics; where a text is still wider than its place (a longer
// translation, a status line), its widget's point size is lowered until it fits. Nothing is
// elided or cut, and no widget moves or grows.

#include <QList>
#include <QString>

class QWidget;

// One text a widget shows and the room the style gives it, in pixels.
struct TextRoom {
    QString text;
    int needed = 0;
    int available = 0;
    bool fits() const { return needed <= available; }
};

// The texts of a label, push button, check box, radio button, group box title, header
// section or tab bar (all its tabs side by side as one), measured with the widget's current
// font. Other widgets, hidden header sections and empty texts give nothing.
QList<TextRoom> textRooms(const QWidget *widget);

// Lowers the widget's point size in half-point steps until every text of textRooms() fits,
// starting each time from the size the widget had before this routine first lowered it (or
// from a size the program has set since), so a shorter text gets its size back. Children
// that inherit the widget's size keep theirs. Returns whether everything fits.
bool fitText(QWidget *widget);

// fitText() for every text widget of the window, after laying out what has a layout, and
// again whenever such a widget's width changes. Run after the texts are set (setupUi,
// retranslateUi).
void fitTexts(QWidget *window);
// The point size the program gave the widget, before fitText() lowered it.
qreal unfittedPointSize(const QWidget *widget);

// The program's font for the forms' "Arial" and for the application's default family: a
// font with Arial's metrics, chosen by name so that the result does not depend on what the
// machine's font configuration offers first. Nothing changes on Windows.
void chooseFormFonts();
// The family chooseFormFonts() resolves "Arial" to on this platform ("Arial" on Windows).
QString formFontFamily();
