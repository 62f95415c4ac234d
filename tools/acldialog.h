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
    void appendLogText(const QString &text); // as a new paragraph

private:
    Ui::ACLDialog *ui;
};
