#pragma once
// What the automatic calibration's tests compare: a file's bytes, and the tables as the
// window shows them, written the way the factor file writes them.

#include "calibratore.h"
#include "factortables.h"

#include <QFile>
#include <QStringList>
#include <QTableWidget>

inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString cellText(const QTableWidget *table, int row, int column)
{
    const QTableWidgetItem *item = table->item(row, column);
    return item ? item->text() : QString();
}

inline QStringList shownRows(const QTableWidget *table)
{
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QString text = cellText(table, row, 0);
        for (int column = 1; column < table->columnCount(); ++column) {
            if (table->item(row, column))
                text += "," + cellText(table, row, column);
        }
        rows << text;
    }
    return rows;
}

// The factor queries of the tables fromTable to toTable - 1, in the order they are sent.
inline QStringList factorQueries(int fromTable = 0, int toTable = factorTableCount)
{
    QStringList queries;
    for (int t = fromTable; t < toTable; ++t) {
        const FactorTableLayout &layout = factorTableLayout(t);
        for (int n = layout.firstIndex; n < layout.endIndex; ++n)
            queries << QString("#?FCT %1*").arg(n);
    }
    return queries;
}

// The factor file the window's first tableCount tables should have produced.
inline QByteArray expectedFile(const Calibratore &window, int tableCount)
{
    QString text;
    for (int t = 0; t < tableCount; ++t)
        text += factorFileSection(t, shownRows(window.tables().at(t)));
    return text.toLatin1();
}
