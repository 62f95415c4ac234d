#include "textfit.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QVariant>

namespace
{
// Below this a text is no longer comfortable to read; a text that still does not fit is
// left at this size (and the text-fit test names it).
constexpr qreal smallestPointSize = 6.0;
constexpr qreal pointStep = 0.5;

// Remembered on the widget: the size the program gave it, and the size this routine set.
const char *const baseSizeProperty = "qx_textFitBaseSize";
const char *const fittedSizeProperty = "qx_textFitSize";
const char *const watchedProperty = "qx_textFitWatched";
const QString watcherName = QStringLiteral("qx_textFitWatcher");

int mnemonicWidth(const QFontMetrics &metrics, const QString &text)
{
    return metrics.size(Qt::TextShowMnemonic, text).width();
}

QStyleOptionButton buttonOption(const QAbstractButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (const auto *push = qobject_cast<const QPushButton *>(button)) {
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        if (push->autoDefault())
            option.features |= QStyleOptionButton::AutoDefaultButton;
    }
    return option;
}

// The room left for the text in the contents rectangle the style draws a button's label in.
TextRoom buttonRoom(const QAbstractButton *button, QStyle::SubElement contents)
{
    const QStyleOptionButton option = buttonOption(button);
    int available = button->style()->subElementRect(contents, &option, button).width();
    if (!option.icon.isNull())
        available -= option.iconSize.width() + 4; // the gap the styles leave after an icon
    TextRoom room;
    room.text = button->text();
    room.needed = mnemonicWidth(button->fontMetrics(), room.text);
    room.available = available;
    return room;
}

QList<TextRoom> labelRooms(const QLabel *label)
{
    QList<TextRoom> rooms;
    const QString text = label->text();
    const bool richText = label->textFormat() == Qt::RichText ||
                          (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
    // A wrapping label breaks its lines itself; rich text is laid out by a document.
    if (text.isEmpty() || label->wordWrap() || richText)
        return rooms;
    const QFontMetrics metrics = label->fontMetrics();
    const int margin = label->margin();
    int available = label->contentsRect().width() - 2 * margin;
    int indent = label->indent();
    if (indent < 0 && label->frameWidth() > 0)
        indent = metrics.horizontalAdvance(QLatin1Char('x')) / 2;
    if (indent > 0 && (label->alignment() & (Qt::AlignLeft | Qt::AlignRight)))
        available -= indent;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        TextRoom room;
        room.text = line;
        room.needed = metrics.horizontalAdvance(line);
        room.available = available;
        rooms << room;
    }
    return rooms;
}

QList<TextRoom> groupBoxRooms(const QGroupBox *box)
{
    QList<TextRoom> rooms;
    if (box->title().isEmpty())
        return rooms;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    // The style insets a left-aligned title from the frame's edge; the title fits when it
    // keeps that inset on the right as well, whatever its alignment.
    option.textAlignment = Qt::AlignLeft;
    const QRect title =
        box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    TextRoom room;
    room.text = box->title();
    room.needed = mnemonicWidth(box->fontMetrics(), room.text);
    room.available = box->width() - 2 * title.left();
    rooms << room;
    return rooms;
}

QList<TextRoom> headerRooms(const QHeaderView *header)
{
    QList<TextRoom> rooms;
    const QAbstractItemModel *model = header->model();
    if (!model || header->isHidden())
        return rooms;
    // A section whose column or row holds the selection is drawn in bold: it must fit so too.
    QFont font = header->font();
    if (header->highlightSections())
        font.setBold(true);
    const QFontMetrics metrics(font);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text =
            model->headerData(section, header->orientation(), Qt::DisplayRole).toString();
        if (text.isEmpty())
            continue;
        QStyleOptionHeader option;
        option.initFrom(header);
        option.section = section;
        option.orientation = header->orientation();
        option.text = text;
        option.textAlignment = header->defaultAlignment();
        option.rect = header->orientation() == Qt::Horizontal
                          ? QRect(0, 0, header->sectionSize(section), header->height())
                          : QRect(0, 0, header->width(), header->sectionSize(section));
        TextRoom room;
        room.text = text;
        room.needed = metrics.horizontalAdvance(text);
        room.available =
            header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header).width();
        rooms << room;
    }
    return rooms;
}

// The tabs of a bar side by side, each as wide as its text needs, against the width the tab
// widget can give the bar; a bar that needs more scrolls or elides its tabs.
QList<TextRoom> tabBarRooms(const QTabBar *bar)
{
    QList<TextRoom> rooms;
    if (bar->count() == 0)
        return rooms;
    QStringList texts;
    for (int tab = 0; tab < bar->count(); ++tab)
        texts << bar->tabText(tab);
    int available = bar->width();
    if (const auto *tabs = qobject_cast<const QTabWidget *>(bar->parentWidget())) {
        available = tabs->width();
        for (Qt::Corner corner : {Qt::TopLeftCorner, Qt::TopRightCorner}) {
            if (const QWidget *widget = tabs->cornerWidget(corner))
                available -= widget->width();
        }
    }
    TextRoom room;
    room.text = texts.join(QLatin1String(" | "));
    room.needed = bar->sizeHint().width();
    room.available = available;
    rooms << room;
    return rooms;
}

bool allFit(const QList<TextRoom> &rooms)
{
    for (const TextRoom &room : rooms) {
        if (!room.fits())
            return false;
    }
    return true;
}

// Children that take their size from this widget keep the size they have now.
void keepChildrenSizes(QWidget *widget)
{
    for (QObject *object : widget->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (!child || child->isWindow())
            continue;
        QFont font = child->font();
        font.setPointSizeF(font.pointSizeF());
        child->setFont(font);
    }
}

bool isTextWidget(const QWidget *widget)
{
    return qobject_cast<const QLabel *>(widget) || qobject_cast<const QGroupBox *>(widget) ||
           qobject_cast<const QHeaderView *>(widget) || qobject_cast<const QPushButton *>(widget) ||
           qobject_cast<const QCheckBox *>(widget) || qobject_cast<const QRadioButton *>(widget) ||
           qobject_cast<const QTabBar *>(widget);
}

bool setPointSize(QWidget *widget, qreal size)
{
    QFont font = widget->font();
    font.setPointSizeF(size);
    widget->setFont(font);
    // A size a style sheet sets cannot be changed here.
    return qFuzzyCompare(widget->font().pointSizeF(), size);
}

bool isListEntry(const QWidget *widget)
{
    return qobject_cast<const QRadioButton *>(widget) || qobject_cast<const QCheckBox *>(widget);
}

// Radio buttons and check boxes side by side in one parent, at one size to begin with, read
// as one list: they share the smallest size any of them needs.
void fitTextAmongFellows(QWidget *widget)
{
    if (!isListEntry(widget) || !widget->parentWidget() || widget->font().pointSizeF() <= 0) {
        fitText(widget);
        return;
    }
    const qreal base = unfittedPointSize(widget);
    QList<QWidget *> fellows;
    for (QObject *object : widget->parentWidget()->children()) {
        auto *fellow = qobject_cast<QWidget *>(object);
        if (fellow && isListEntry(fellow) && !fellow->isWindow() &&
            fellow->font().pointSizeF() > 0 && qFuzzyCompare(unfittedPointSize(fellow), base))
            fellows << fellow;
    }
    qreal smallest = base;
    for (QWidget *fellow : fellows) {
        fitText(fellow);
        smallest = qMin(smallest, fellow->font().pointSizeF());
    }
    for (QWidget *fellow : fellows) {
        if (fellow->font().pointSizeF() > smallest && setPointSize(fellow, smallest))
            fellow->setProperty(fittedSizeProperty, smallest);
    }
}

// Fits a widget's texts again when its width changes: a widget in a layout, or on a page of
// a tab widget, gets its final width only when it is laid out, after its window is built.
class RefitOnResize : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize) {
            const auto *resize = static_cast<QResizeEvent *>(event);
            if (resize->size().width() != resize->oldSize().width())
                fitTextAmongFellows(static_cast<QWidget *>(watched));
        }
        return false;
    }
};

void refitOnResize(QWidget *window, QWidget *widget)
{
    if (widget->property(watchedProperty).toBool())
        return;
    // One watcher per window, found by its name (the class has no meta-object of its own).
    QObject *watcher = window->findChild<QObject *>(watcherName, Qt::FindDirectChildrenOnly);
    if (!watcher) {
        watcher = new RefitOnResize(window);
        watcher->setObjectName(watcherName);
    }
    widget->installEventFilter(watcher);
    widget->setProperty(watchedProperty, true);
}

} // namespace

QList<TextRoom> textRooms(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return labelRooms(label);
    if (const auto *box = qobject_cast<const QGroupBox *>(widget))
        return groupBoxRooms(box);
    if (const auto *header = qobject_cast<const QHeaderView *>(widget))
        return headerRooms(header);
    if (const auto *bar = qobject_cast<const QTabBar *>(widget))
        return tabBarRooms(bar);
    QList<TextRoom> rooms;
    const auto *button = qobject_cast<const QAbstractButton *>(widget);
    if (!button || button->text().isEmpty())
        return rooms;
    if (qobject_cast<const QPushButton *>(button))
        rooms << buttonRoom(button, QStyle::SE_PushButtonContents);
    else if (qobject_cast<const QCheckBox *>(button))
        rooms << buttonRoom(button, QStyle::SE_CheckBoxContents);
    else if (qobject_cast<const QRadioButton *>(button))
        rooms << buttonRoom(button, QStyle::SE_RadioButtonContents);
    return rooms;
}

bool fitText(QWidget *widget)
{
    const qreal current = widget->font().pointSizeF();
    if (current <= 0) // a pixel-sized font is left alone
        return allFit(textRooms(widget));

    // Start from the size the program gave the widget: the one this routine found, unless
    // the program has set another since.
    const QVariant fitted = widget->property(fittedSizeProperty);
    const bool untouchedSince = fitted.isValid() && qFuzzyCompare(fitted.toReal(), current);
    const qreal base = untouchedSince ? widget->property(baseSizeProperty).toReal() : current;

    // Only a group's title is measured, and the group's controls must not shrink with it.
    // Other widgets' children (a header's viewport, which it paints on) follow them.
    bool childrenKept = !qobject_cast<QGroupBox *>(widget);
    auto resize = [&](qreal size) {
        if (!childrenKept) {
            keepChildrenSizes(widget);
            childrenKept = true;
        }
        return setPointSize(widget, size);
    };

    qreal size = current;
    if (!qFuzzyCompare(base, current) && resize(base))
        size = base;
    while (!allFit(textRooms(widget)) && size - pointStep >= smallestPointSize &&
           resize(size - pointStep))
        size -= pointStep;

    widget->setProperty(baseSizeProperty, base);
    widget->setProperty(fittedSizeProperty, widget->font().pointSizeF());
    return allFit(textRooms(widget));
}

void fitTexts(QWidget *window)
{
    window->ensurePolished();
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    // Widgets in layouts get their widths from the layout: lay them out first (parents
    // before children, in the order findChildren gives).
    for (QWidget *widget : widgets) {
        if (widget->layout())
            widget->layout()->activate();
    }
    for (QWidget *widget : widgets) {
        // Other windows (a child dialog) are fitted by their own code.
        if (widget->window() != window || !isTextWidget(widget))
            continue;
        fitTextAmongFellows(widget);
        refitOnResize(window, widget);
    }
}

qreal unfittedPointSize(const QWidget *widget)
{
    const QVariant base = widget->property(baseSizeProperty);
    return base.isValid() ? base.toReal() : widget->font().pointSizeF();
}

QString formFontFamily()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Arial");
#else
    return QStringLiteral("Liberation Sans");
#endif
}

void chooseFormFonts()
{
#ifndef Q_OS_WIN
    // Found by this name before the font configuration is asked for a look-alike, so a
    // machine whose configuration prefers another face for "Arial" still gets these metrics.
    QFont::insertSubstitution(QStringLiteral("Arial"), formFontFamily());
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("Arial"));
    QApplication::setFont(font);
#endif
}
