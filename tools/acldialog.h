#pragma once
// The log window of the automatic calibration: shows the instrument's own text while its
// calibration runs. It is a child of its calibration window and only hidden between runs.

#include <QDialog>
#include <QString>

namespace Ui
{
class ACLDialog;
}

class ACLDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ACLDialog(QWidget *parent = nullptr);
    ~ACLDialog() override;

    // Both let pending events run afterwards, so the text shows while the GUI thread is
    // busy reading the next chunk.
    void setLogText(const QString &text);
    // One chunk of the instrument's text as one new paragraph (see logBlockText).
    void appendLogText(const QString &text);

private:
    Ui::ACLDialog *ui;
    bool endsInCarriageReturn = false; // the last chunk may have a "\r\n" cut in two
};

// How a chunk of the calibration text shows in the log window: one paragraph, closed by the
// chunk's own line end (which adds no empty line), with the line ends inside it breaking
// lines within the paragraph. afterCarriageReturn: the chunk before ended in "\r", so a
// leading "\n" completes that line end.
QString logBlockText(QString chunk, bool afterCarriageReturn);
