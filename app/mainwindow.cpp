/*
 * Builds the main panel and keeps its language current. The constructor sets up the form, picks a
 * start language, fills the language menu and then connects the panel to FrontEnd's signals. A
 * pick in the menu runs through slotLanguageChanged, loadLanguage and switchTranslator; installing
 * or removing the translator makes Qt send a LanguageChange event, and changeEvent then renews the
 * texts. currentLanguage holds the last code asked for and stops a repeated request from loading
 * again.
 */
#include "mainwindow.h"

#include "appsettings.h"
#include "buttonstyle.h"
#include "operatorguard.h"
#include "sharedstate.h"
#include "textfit.h"
#include "ui_mainwindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLocale>
#include <QPushButton>

namespace {
const char *const catalogueFolder = ":lang/Lang";
const char *const cataloguePattern = "qx7710Ut_%1.qm";
constexpr int busyMessageMs = 3000;

// "it_IT" gives "it"; a name without '_' gives an empty code.
QString languageOfLocaleName(const QString &localeName)
{
    const int cut = localeName.lastIndexOf('_');
    return cut < 0 ? QString() : localeName.left(cut);
}
} // namespace

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    // The panel is a backdrop for the tool windows, which must never disappear behind it.
    setWindowFlags(Qt::WindowStaysOnBottomHint);
    ui->setupUi(this);
    fitTexts(this);
    for (QPushButton *button : {ui->pbPA, ui->pbHPF, ui->pbOutput, ui->pbAntenna, ui->pbHiZ})
        fadeWhenDisabled(button);
    if (!serviceMode)
        ui->actionDiagnostic->setVisible(false);

    loadOrCreateParameters();

    QString language = storedLanguage();
    // A stored code wins; only without one is the system's taken, and it is handed to the settings
    // at once.
    if (language.isEmpty()) {
        language = languageOfLocaleName(QLocale::system().name());
        storeAppSettings(language);
    }
    // The menu comes first and checks the entry for this code itself; setChecked does not emit
    // triggered, so building the menu loads nothing.
    createLanguageMenu(language);
    loadLanguage(language);

    connect(FrontEnd::instance(), &FrontEnd::frontEndChanged, this, &MainWindow::showFrontEnd);
    connect(FrontEnd::instance(), &FrontEnd::devicePowerChanged, this,
            &MainWindow::showDevicePower);

    connect(this, SIGNAL(windowTitleChanged(QString)), this, SLOT(on_window_title_change(QString)));

    installOperatorGuard(
        this, [this] { return ensureDeviceOn(deviceOn); }, [this] { tellLinkBusy(); });
}

MainWindow::~MainWindow()
{
    // The guard's callbacks use this window and its form, so it goes before ui is deleted.
    removeOperatorGuard(this);
    delete ui;
}

void MainWindow::tellLinkBusy()
{
    ui->statusBar->showMessage(
        tr("QX7710 busy: try again when the running operation has ended."), busyMessageMs);
}

void MainWindow::createLanguageMenu(const QString &languageCode)
{
    auto *group = new QActionGroup(ui->menuLanguages);
    group->setExclusive(true);
    connect(group, SIGNAL(triggered(QAction *)), this, SLOT(slotLanguageChanged(QAction *)));

    const QString previous = currentLanguage;
    languagePath = catalogueFolder;
    const QStringList files =
        QDir(languagePath).entryList(QStringList(QString(cataloguePattern).arg("*")));
    for (QString code : files) {
        // "qx7710Ut_it.qm" becomes "qx7710Ut_it", then "it": the code that also names the icon
        // file and is later passed to loadLanguage.
        code.truncate(code.lastIndexOf('.'));
        code.remove(0, code.indexOf('_') + 1);

        QString label = QLocale::languageToString(QLocale(code).language());
        // The locale database answers "C" for a code it does not know.
        if (label == QLatin1String("C"))
            label = "Chinese";

        auto *action = new QAction(QIcon(QString(":/image/Resources/%1.png").arg(code)), label, this);
        action->setCheckable(true);
        action->setData(code);
        if (code == languageCode)
            action->setChecked(true);
        ui->menuLanguages->addAction(action);
        group->addAction(action);
        if (code == previous)
            action->setChecked(true);
    }
}

void MainWindow::slotLanguageChanged(QAction *action)
{
    if (!action)
        return;
    loadLanguage(action->data().toString());
    setWindowIcon(action->icon());
}

void MainWindow::loadLanguage(const QString &languageCode)
{
    if (languageCode == currentLanguage)
        return;
    currentLanguage = languageCode;
    QLocale::setDefault(QLocale(languageCode));
    switchTranslator(appTranslator, QString(cataloguePattern).arg(languageCode));
}

void MainWindow::switchTranslator(QTranslator &translator, const QString &fileName)
{
    // Taken out before loading, as load() replaces the translator's contents. If no catalogue
    // loads, it stays out and tr() gives the source texts unless another translator supplies them.
    QApplication::removeTranslator(&translator);
    if (translator.load(fileName, catalogueFolder))
        QApplication::installTranslator(&translator);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event) {
        switch (event->type()) {
        case QEvent::LocaleChange:
            loadLanguage(languageOfLocaleName(QLocale::system().name()));
            break;
        case QEvent::LanguageChange:
            ui->retranslateUi(this);
            // retranslateUi puts the form's "off" texts and the switch-off action's tool tip
            // back; the panel state and the instrument's power decide.
            restoreOnOffButtons();
            if (powerShown)
                showDevicePower();
            // Runs again because the texts just set may differ in length from the ones fitted
            // before, and last so that it sees the restored button texts too.
            fitTexts(this);
            break;
        default:
            break;
        }
    }
    QMainWindow::changeEvent(event);
}

void MainWindow::on_window_title_change(QString title)
{
    Q_UNUSED(title);
    // Setting the title emits windowTitleChanged again and re-enters this slot; that second call
    // finds the title unchanged, so Qt emits nothing more and the chain ends.
    setWindowTitle("QX7710Utility");
}
