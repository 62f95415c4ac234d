/*
 * Shows text in a log window as it arrives in chunks, one paragraph per chunk, carrying one flag
 * from call to call so that a line end split across two chunks counts once.
 */
#include "acldialog.h"

#include "ui_acldialog.h"

#include "linkconversation.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

QString logBlockText(QString chunk, bool afterCarriageReturn)
{
    // The second half of a "\r\n" cut between two chunks belongs to the line before.
    if (afterCarriageReturn && chunk.startsWith(QLatin1Char('\n')))
        chunk.remove(0, 1);
    if (chunk.endsWith(QLatin1String("\r\n")))
        chunk.chop(2);
    else if (chunk.endsWith(QLatin1Char('\n')) || chunk.endsWith(QLatin1Char('\r')))
        chunk.chop(1);
    // Pairs go first, or the two replacements below would turn each one into two line breaks.
    chunk.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    chunk.replace(QLatin1Char('\n'), QChar::LineSeparator);
    chunk.replace(QLatin1Char('\r'), QChar::LineSeparator);
    return chunk;
}

ACLDialog::ACLDialog(QWidget *parent) : QDialog(parent, Qt::WindowFlags()), ui(new Ui::ACLDialog)
{
    ui->setupUi(this);
}

ACLDialog::~ACLDialog()
{
    delete ui;
}

void ACLDialog::setLogText(const QString &text)
{
    ui->tbData->setText(text);
    // A fresh text starts a new sequence, so the next chunk keeps its leading "\n".
    endsInCarriageReturn = false;
    LinkConversation::processEvents();
}

void ACLDialog::appendLogText(const QString &text)
{
    // Copied before the flag is overwritten for this chunk: "a\r" then "\nb\r\n" gives the
    // paragraphs "a" and "b".
    const bool afterCarriageReturn = endsInCarriageReturn;
    endsInCarriageReturn = text.endsWith(QLatin1Char('\r'));
    if (!(afterCarriageReturn && text == QLatin1String("\n"))) {
        // As plain text, whatever it looks like, and kept in view while the view is at the end.
        QScrollBar *scroll = ui->tbData->verticalScrollBar();
        // Read before inserting, because the new paragraph can raise the maximum.
        const bool atEnd = scroll->value() == scroll->maximum();
        QTextCursor cursor(ui->tbData->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertBlock();
        cursor.insertText(logBlockText(text, afterCarriageReturn));
        if (atEnd)
            scroll->setValue(scroll->maximum());
    }
    LinkConversation::processEvents();
}
