// Build-time tool: renders one of the SVG drawings of resources/images into the picture
// file the program bundles (PNG, palette PNG, JPEG or Windows icon), at the size the
// windows expect. Run by CMake. It paints into a QImage without any window system, so it
// needs no display; the drawings carry no text elements (their lettering is drawn as
// strokes), so no fonts are needed either.
//
//   qx_imagegen <drawing.svg> <output file> <width> <height> [palette]
//
// The kind of file follows the output's suffix; "palette" asks for an 8-bit palette PNG.

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

namespace
{

int fail(const QString &message)
{
    QTextStream(stderr) << "qx_imagegen: " << message << '\n';
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    const QStringList args = app.arguments();
    if (args.size() < 5 || args.size() > 6)
        return fail("usage: qx_imagegen <drawing.svg> <output> <width> <height> [palette]");
    const QString source = args.at(1);
    const QString target = args.at(2);
    bool widthOk = false;
    bool heightOk = false;
    const int width = args.at(3).toInt(&widthOk);
    const int height = args.at(4).toInt(&heightOk);
    const bool palette = args.size() == 6 && args.at(5) == QLatin1String("palette");
    if (!widthOk || !heightOk || width <= 0 || height <= 0)
        return fail("bad size " + args.at(3) + " x " + args.at(4));
    if (args.size() == 6 && !palette)
        return fail("unknown option " + args.at(5));

    QSvgRenderer renderer(source);
    if (!renderer.isValid())
        return fail("cannot read " + source);

    const QString suffix = QFileInfo(target).suffix().toLower();
    const bool jpeg = suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg");

    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // JPEG has no alpha channel: give it a white ground instead of letting the writer
    // turn transparent pixels black.
    image.fill(jpeg ? Qt::white : Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, width, height));
    }

    if (jpeg)
        image = image.convertToFormat(QImage::Format_RGB32);
    else if (palette)
        image =
            image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    else
        image = image.convertToFormat(QImage::Format_ARGB32);

    QImageWriter writer(target, suffix == QLatin1String("ico") ? QByteArray("ico")
                                : jpeg                         ? QByteArray("jpeg")
                                                               : QByteArray("png"));
    if (jpeg)
        writer.setQuality(92);
    if (!writer.write(image))
        return fail("cannot write " + target + ": " + writer.errorString());
    return 0;
}
