// The resource bundle (pictures and catalogues compiled into the program) and the main
// window's form, built on a plain QMainWindow so that no behaviour of MainWindow is needed.

#include "testenv.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLibraryInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

namespace
{

// Ends in a slash because the tests append a file name directly. catalogueDir has none, since QDir
// and QTranslator::load() take it as a folder.
const QString imageDir = QStringLiteral(":/image/Resources/");
const QString catalogueDir = QStringLiteral(":lang/Lang");

// Compared character for character with the style sheet of the form's buttons, so the uneven
// blanks, the double one after "border-color:" included, are part of the value and must not be
// tidied.
const QString offLook = QStringLiteral(
    "background-color: qradialgradient(cx:.1, cy:.1, radius: 1, fx:0.5, fy:0.5, stop:0 rgb(255, "
    "255,255), stop:1 rgb(150, 150, 150));\nborder-style: outset;\nborder-width: 1px;\n"
    "border-radius: 5px;\nborder-color:  rgb(200,200,200);\ncolor: rgb(85,85,85);");

// Menu and tool-bar entries by object name; "|" stands for a separator.
QStringList entries(const QList<QAction *> &actions)
{
    // The result keeps the order of the actions and has one entry per action, so comparing it with
    // a fixed list catches a moved, added or missing entry, separators included.
    QStringList names;
    for (const QAction *action : actions) {
        // A submenu is an action too, but it is the QMenu that carries the name checked here. For
        // the language submenu the list therefore gets "menuLanguages".
        if (action->isSeparator())
            names << QStringLiteral("|");
        else if (action->menu())
            names << action->menu()->objectName();
        else
            names << action->objectName();
    }
    return names;
}

QImage premultiplied(const QImage &image)
{
    // Images of different pixel formats do not compare as equal, so both sides are brought to one
    // format first. Premultiplying also turns every fully transparent pixel into plain zero,
    // whatever colour lay under it.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Placeholders (%1 ... %99) and accelerator marks of a text, in a comparable form.
QStringList markers(const QString &text)
{
    // The result holds the sorted placeholders and then one last element with a "&" for each
    // accelerator mark, empty if there is none. "&Send %2 to %1" gives "%1", "%2", "&".
    QStringList found;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("%\\d+")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured();
    // A translation may need another word order, so "%2 ... %1" has to count as equal to "%1 ...
    // %2". A placeholder used twice stays in the list twice.
    found.sort();
    QString plain = text;
    // A doubled ampersand is how Qt writes a literal one. Left in, "A && B" would count as two
    // accelerators.
    plain.remove(QStringLiteral("&&"));
    found << QString(plain.count(QLatin1Char('&')), QLatin1Char('&'));
    return found;
}

// One message of a .ts catalogue source.
struct CatalogueMessage {
    QString context;
    QString source;
    // Empty if the catalogue has no text for the message; the checks below take that as "shown as
    // the source".
    QString translation;
    bool vanished = false; // kept in the file, but no longer looked up by the code
};

// Walks the XML once and collects the messages in file order. The error text is written only on
// failure and never cleared, so the caller passes in an empty string and checks it before relying
// on the list. After a parse error the list still holds the messages read up to that point.
QList<CatalogueMessage> readCatalogue(const QString &path, QString *error)
{
    QList<CatalogueMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = path + ": " + file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    // Kept outside the loop because a context names itself once, ahead of its messages; each
    // message that follows takes the name from here.
    QString context;
    CatalogueMessage message;
    while (!xml.atEnd()) {
        // Only opening tags matter. readElementText() consumes its element up to the closing tag,
        // so the next round goes on behind it. A parse error makes atEnd() true and ends the loop.
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            // Starting from a fresh object keeps the texts and the vanished mark of the previous
            // message from leaking into this one.
            message = CatalogueMessage();
            message.context = context;
        } else if (xml.name() == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            // The attributes belong to the opening tag the reader stands on, so they have to be
            // evaluated before readElementText() moves it on.
            const QStringRef type = xml.attributes().value(QLatin1String("type"));
            // Both marks mean that the code has dropped the text. Any other type, "unfinished" for
            // example, leaves the message in use, and an empty text then shows that the
            // translation is missing.
            message.vanished =
                type == QLatin1String("vanished") || type == QLatin1String("obsolete");
            message.translation = xml.readElementText();
            // The message is complete only here, so the source has to precede the translation in
            // the file, and a message without a translation element is not recorded. A child
            // element inside the translation makes readElementText() raise an error, which the
            // check after the loop reports.
            messages << message;
        }
    }
    if (xml.hasError())
        *error = path + ": " + xml.errorString();
    return messages;
}

QString sourceDir()
{
    // Empty if the variable is not set; the two tests that read the .ts source skip themselves in
    // that case.
    return qEnvironmentVariable("QX_SOURCE_DIR");
}

// The texts that every language shows as written: numbers and band ranges, units, key
// sequences (a translated one would change the shortcut), the program's and the
// instrument's names, bare placeholders, and a few labels that read the same in Italian.
bool leftAsWritten(const QString &source)
{
    // Matched as whole texts and with case: "Antenna" is in the list, but a longer text that
    // contains the word still needs a translation.
    static const QStringList labels = {
        "QX7710Utility", "QX7710", "Antenna", "HiZ", "HPF",  "OFF", "ON", "File", "?", "Go",
        "USB",           "RS232",  "Cal",     "MHz", "dBuV", "%p%"};
    // The outer group makes ^ and $ hold for every alternative, so the whole text has to match.
    // "0.009 - 5.67" and "9 KHz" fit the second kind and "%1 - %2" the last, while "%1 MHz" fits
    // none because letters follow the placeholder.
    static const QRegularExpression kinds(QStringLiteral(
        "^(Ctrl\\+[A-Z]"                                 // key sequences
        "|[0-9.]+( - [0-9.]+)?( ?(dB|kHz|KHz|MHz|Ohm))?" // numbers, ranges, values with units
        "|HPF [0-9]+kHz"                                 // filter labels
        "|(%[0-9]+[^%A-Za-z]*)+)$"));                    // nothing but placeholders
    // Blanks at the ends do not decide whether a text needs a translation, so "ON " is judged like
    // "ON".
    const QString text = source.trimmed();
    return labels.contains(text) || kinds.match(text).hasMatch();
}

// Messages by "context|source" key.
QString messageKey(const QString &context, const QString &source)
{
    // The context has to be part of the key because one source text can have a different
    // translation in each window: "enabled" is "abilitato" in MainWindow but "Abilitato" in
    // TGDialog.
    return context + QLatin1Char('|') + source;
}

// A key as a reader of the failure report wants it.
QString shownKey(const QString &key)
{
    // The first bar is the one messageKey() put in, as the contexts contain none; later bars
    // belong to the source text. "MainWindow|Swept mode " comes out as MainWindow: "Swept mode ",
    // where the quotes make the blank at the end visible.
    const int bar = key.indexOf(QLatin1Char('|'));
    return key.left(bar) + QLatin1String(": \"") + key.mid(bar + 1) + QLatin1Char('"');
}

} // namespace

// Qt Test runs each private slot as a test and calls it once per row of the slot with the same
// name plus "_data", if there is one. The tests do not build on each other: each form test sets up
// its own window, so texts or buttons changed in one cannot affect the next.
class TestResources : public QObject
{
    Q_OBJECT
private slots:
    void catalogueFolder();
    void englishCatalogue();
    void italianCatalogue_data();
    void italianCatalogue();
    void translationsKeepPlaceholders();
    void catalogueFollowsTheCode();
    void images_data();
    void images();
    void programIcon();
    void switchIconsShowThePowerState();
    void batteryPictureLetsTheBarShowThrough();

    void formKeepsItsSize();
    void formObjectNames_data();
    void formObjectNames();
    void formActions_data();
    void formActions();
    void formSerialNumberLabelIsNeverVisible();
    void formBatteryPictureLiesOverTheBar();
    void formMenusAndToolBar();
    void formFrontEndButtons();
    void formRetranslateResetsButtonTexts();
    void formFollowsTheCatalogue();

private:
    // Takes the catalogue that catalogueFollowsTheCode() has lupdate write, which keeps the source
    // tree untouched.
    TempWorkDir m_dir;
};

void TestResources::catalogueFolder()
{
    // The language menu lists this folder with this pattern; each entry needs its flag.
    const QStringList found = QDir(catalogueDir).entryList({QStringLiteral("qx7710Ut_*.qm")});
    // The whole list is compared, so a further catalogue fails here until it is added to this list
    // and to the flags below.
    QCOMPARE(found, QStringList({"qx7710Ut_en.qm", "qx7710Ut_it.qm"}));
    for (const QString &code : {QStringLiteral("en"), QStringLiteral("it")})
        QVERIFY2(!QIcon(imageDir + code + ".png").isNull(), qPrintable(code));
}

void TestResources::englishCatalogue()
{
    QTranslator english;
    QVERIFY(english.load(QStringLiteral("qx7710Ut_en.qm"), catalogueDir));
    // The file has to exist and load, yet hold nothing: a null answer from translate() is what
    // makes Qt show the source text, which is already English.
    QVERIFY(english.isEmpty());
    QVERIFY(english.translate("MainWindow", "&Exit").isNull());
}

void TestResources::italianCatalogue_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected"); // null: shown as the source text

    // A null translation says that the catalogue must give no answer for this text. Both the texts
    // with an empty translation and those without any message belong to this case.
    struct Row {
        const char *context;
        const char *source;
        const char *translation;
    };
    // The expected texts are compared exactly, blanks at the ends included: "Generatore interno  "
    // ends in two. "&Yes" appears once per window because each context is looked up on its own.
    const Row rows[] = {
        {"MainWindow", "&Exit", "&Esci"},
        {"MainWindow", "Preference", "Preferenze"},
        {"MainWindow", "Languages", "Lingua"},
        {"MainWindow", "Attenuator (dB)", "Attenuatore (dB)"},
        {"MainWindow", "Attenuator 20dB ", "Attenuator 20dB "},
        {"MainWindow", "Battery level: ", "Livello batterua: "},
        {"MainWindow", "enabled", "abilitato"},
        {"TGDialog", "enabled", "Abilitato"},
        {"TGDialog", "Internal generator", "Generatore interno  "},
        {"CapMeterDialog", "Typical", "Tipico"},
        {"Calibratore", "Start autocalibration", "Avvio Calibrazione"},
        {"MainWindow", "&Yes", "&Si"},
        {"TGDialog", "&Yes", "&Si"},
        {"CapMeterDialog", "&Yes", "&Si"},
        {"Calibratore", "&Yes", "&Si"},
        {"StartWindow", "Error number", "Errore numero"},
        // Left as they are in every language: key sequences, numbers and band ranges,
        // units, the program title and a few labels.
        {"MainWindow", "Ctrl+A", nullptr},
        {"MainWindow", "Ctrl+E", nullptr},
        {"MainWindow", "0.009 - 5.67", nullptr},
        {"MainWindow", "30", nullptr},
        {"MainWindow", "QX7710Utility", nullptr},
        {"MainWindow", "OFF", nullptr},
        {"MainWindow", "HiZ", nullptr},
        {"MainWindow", "Antenna", nullptr},
        {"MainWindow", "File", nullptr},
        {"MainWindow", "?", nullptr},
        {"MainWindow", "ON", nullptr},
        {"StartWindow", "Go", nullptr},
        {"StartWindow", "USB", nullptr},
        {"StartWindow", "RS232", nullptr},
        {"TGDialog", "MHz", nullptr},
        {"ACLDialog", "QX7710Utility", nullptr},
        // No message at all: these stay English whatever the language.
        {"MainWindow", "F.O link to 6285R", nullptr},
        {"MainWindow", "Swept mode ", nullptr},
        {"MainWindow",
         "The 6285R link is enabled but only temporarily. Once the QX7710 is switched OFF or "
         "changed to fast mode, this setting, being volatile, is lost.",
         nullptr},
    };
    for (const Row &row : rows) {
        // The context goes into the row name because the same source occurs in several windows;
        // the name then tells in a failure report which one is meant.
        QTest::addRow("%s: %s", row.context, row.source)
            << QByteArray(row.context) << QString::fromUtf8(row.source)
            << (row.translation ? QString::fromUtf8(row.translation) : QString());
    }
}

void TestResources::italianCatalogue()
{
    QFETCH(QByteArray, context);
    QFETCH(QString, source);
    QFETCH(QString, expected);

    // The translator is asked directly and never installed, so the language of the test program
    // stays as it is for the tests that follow.
    QTranslator italian;
    QVERIFY(italian.load(QStringLiteral("qx7710Ut_it.qm"), catalogueDir));
    const QString got = italian.translate(context.constData(), source.toUtf8().constData());
    // Only a null expectation stands for "no translation". QCOMPARE alone would not say this
    // clearly, so the unexpected text is shown in the message instead.
    if (expected.isNull())
        QVERIFY2(got.isEmpty(), qPrintable(got));
    else
        QCOMPARE(got, expected);
}

void TestResources::translationsKeepPlaceholders()
{
    // A translation that loses a %1 or an accelerator would silently drop the error code or
    // the keyboard access of a button; one that loses the blank or line break at either end
    // runs the status texts, which are pieced together, into their neighbours.
    if (sourceDir().isEmpty())
        QSKIP("QX_SOURCE_DIR is not set");
    QString error;
    const QList<CatalogueMessage> messages =
        readCatalogue(sourceDir() + "/resources/qx7710Ut_it.ts", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Both patterns match every text, if need be with nothing, and an empty capture is satisfied
    // by any translation. For "Battery level: " the trailing capture is one blank, so the
    // translation has to end in one. Extra blanks in the translation are accepted.
    static const QRegularExpression leading(QStringLiteral("^\\s*"));
    static const QRegularExpression trailing(QStringLiteral("\\s*$"));
    QStringList wrong;
    int translated = 0;
    for (const CatalogueMessage &message : messages) {
        const QString &source = message.source;
        const QString &translation = message.translation;
        // An untranslated message is shown as its source and so cannot lose anything. Whether it
        // may stay untranslated is decided in catalogueFollowsTheCode().
        if (translation.isEmpty())
            continue;
        ++translated;
        // Each message is reported at most once: the blanks are compared only if the placeholders
        // and accelerators agree. All deviations are gathered first, so that one run lists them
        // together.
        if (markers(source) != markers(translation))
            wrong << message.context + ": " + source;
        else if (!translation.startsWith(leading.match(source).captured()) ||
                 !translation.endsWith(trailing.match(source).captured()))
            wrong << message.context + ": blanks at the ends of \"" + source + '"';
    }
    // Without this, a file from which no translation could be read would pass, since the loop
    // would have found nothing wrong.
    QVERIFY(translated > 0);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

// Compares two lists in both directions: the texts lupdate finds in the sources now, and the
// messages in the catalogue kept with them. Two fixed sets name the permitted differences. A text
// added, changed or dropped in the code fails here until the catalogue, or one of the sets,
// follows.
void TestResources::catalogueFollowsTheCode()
{
    if (sourceDir().isEmpty())
        QSKIP("QX_SOURCE_DIR is not set");
    // The tool that belongs to the Qt in use comes first, and one found on the search path is only
    // the fallback. If neither exists the test is skipped, not failed.
    QString lupdate = QLibraryInfo::location(QLibraryInfo::BinariesPath) + "/lupdate";
    if (!QFileInfo(lupdate).isExecutable())
        lupdate = QStandardPaths::findExecutable(QStringLiteral("lupdate"));
    if (lupdate.isEmpty())
        QSKIP("lupdate is not installed");

    // What the windows pass through their lookup, collected afresh from the sources.
    const QString fresh = m_dir.filePath(QStringLiteral("fresh_it.ts"));
    QProcess process;
    // Error output joins the normal output, so the failure message below shows whatever lupdate
    // had to say.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Only the app and tools folders are scanned, so a text used elsewhere counts as not looked
    // up. The output goes to a separate file because lupdate merges into an existing one and keeps
    // its old messages, which would hide texts the code has dropped.
    process.start(lupdate,
                  {"-silent", "-locations", "none", "-source-language", "en", "-target-language",
                   "it_IT", sourceDir() + "/app", sourceDir() + "/tools", "-ts", fresh});
    // This also fails if the program could not be started or needs more than 60 seconds. The exit
    // status and code mean something only after it has ended.
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAll().constData());

    QString error;
    // A set is enough here: only the presence of a key counts, and the translations in the fresh
    // file are not used.
    QSet<QString> lookedUp;
    for (const CatalogueMessage &message : readCatalogue(fresh, &error))
        lookedUp << messageKey(message.context, message.source);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // An empty scan would make nearly every catalogue message look outdated; stopping here points
    // to the real cause.
    QVERIFY(!lookedUp.isEmpty());
    const QList<CatalogueMessage> catalogue =
        readCatalogue(sourceDir() + "/resources/qx7710Ut_it.ts", &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));

    // Looked up by the main window, but with no message, so that they read the same in every
    // language. A later refresh of the catalogue adds them again; they must then be removed.
    const QSet<QString> stayEnglish = {
        messageKey("MainWindow", "F.O link to 6285R"),
        messageKey("MainWindow", "The 6285R link is enabled but only temporarily. Once the "
                                 "QX7710 is switched OFF or changed to fast mode, this "
                                 "setting, being volatile, is lost."),
        messageKey("MainWindow", "Swept mode ")};
    // Older texts the code no longer looks up, kept in the catalogue.
    const QSet<QString> keptOlder = {
        messageKey("MainWindow", "Yes"), messageKey("MainWindow", "No"),
        messageKey("MainWindow", "The QX7710 does not respond."),
        messageKey("StartWindow", "Connect"), messageKey("CapMeterDialog", "enabled")};

    QStringList wrong;
    // Records each key of the catalogue, whatever the verdict on it, so that the second loop does
    // not report the same message again as missing.
    QSet<QString> inCatalogue;
    for (const CatalogueMessage &message : catalogue) {
        const QString key = messageKey(message.context, message.source);
        const QString shown = shownKey(key);
        inCatalogue << key;
        // The order of the branches matters, and each message gets one complaint at most. The
        // texts pinned to English come first because the code looks them up, so they would
        // otherwise be judged like ordinary ones. "Connect" of StartWindow, marked vanished,
        // passes as a kept older text and ends at the continue. "OFF" with no translation passes
        // because leftAsWritten() accepts it.
        if (stayEnglish.contains(key))
            wrong << "has a message, must stay English: " + shown;
        else if (!lookedUp.contains(key) && !(message.vanished && keptOlder.contains(key)))
            wrong << "no longer looked up: " + shown;
        else if (lookedUp.contains(key) && message.vanished)
            wrong << "looked up, but marked vanished: " + shown;
        else if (message.vanished)
            continue;
        else if (message.translation.isEmpty() && !leftAsWritten(message.source))
            wrong << "untranslated: " + shown;
        else if (!message.translation.isEmpty() && leftAsWritten(message.source))
            wrong << "must be left as written: " + shown;
    }
    // The opposite direction: a text in the code without a message would silently stay English.
    // The pinned texts are meant to have none, so they are passed over.
    for (const QString &key : lookedUp) {
        if (stayEnglish.contains(key) || inCatalogue.contains(key))
            continue;
        wrong << "no message: " + shownKey(key);
    }
    // Keeps the list of exceptions honest: an entry whose text has changed in the code no longer
    // protects anything and has to be corrected.
    for (const QString &key : stayEnglish) {
        if (!lookedUp.contains(key))
            wrong << "no longer looked up, so no longer pinned to English: " + shownKey(key);
    }
    // The order in which a QSet is walked can change from run to run; sorting makes two failure
    // reports comparable.
    wrong.sort();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestResources::images_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("palette");

    // The size most of the pictures share; the exceptions are written out in their rows. The last
    // column is true for Cond.png alone, the one picture stored with a colour table.
    const QSize icon(256, 256);
    QTest::newRow("RA01.ico") << "RA01.ico" << QByteArray("ico") << icon << false;
    QTest::newRow("Immagine.jpg") << "Immagine.jpg" << QByteArray("jpeg") << QSize(454, 139)
                                  << false;
    QTest::newRow("Cond.png") << "Cond.png" << QByteArray("png") << icon << true;
    QTest::newRow("b_exit.png") << "b_exit.png" << QByteArray("png") << QSize(128, 128) << false;
    QTest::newRow("b_shutdown.png")
        << "b_shutdown.png" << QByteArray("png") << QSize(128, 128) << false;
    for (const char *name :
         {"b_close.png", "Serialnumber.png", "Gen.png", "Version.png", "autoCal.png",
          "Voltmetro.png", "Temperature.png", "battery1.png", "lokalize.png", "en.png", "it.png",
          "cn.png", "de.png", "shutdown.png"})
        QTest::newRow(name) << name << QByteArray("png") << icon << false;
}

void TestResources::images()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, kind);
    QFETCH(QSize, size);
    QFETCH(bool, palette);

    QImageReader reader(imageDir + name);
    // The format has to be asked for before read(): once the picture has been read, the reader may
    // have no format left to report. It is compared with the expected kind so that a file whose
    // content does not fit its name is noticed.
    QCOMPARE(reader.format(), kind);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    // Qt loads a picture with an 8-bit colour table as Format_Indexed8. Comparing two truth values
    // checks both ways: Cond.png must have a table and the others must not.
    QCOMPARE(image.format() == QImage::Format_Indexed8, palette);
}

void TestResources::programIcon()
{
    QImageReader reader(imageDir + "RA01.ico");
    // An .ico file can hold several sizes, and read() returns the first. With exactly one inside,
    // the picture checked below is the whole icon.
    QCOMPARE(reader.imageCount(), 1);
    const QImage image = reader.read();
    QCOMPARE(image.size(), QSize(256, 256));
    QVERIFY(image.hasAlphaChannel());
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the antenna stands on a transparent ground
}

void TestResources::switchIconsShowThePowerState()
{
    // The switch-off entry shows red while the instrument is on and blue after a switch-off:
    // look at the button's ring, left of the white symbol.
    const QRgb on = QImage(imageDir + "b_exit.png").pixel(20, 64);
    const QRgb off = QImage(imageDir + "b_shutdown.png").pixel(20, 64);
    // The factor two asks for a clear colour, not a slight tint: with red at 200, blue has to stay
    // below 100. On failure the message shows the pixel as a hexadecimal ARGB value.
    QVERIFY2(qRed(on) > 2 * qBlue(on), qPrintable(QString::number(on, 16)));
    QVERIFY2(qBlue(off) > 2 * qRed(off), qPrintable(QString::number(off, 16)));
}

void TestResources::batteryPictureLetsTheBarShowThrough()
{
    // The form lays the battery picture, scaled to its label, over the charge bar: every
    // pixel of the picture over the bar must be transparent, or the bar is hidden.
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    const QImage picture(imageDir + "battery1.png");
    // Both rectangles are relative to the group box that holds the two widgets, so they can be
    // subtracted from each other directly.
    const QRectF label = ui.lbBattery->geometry();
    const QRectF bar = ui.pbBattery->geometry();
    // Picture pixels per form pixel, separately for each direction because the label stretches the
    // picture to its own shape. With a label 64 wide, a picture of 256 gives a factor of 4, and a
    // bar starting 10 to the right of the label's edge starts at picture column 40.
    const qreal sx = picture.width() / label.width();
    const qreal sy = picture.height() / label.height();
    const QRect under(qFloor((bar.left() - label.left()) * sx),
                      qFloor((bar.top() - label.top()) * sy), qCeil(bar.width() * sx),
                      qCeil(bar.height() * sy));
    // Keeps the scan below within the picture, where pixel() is valid. It fails if the bar reaches
    // beyond the label.
    QVERIFY(picture.rect().contains(under));
    // A negative x means that nothing opaque has been found yet. Both loops test it, so the scan
    // ends at the first hit and the message names that pixel.
    QPoint opaque(-1, -1);
    for (int y = under.top(); y <= under.bottom() && opaque.x() < 0; ++y)
        for (int x = under.left(); x <= under.right() && opaque.x() < 0; ++x)
            if (qAlpha(picture.pixel(x, y)) != 0)
                opaque = QPoint(x, y);
    QVERIFY2(opaque.x() < 0,
             qPrintable(QString("opaque at %1,%2").arg(opaque.x()).arg(opaque.y())));
}

void TestResources::formKeepsItsSize()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    QCOMPARE(window.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(window.size(), QSize(460, 320));
    QCOMPARE(window.minimumSize(), QSize(460, 320));
    QCOMPARE(window.maximumSize(), QSize(460, 320));
    // With minimum and maximum equal, a request for a larger or a smaller window has to leave the
    // size as it was; both directions are tried.
    window.resize(600, 400);
    QCOMPARE(window.size(), QSize(460, 320));
    window.resize(200, 100);
    QCOMPARE(window.size(), QSize(460, 320));
    QCOMPARE(window.windowTitle(), QStringLiteral("QX7710Utility"));
    QCOMPARE(window.font().pointSize(), 10);
    QVERIFY(!window.windowIcon().isNull());
}

void TestResources::formObjectNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");

    // The slots reach these by the automatic naming rule, the other parts of the window
    // through the form object: a misspelt name leaves a control dead.
    const char *const actions[] = {
        "action_Exit",       "actionSerial_Number",   "actionTracking_generator",
        "actionCap_meter",   "actionVersion",         "actionCalibratore",
        "actionSwitch_off",  "actionBattery_voltge",  "actionDiagnostic",
        "actionTemperature", "actionFO_link_to_6285R"};
    for (const char *name : actions)
        QTest::newRow(name) << name << QByteArray("QAction");
    // The numbering starts at 0, so the four attenuator buttons are rbAtt_0 to rbAtt_3; the six of
    // the preselector below follow the same rule.
    for (int i = 0; i < 4; ++i) {
        const QString name = QString("rbAtt_%1").arg(i);
        QTest::newRow(qPrintable(name)) << name << QByteArray("QRadioButton");
    }
    for (int i = 0; i < 6; ++i) {
        const QString name = QString("rbPres_%1").arg(i);
        QTest::newRow(qPrintable(name)) << name << QByteArray("QRadioButton");
    }
    for (const char *name : {"pbPA", "pbHPF", "pbOutput", "pbAntenna", "pbHiZ"})
        QTest::newRow(name) << name << QByteArray("QPushButton");
    for (const char *name :
         {"gbAtt", "gbOutput", "gbPreselect", "gbHPF", "gbPA", "gbBattery", "gbHZ"})
        QTest::newRow(name) << name << QByteArray("QGroupBox");
    QTest::newRow("lbSN") << "lbSN" << QByteArray("QLabel");
    QTest::newRow("lbBattery") << "lbBattery" << QByteArray("QLabel");
    QTest::newRow("pbBattery") << "pbBattery" << QByteArray("QProgressBar");
    QTest::newRow("menuLanguages") << "menuLanguages" << QByteArray("QMenu");
    QTest::newRow("statusBar") << "statusBar" << QByteArray("QStatusBar");
}

void TestResources::formObjectNames()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, className);

    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    // The search covers all levels below the window, and exactly one hit is required: a second
    // object of the same name would make a lookup by name ambiguous.
    const QList<QObject *> found = window.findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    // The exact class is compared, so a control replaced by a subclass or a related widget fails
    // as well.
    QCOMPARE(QByteArray(found.first()->metaObject()->className()), className);
}

void TestResources::formActions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("toolTip"); // null: the text without its accelerator
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<QString>("image"); // empty: no icon

    QTest::newRow("exit") << "action_Exit"
                          << "&Exit"
                          << "Exit" << QKeySequence("Ctrl+E") << "b_close.png";
    QTest::newRow("serial number")
        << "actionSerial_Number"
        << "Serial Number" << QString() << QKeySequence() << "Serialnumber.png";
    QTest::newRow("generator") << "actionTracking_generator"
                               << "Generator" << QString() << QKeySequence("Ctrl+T") << "Gen.png";
    QTest::newRow("cap meter") << "actionCap_meter"
                               << "Cap meter" << QString() << QKeySequence("Ctrl+M") << "Cond.png";
    QTest::newRow("version") << "actionVersion"
                             << "Version" << QString() << QKeySequence() << "Version.png";
    QTest::newRow("auto calibration")
        << "actionCalibratore"
        << "Auto calibration" << QString() << QKeySequence("Ctrl+A") << "autoCal.png";
    QTest::newRow("switch off") << "actionSwitch_off"
                                << "Switch off"
                                << "Turn off the device" << QKeySequence("Ctrl+O") << "b_exit.png";
    QTest::newRow("battery") << "actionBattery_voltge"
                             << "Battery Voltge" << QString() << QKeySequence() << "Voltmetro.png";
    QTest::newRow("diagnostic") << "actionDiagnostic"
                                << "Diagnostic" << QString() << QKeySequence() << QString();
    QTest::newRow("temperature") << "actionTemperature"
                                 << "Temperature" << QString() << QKeySequence()
                                 << "Temperature.png";
    QTest::newRow("fibre-optic link")
        << "actionFO_link_to_6285R"
        << "F.O link to 6285R"
        << "The 6285R link is enabled but only temporarily. Once the QX7710 is switched OFF or "
           "changed to fast mode, this setting, being volatile, is lost."
        << QKeySequence() << QString();
}

void TestResources::formActions()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    QFETCH(QKeySequence, shortcut);
    QFETCH(QString, image);

    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    const QAction *action = window.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), text);
    // An action without a tool tip of its own reports its text with the accelerator mark removed,
    // and the null in the table stands for that. The text is copied first because remove() changes
    // the string it is called on.
    QCOMPARE(action->toolTip(), toolTip.isNull() ? QString(text).remove('&') : toolTip);
    QCOMPARE(action->shortcut(), shortcut);
    // Only the fibre-optic link carries a check mark, and it starts cleared.
    QCOMPARE(action->isCheckable(), name == QLatin1String("actionFO_link_to_6285R"));
    QVERIFY(!action->isChecked());

    const QIcon icon = action->icon();
    // Holds in both directions: an action listed without a picture must not have an icon either.
    QCOMPARE(icon.isNull(), image.isEmpty());
    if (!image.isEmpty()) {
        const QImage expected(imageDir + image);
        // The icon must offer the picture in its own size and no other, so that the pixmap
        // compared next has not been scaled.
        QCOMPARE(icon.availableSizes(), QList<QSize>{expected.size()});
        // A pixmap comes back in the format of the display, and Cond.png is loaded with a colour
        // table, so both sides go through premultiplied() before they are compared.
        QCOMPARE(premultiplied(icon.pixmap(expected.size()).toImage()), premultiplied(expected));
    }
}

void TestResources::formSerialNumberLabelIsNeverVisible()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);
    // Gives the label something to show, so that an empty text cannot be the reason why it is not
    // seen.
    ui.lbSN->setText(QStringLiteral("QX7710-0123456789"));
    window.show();
    // The window has to be on screen first. A widget that is not shown has an empty visible region
    // anyway, and the last check would then prove nothing.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The label's rectangle in window coordinates. mapTo() adds up the offsets of all parents in
    // between, so the check holds wherever the label sits in the form.
    const QRect label(ui.lbSN->mapTo(&window, QPoint(0, 0)), ui.lbSN->size());
    QVERIFY2(!window.rect().intersects(label), qPrintable(QString("%1,%2 %3x%4")
                                                              .arg(label.x())
                                                              .arg(label.y())
                                                              .arg(label.width())
                                                              .arg(label.height())));
    QVERIFY(ui.lbSN->visibleRegion().isEmpty());
}

void TestResources::formBatteryPictureLiesOverTheBar()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    QVERIFY(!ui.lbBattery->pixmap(Qt::ReturnByValue).isNull());
    // The stretching factors in batteryPictureLetsTheBarShowThrough() are right only while the
    // label scales its picture.
    QVERIFY(ui.lbBattery->hasScaledContents());
    // The bar has to lie wholly within the label, otherwise part of it would show beside the
    // battery picture.
    QVERIFY(ui.lbBattery->geometry().contains(ui.pbBattery->geometry()));
    // Later siblings are painted on top of earlier ones.
    const QObjectList &stack = ui.gbBattery->children();
    QVERIFY(stack.indexOf(ui.lbBattery) > stack.indexOf(ui.pbBattery));

    QCOMPARE(ui.pbBattery->value(), 0);
    QVERIFY(!ui.pbBattery->isTextVisible());
    // The format goes through the translation as well; "%p%" is therefore among the texts that
    // leftAsWritten() lets stand.
    QCOMPARE(ui.pbBattery->format(), QStringLiteral("%p%"));
}

void TestResources::formMenusAndToolBar()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    QCOMPARE(window.menuBar(), ui.menuBar);
    // Names are compared here, not titles, so this holds in every language; the titles follow
    // separately.
    QCOMPARE(entries(ui.menuBar->actions()),
             QStringList({"menuFile", "menuPreference", "menuTools", "menu"}));
    QCOMPARE(ui.menuFile->title(), QStringLiteral("File"));
    QCOMPARE(ui.menuPreference->title(), QStringLiteral("Preference"));
    QCOMPARE(ui.menuTools->title(), QStringLiteral("Tools"));
    QCOMPARE(ui.menu->title(), QStringLiteral("?"));

    QCOMPARE(entries(ui.menuFile->actions()),
             QStringList({"actionSwitch_off", "|", "action_Exit"}));
    QCOMPARE(entries(ui.menuPreference->actions()), QStringList({"menuLanguages"}));
    QCOMPARE(entries(ui.menuTools->actions()),
             QStringList({"actionTracking_generator", "actionCap_meter", "|", "actionCalibratore",
                          "|", "actionFO_link_to_6285R"}));
    QCOMPARE(entries(ui.menu->actions()),
             QStringList({"actionSerial_Number", "actionVersion", "actionBattery_voltge",
                          "actionTemperature", "actionDiagnostic"}));

    // The constructor fills the language submenu; the form leaves it empty.
    QVERIFY(ui.menuLanguages->actions().isEmpty());
    QCOMPARE(ui.menuLanguages->title(), QStringLiteral("Languages"));
    QVERIFY(!ui.menuLanguages->icon().isNull());

    QCOMPARE(window.toolBarArea(ui.mainToolBar), Qt::TopToolBarArea);
    QCOMPARE(ui.mainToolBar->iconSize(), QSize(16, 16));
    QVERIFY(ui.mainToolBar->isFloatable());
    QVERIFY(ui.mainToolBar->toolTip().isEmpty());
    // The tool bar shares its actions with the menus but has an order of its own, so both lists
    // need care when an action is added or renamed.
    QCOMPARE(
        entries(ui.mainToolBar->actions()),
        QStringList({"actionTracking_generator", "actionCap_meter", "|", "actionCalibratore", "|",
                     "actionTemperature", "actionBattery_voltge", "|", "actionSwitch_off"}));
    QCOMPARE(window.statusBar(), ui.statusBar);
}

void TestResources::formFrontEndButtons()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    // Checks the expected text itself first. A slip in the constant then shows up here and not as
    // a deviation of all five buttons.
    QCOMPARE(offLook.size(), 244);
    const QList<QPair<QPushButton *, QString>> buttons = {{ui.pbOutput, "OFF"},
                                                          {ui.pbHPF, "9 KHz"},
                                                          {ui.pbPA, "OFF"},
                                                          {ui.pbAntenna, "Antenna"},
                                                          {ui.pbHiZ, "HiZ"}};
    for (const auto &button : buttons) {
        const QString name = button.first->objectName();
        // QVERIFY2 takes the place of QCOMPARE so that the message can name the button; inside the
        // loop the line alone would not tell which one failed.
        QVERIFY2(button.first->text() == button.second, qPrintable(name));
        QVERIFY2(button.first->styleSheet() == offLook, qPrintable(name));
        QVERIFY2(button.first->font().family() == QLatin1String("Arial"), qPrintable(name));
        QVERIFY2(button.first->font().pointSize() == 10, qPrintable(name));
        QVERIFY2(!button.first->isCheckable(), qPrintable(name));
    }
    // One exclusive choice per group, with the first entry selected.
    QVERIFY(ui.rbAtt_0->isChecked());
    QVERIFY(ui.rbPres_0->isChecked());
    // Choosing a later entry has to clear the first one, which the radio buttons do by themselves
    // only while they share a parent.
    ui.rbAtt_2->setChecked(true);
    ui.rbPres_4->setChecked(true);
    QVERIFY(!ui.rbAtt_0->isChecked());
    QVERIFY(!ui.rbPres_0->isChecked());
}

void TestResources::formRetranslateResetsButtonTexts()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    const QString onLook = QStringLiteral("color: green;");
    const QList<QPushButton *> buttons = {ui.pbOutput, ui.pbHPF, ui.pbPA, ui.pbAntenna, ui.pbHiZ};
    // Puts the buttons into a state that differs from the form in text and look, so that it shows
    // afterwards which of the two retranslateUi() has overwritten.
    for (QPushButton *button : buttons) {
        button->setText(QStringLiteral("ON"));
        button->setStyleSheet(onLook);
    }
    ui.lbSN->setText(QStringLiteral("12345"));

    // Sets every text back to that of the form but leaves the style sheets alone. Code that
    // changes the language of a running window therefore has to write its state texts again
    // afterwards, or a button looks switched on and reads "OFF".
    ui.retranslateUi(&window);

    const QStringList texts = {"OFF", "9 KHz", "OFF", "Antenna", "HiZ"};
    for (int i = 0; i < buttons.size(); ++i) {
        QCOMPARE(buttons.at(i)->text(), texts.at(i));
        QCOMPARE(buttons.at(i)->styleSheet(), onLook);
    }
    // The serial number is lost in the same way, as the form's own text for this label is empty.
    QVERIFY(ui.lbSN->text().isEmpty());
}

void TestResources::formFollowsTheCatalogue()
{
    QMainWindow window;
    Ui_MainWindow ui;
    ui.setupUi(&window);

    QTranslator italian;
    QVERIFY(italian.load(QStringLiteral("qx7710Ut_it.qm"), catalogueDir));
    QVERIFY(QCoreApplication::installTranslator(&italian));
    // The texts are looked up and copied into the widgets during this call, so the translator has
    // to be installed before it and can be removed right after. The window keeps its Italian texts
    // without it.
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&italian);

    QCOMPARE(ui.menuPreference->title(), QStringLiteral("Preferenze"));
    QCOMPARE(ui.menuLanguages->title(), QStringLiteral("Lingua"));
    QCOMPARE(ui.gbAtt->title(), QStringLiteral("Attenuatore (dB)"));
    QCOMPARE(ui.action_Exit->text(), QStringLiteral("&Esci"));
    // From here to the title, texts that must come through an Italian pass unchanged: a band
    // range, the link entry without a message, a label, a shortcut and the program name. The
    // shortcut counts because a translated key sequence would move it.
    QCOMPARE(ui.rbPres_1->text(), QStringLiteral("0.009 - 5.67"));
    QCOMPARE(ui.actionFO_link_to_6285R->text(), QStringLiteral("F.O link to 6285R"));
    QCOMPARE(ui.menuFile->title(), QStringLiteral("File"));
    QCOMPARE(ui.actionCalibratore->shortcut(), QKeySequence("Ctrl+A"));
    QCOMPARE(window.windowTitle(), QStringLiteral("QX7710Utility"));

    // English holds no messages: every text returns to its source. (Qt reports the
    // installation of an empty catalogue as false, but does install it.)
    QTranslator english;
    QVERIFY(english.load(QStringLiteral("qx7710Ut_en.qm"), catalogueDir));
    QCoreApplication::installTranslator(&english);
    // The same window is used again, so the Italian texts really have to be replaced; a fresh form
    // would be English from the start.
    ui.retranslateUi(&window);
    QCoreApplication::removeTranslator(&english);

    QCOMPARE(ui.menuPreference->title(), QStringLiteral("Preference"));
    QCOMPARE(ui.gbAtt->title(), QStringLiteral("Attenuator (dB)"));
    QCOMPARE(ui.action_Exit->text(), QStringLiteral("&Exit"));
}

// The generated main() creates the application object that widgets, pixmaps and translators need.
// The .moc include below is required because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_MAIN(TestResources)
#include "test_resources.moc"
