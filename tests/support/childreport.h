#pragma once
// For tests whose path ends the process: the child reports every message box as it appears
// (the process ends before the test could look at the answerer's record), and the parent
// reads the reports back in order.

#include "testenv.h"

#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QStringList>

#include <cstdio>

struct PrintedBox {
    int icon = 0;
    QString title;
    QString text;
};

// Install on the application in the child: one line per box shown,
// "BOX <icon>|<title>|<text>" with line breaks written as \n.
class BoxPrinter : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            const QString line = QStringLiteral("BOX %1|%2|%3")
                                     .arg(int(box->icon()))
                                     .arg(box->windowTitle(), box->text())
                                     .replace("\n", "\\n");
            std::printf("%s\n", line.toUtf8().constData());
            std::fflush(stdout);
        }
        return false;
    }
};

// A marker line the child prints once it has checked what it could before the end.
inline void printMarker(const char *marker)
{
    std::printf("MARK %s\n", marker);
    std::fflush(stdout);
}

inline QList<PrintedBox> printedBoxes(const QByteArray &output)
{
    QList<PrintedBox> boxes;
    for (const QByteArray &raw : output.split('\n')) {
        if (!raw.startsWith("BOX "))
            continue;
        const QString line = QString::fromUtf8(raw.mid(4)).replace("\\n", "\n");
        const int first = line.indexOf('|');
        const int second = line.indexOf('|', first + 1);
        boxes.append({line.left(first).toInt(), line.mid(first + 1, second - first - 1),
                      line.mid(second + 1)});
    }
    return boxes;
}

inline bool printedMarker(const QByteArray &output, const char *marker)
{
    return output.split('\n').contains(QByteArray("MARK ") + marker);
}

// The warning of a failed exchange, around the error text the caller built.
inline QString connectionErrorText(const QString &errorText)
{
    return errorText + ".\nConnection error.\n Check if the ZEB QX7710 is connected or the "
                       "battery is charged.\n The QX7710Utility will be closed";
}
