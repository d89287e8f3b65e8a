// The picture formats of plxpeth-pictures, drawn by Qt's painters.
#include "pictures.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <cstdlib>

#include "output.h"
#include "painterdc.h"

namespace {

// Made once and never destroyed: the program ends by exit, after which Qt's own objects it
// would need to go are gone already.
QGuiApplication *App = nullptr;

bool OpenOutput(QFile &f, const std::string &path)
{
    if (path.empty())
        return f.open(stdout, QIODevice::WriteOnly);
    f.setFileName(QFile::decodeName(path.c_str()));
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// A command-line tool needs no display for Qt's painting.
void StartPictures(int &argc, char **argv)
{
    if (App)
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt's notes about the session (no runtime folder, fonts) are no business of a filter's output.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "plxpeth: %s\n", qPrintable(text));
    });
    App = new QGuiApplication(argc, argv);
}

bool WritePicture(const TRecordingDC &recording, int width, int height, const std::string &format,
    const std::string &path, int scaleImage)
{
    const QSize size(width, height);
    if (format == "svg") {
        const QByteArray svg = PictureToSvg(recording, size);
        return WriteBytes(path, svg.constData(), static_cast<std::size_t>(svg.size()));
    }
    if (format == "png") {
        if (const std::string problem = PngTooLarge(width, height, scaleImage); !problem.empty()) {
            std::fprintf(stderr, "plxpeth: %s: %s\n", path.empty() ? "the output" : path.c_str(), problem.c_str());
            std::exit(2);
        }
        QImage image = PictureToImage(recording, size);
        if (image.isNull())
            return false;
        if (scaleImage > 1)
            image = image.scaled(size * scaleImage, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QFile f;
        return OpenOutput(f, path) && image.save(&f, "PNG") && f.flush();
    }
    // pdf: one page the size of the picture, one point per unit.
    QFile f;
    return OpenOutput(f, path)
        && PaintPdf(f, size, [&recording](QPainter &painter) { RenderPicture(recording, painter); }) && f.flush();
}

bool WriteWindowPicture(const DisplayStruct &param, const TRecordingDC &recording, const std::string &format,
    const std::string &path, int scaleImage)
{
    const QSize size = PictureSize(param, recording);
    return WritePicture(recording, size.width(), size.height(), format, path, scaleImage);
}
