#include "acldialog.h"

#include "ui_acldialog.h"

#include <QCoreApplication>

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
    QCoreApplication::processEvents();
}

void ACLDialog::appendLogText(const QString &text)
{
    ui->tbData->append(text);
    QCoreApplication::processEvents();
}
