#pragma once
// Pictures written at test time by the tools players' pictures come from: cjpeg and jpegtran
// (baseline, progressive, chroma subsampling, restart markers, arithmetic coding), ImageMagick,
// exiftool (orientation, XMP, ICC), pngcrush and zopflipng, qrencode and gifsicle. Their content
// is photo-like (smooth light with grain) or screen-like (flat panels, gradients, lines of text),
// so the bytes handed to the decoder weigh what a real file's do; each is made once into a cache
// folder shared by every test process, since the largest take seconds to encode.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSaveFile>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace TestSupport {

// The light of the generated scenes at (x, y) of a width x height picture, without grain: red
// grows to the right, green downwards and blue in slow waves, so a picture turned, mirrored or
// cut elsewhere is told from the right one.
struct SceneColour {
    double red;
    double green;
    double blue;
};

inline SceneColour sceneAt(double x, double y, double width, double height)
{
    const double u = x / width;
    const double v = y / height;
    return {30 + 200 * u, 40 + 180 * v, 128 + 90 * std::sin(6.2831853 * (0.7 * u + 1.3 * v))};
}

inline unsigned char clampedByte(double value)
{
    return static_cast<unsigned char>(std::clamp(std::lround(value), 0L, 255L));
}

enum class SceneKind {
    photo,     // the light with a camera's grain
    screenshot // flat panels with lines of dark text and a few photos, as a desktop shows
};

// The scene as a binary PPM (or PAM with an opaque alpha channel when `alpha`).
inline QByteArray sceneFile(int width, int height, SceneKind kind, bool alpha = false)
{
    const int channels = alpha ? 4 : 3;
    QByteArray header = alpha ? QByteArray("P7\nWIDTH ") + QByteArray::number(width) + "\nHEIGHT "
                                    + QByteArray::number(height) + "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                              : "P6\n" + QByteArray::number(width) + " " + QByteArray::number(height) + "\n255\n";
    QByteArray file(header.size() + qsizetype(width) * height * channels, Qt::Uninitialized);
    std::copy(header.begin(), header.end(), file.begin());
    auto* out = reinterpret_cast<unsigned char*>(file.data()) + header.size();
    quint32 seed = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            SceneColour c;
            // A screenshot: panels of 64 x 48 pixels, each of the light at its centre, with a
            // line of text (a dark row of dashes) every 32 rows; one panel in nine shows a photo.
            if (kind == SceneKind::screenshot && (x / 64 + 2 * (y / 48)) % 9 != 0) {
                c = sceneAt((x / 64) * 64 + 32, (y / 48) * 48 + 24, width, height);
                if (y % 32 == 20 && x % 9 < 6)
                    c = {c.red * 0.4, c.green * 0.4, c.blue * 0.4};
            } else {
                c = sceneAt(x + 0.5, y + 0.5, width, height);
                seed ^= seed << 13;
                seed ^= seed >> 17;
                seed ^= seed << 5;
                const double grain = double(int(seed & 15) - 8);
                c = {c.red + grain, c.green + grain, c.blue + grain};
            }
            *out++ = clampedByte(c.red);
            *out++ = clampedByte(c.green);
            *out++ = clampedByte(c.blue);
            if (alpha)
                *out++ = 255;
        }
    }
    return file;
}

// Runs `program` with `arguments` in `folder`; false when it cannot start or fails.
inline bool runTool(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline QString toolPictureFolder()
{
#ifdef CORVANE_TOOL_PICTURES
    return QStringLiteral(CORVANE_TOOL_PICTURES);
#else
    return QDir::tempPath() + "/corvane-tool-pictures";
#endif
}

// The picture `name`, made by `make` (which writes "out" in the folder it is given, and may
// write the scene files it needs there first) when the cache does not hold it yet. Empty when a
// tool failed. The cache knows pictures by name alone: a picture made differently takes a new
// name (or the build's tool-pictures folder is emptied).
inline QByteArray toolPicture(const QString& name, const std::function<bool(const QString& folder)>& make)
{
    const QString cached = toolPictureFolder() + "/" + name;
    QFile existing(cached);
    if (existing.open(QIODevice::ReadOnly))
        return existing.readAll();
    QDir().mkpath(toolPictureFolder());
    // One process makes it while the others that need it wait (a test run starts many at once);
    // a lock left by a process that died is taken over.
    QLockFile making(cached + ".lock");
    making.setStaleLockTime(10 * 60 * 1000);
    making.lock();
    if (existing.open(QIODevice::ReadOnly))
        return existing.readAll();
    QTemporaryDir work(toolPictureFolder() + "/making-XXXXXX");
    if (!work.isValid() || !make(work.path()))
        return {};
    QFile made(work.path() + "/out");
    if (!made.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = made.readAll();
    // Written aside and renamed: test processes running together never read half a file.
    QSaveFile save(cached);
    if (save.open(QIODevice::WriteOnly)) {
        save.write(bytes);
        save.commit();
    }
    return bytes;
}

inline bool writeScene(const QString& folder, const QString& file, int width, int height, SceneKind kind, bool alpha = false)
{
    QFile out(folder + "/" + file);
    return out.open(QIODevice::WriteOnly) && out.write(sceneFile(width, height, kind, alpha)) > 0;
}

// How a JPEG is written: cjpeg's quality, its chroma sampling ("2x2" for 4:2:0, "2x1" for 4:2:2,
// "1x1" for none), then made progressive by jpegtran as web optimisers do, or written with
// restart markers or arithmetic coding.
struct JpegMaking {
    int quality = 90;
    const char* sampling = "2x2";
    bool progressive = false;
    int restartRows = 0;
    bool arithmetic = false;
};

inline bool makeJpeg(const QString& folder, int width, int height, const JpegMaking& how, const QString& out = "out")
{
    if (!writeScene(folder, "scene.ppm", width, height, SceneKind::photo))
        return false;
    QStringList arguments{"-quality", QString::number(how.quality), "-sample", how.sampling};
    if (how.restartRows > 0)
        arguments << "-restart" << QString::number(how.restartRows);
    if (how.arithmetic)
        arguments << "-arithmetic";
    const QString written = how.progressive ? QStringLiteral("baseline.jpg") : out;
    arguments << "-outfile" << written << "scene.ppm";
    if (!runTool("cjpeg", arguments, folder))
        return false;
    QFile::remove(folder + "/scene.ppm");
    return !how.progressive || runTool("jpegtran", {"-progressive", "-copy", "all", "-outfile", out, written}, folder);
}

// The JPEG `name` as cjpeg and jpegtran write it.
inline QByteArray toolJpeg(const QString& name, int width, int height, const JpegMaking& how)
{
    return toolPicture(name, [=](const QString& folder) { return makeJpeg(folder, width, height, how); });
}

// A camera's JPEG with the EXIF orientation `orientation` written by exiftool, with an XMP
// packet and an ICC profile as photo tools add them.
inline QByteArray toolJpegWithMetadata(const QString& name, int width, int height, int orientation)
{
    return toolPicture(name, [=](const QString& folder) {
        return makeJpeg(folder, width, height, {}, "out")
            && runTool("exiftool", {"-q", "-overwrite_original", "-n", "-Orientation=" + QString::number(orientation),
                                    "-XMP-dc:Title=Harbour at dusk", "-ICC_Profile<=/usr/share/color/icc/sRGB.icc", "out"},
                       folder);
    });
}

// A screenshot as ImageMagick writes it (RGB, or RGBA with every pixel opaque as screenshot
// tools write them), optionally recompressed by pngcrush or zopflipng.
enum class PngOptimiser { none, pngcrush, zopflipng };

inline QByteArray toolScreenshotPng(const QString& name, int width, int height, bool alpha, PngOptimiser optimiser)
{
    return toolPicture(name, [=](const QString& folder) {
        const QString scene = alpha ? "scene.pam" : "scene.ppm";
        if (!writeScene(folder, scene, width, height, SceneKind::screenshot, alpha))
            return false;
        const QString written = optimiser == PngOptimiser::none ? "out" : "written.png";
        if (!runTool("convert", {scene, alpha ? "PNG32:" + written : "PNG24:" + written}, folder))
            return false;
        switch (optimiser) {
        case PngOptimiser::pngcrush:
            return runTool("pngcrush", {"-q", written, "out"}, folder);
        case PngOptimiser::zopflipng:
            return runTool("zopflipng", {"-y", "--iterations=1", written, "out"}, folder);
        case PngOptimiser::none:
            break;
        }
        return true;
    });
}

// A QR code as qrencode writes it: `scale` pixels a module, a quiet zone of four modules.
inline const char* const qrText = "https://corvane.example/community/groups/qq?join=5d1f0a7c2b9e48f3";

inline QByteArray toolQrCodePng(const QString& name, int scale)
{
    return toolPicture(name, [=](const QString& folder) {
        return runTool("qrencode", {"-s", QString::number(scale), "-m", "4", "-o", "out", qrText}, folder);
    });
}

// The modules of that QR code, quiet zone included, as qrencode draws them in text: true for
// dark.
inline std::vector<std::vector<bool>> qrModules()
{
    QProcess process;
    process.start("qrencode", {"-t", "ASCII", "-m", "4", "-o", "-", qrText});
    process.waitForFinished(-1);
    std::vector<std::vector<bool>> rows;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        if (line.isEmpty())
            continue;
        std::vector<bool> row;
        for (qsizetype at = 0; at + 1 < line.size(); at += 2)
            row.push_back(line[at] == '#');
        rows.push_back(row);
    }
    return rows;
}

// A GIF as ImageMagick writes it from the photo scene (256 colours, dithered), optimised by
// gifsicle; with `frames` 2 an animation whose second frame is the scene turned upside down.
inline QByteArray toolGif(const QString& name, int width, int height, int frames)
{
    return toolPicture(name, [=](const QString& folder) {
        if (!writeScene(folder, "scene.ppm", width, height, SceneKind::photo))
            return false;
        QStringList arguments{"-delay", "50", "scene.ppm"};
        if (frames > 1)
            arguments << "(" << "scene.ppm" << "-rotate" << "180" << ")" << "-loop" << "0";
        arguments << "written.gif";
        return runTool("convert", arguments, folder) && runTool("gifsicle", {"-O3", "-o", "out", "written.gif"}, folder);
    });
}

// ---- Where the window draws them ------------------------------------------------------------

// The largest avatar cropped to its square, the group QR code fitted, a map thumbnail cropped:
// in points, on screens of ratio 1 to 3.
struct PictureBox {
    const char* name;
    QSize points;
    bool crop;
};
inline const PictureBox pictureBoxes[] = {{"avatar", QSize(54, 54), true}, {"QR code", QSize(304, 304), false},
                                          {"thumbnail", QSize(88, 64), true}};
inline const double screenRatios[] = {1, 1.5, 2, 2.5, 3};

// In device pixels, as the window rounds them up.
inline QSize deviceBox(QSize points, double ratio)
{
    return QSize(int(std::ceil(points.width() * ratio)), int(std::ceil(points.height() * ratio)));
}

// "AtRatio1", "AtRatio1_5", ...: a part of a test case's name.
inline std::string ratioName(double ratio)
{
    const int tenths = int(std::lround(ratio * 10));
    return "AtRatio" + std::to_string(tenths / 10) + (tenths % 10 != 0 ? "_" + std::to_string(tenths % 10) : "");
}

// ---- The largest pictures players' tools write, and those just past them -------------------

struct ToolPictureCase {
    std::string name;
    std::function<QByteArray()> bytes;
    QSize stored;        // as stored, before its orientation
    int orientation = 1; // its EXIF orientation
    bool qrCode = false; // drawn from qrencode's modules, not from the scene
};

// What cameras, phones, editors, web optimisers, screenshot and QR tools write, each under the
// reply's limit: every one is shown in every box on screens of ratio 1 to 3.
inline std::vector<ToolPictureCase> ordinaryToolPictures()
{
    const auto jpeg = [](const char* name, int width, int height, JpegMaking how) {
        return ToolPictureCase{name, [=] { return toolJpeg(name, width, height, how); }, QSize(width, height)};
    };
    std::vector<ToolPictureCase> all{
        jpeg("CameraJpeg6016x4016", 6016, 4016, {92, "2x2"}),
        jpeg("CameraJpeg6240x4160Sampled422", 6240, 4160, {90, "2x1"}),
        jpeg("PhoneJpeg8064x6048", 8064, 6048, {85, "2x2"}),
        jpeg("PhoneJpeg8160x6120", 8160, 6120, {85, "2x2"}),
        jpeg("PhoneJpeg8160x6120Progressive", 8160, 6120, {85, "2x2", true}),
        jpeg("WebJpeg6016x4016Progressive", 6016, 4016, {85, "2x2", true}),
        jpeg("EditorJpeg6016x4016Progressive444", 6016, 4016, {90, "1x1", true}),
        jpeg("EditorJpeg6016x4016Progressive422", 6016, 4016, {90, "2x1", true}),
        jpeg("EditorJpeg6240x4160Progressive444", 6240, 4160, {85, "1x1", true}),
        jpeg("PanoramaJpeg12032x2000", 12032, 2000, {90, "2x2"}),
        jpeg("JpegWithRestartMarkers4032x3024", 4032, 3024, {90, "2x2", false, 1}),
        jpeg("ArithmeticJpeg4032x3024", 4032, 3024, {90, "2x2", false, 0, true}),
        {"ScreenshotPng7680x4320", [] { return toolScreenshotPng("ScreenshotPng7680x4320", 7680, 4320, false, PngOptimiser::none); },
         QSize(7680, 4320)},
        {"ScreenshotPngRgba7680x4320",
         [] { return toolScreenshotPng("ScreenshotPngRgba7680x4320", 7680, 4320, true, PngOptimiser::none); }, QSize(7680, 4320)},
        {"ScreenshotPng3840x2160Pngcrush",
         [] { return toolScreenshotPng("ScreenshotPng3840x2160Pngcrush", 3840, 2160, false, PngOptimiser::pngcrush); },
         QSize(3840, 2160)},
        {"AvatarPng1024Zopflipng", [] { return toolScreenshotPng("AvatarPng1024Zopflipng", 1024, 1024, true, PngOptimiser::zopflipng); },
         QSize(1024, 1024)},
        {"QrCodePngQrencode", [] { return toolQrCodePng("QrCodePngQrencode", 24); }, QSize(), 1, true},
        {"GifGifsicle800x600", [] { return toolGif("GifGifsicle800x600", 800, 600, 1); }, QSize(800, 600)},
        {"AnimatedGifGifsicle480x360", [] { return toolGif("AnimatedGifGifsicle480x360", 480, 360, 2); }, QSize(480, 360)},
    };
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string name = "CameraJpeg1600x1200Orientation" + std::to_string(orientation) + "WithXmpAndIcc";
        all.push_back({name, [=] { return toolJpegWithMetadata(QString::fromStdString(name), 1600, 1200, orientation); },
                       QSize(1600, 1200), orientation});
    }
    return all;
}

// Past what any of those needs: refused by the decoding budget in every box.
inline std::vector<ToolPictureCase> overBudgetToolPictures()
{
    const auto jpeg = [](const char* name, int width, int height, JpegMaking how) {
        return ToolPictureCase{name, [=] { return toolJpeg(name, width, height, how); }, QSize(width, height)};
    };
    return {
        jpeg("EditorJpeg6912x4608Progressive444", 6912, 4608, {80, "1x1", true}),
        jpeg("PhoneJpeg9248x6936Progressive", 9248, 6936, {75, "2x2", true}),
    };
}

// ---- Where a shown picture's pixels come from -----------------------------------------------

// The point of the stored picture (stored x stored) that pixel (x, y) of the shown picture
// (shown, after `orientation`, of `box` fitted or cropped) draws from.
inline QPointF storedPoint(QPointF shownPoint, QSize shown, QSize stored, int orientation, bool crop)
{
    // The picture as seen, turned by its orientation.
    const bool sideways = orientation >= 5;
    const QSizeF seen = sideways ? QSizeF(stored.height(), stored.width()) : QSizeF(stored);
    double scale = std::max(shown.width() / seen.width(), shown.height() / seen.height());
    if (!crop)
        scale = std::min(shown.width() / seen.width(), shown.height() / seen.height());
    const QPointF offset((seen.width() - shown.width() / scale) / 2, (seen.height() - shown.height() / scale) / 2);
    const double sx = crop ? offset.x() + shownPoint.x() / scale : shownPoint.x() * seen.width() / shown.width();
    const double sy = crop ? offset.y() + shownPoint.y() / scale : shownPoint.y() * seen.height() / shown.height();
    const double w = stored.width();
    const double h = stored.height();
    switch (orientation) {
    case 2: return {w - sx, sy};
    case 3: return {w - sx, h - sy};
    case 4: return {sx, h - sy};
    case 5: return {sy, sx};
    case 6: return {sy, h - sx};
    case 7: return {w - sy, h - sx};
    case 8: return {w - sy, sx};
    default: return {sx, sy};
    }
}

// The mean difference, per channel in 0-255, between `image` and what `expected` says each of
// its pixels should be (away from its outermost pixels, where scalers differ at the edge).
inline double meanDifference(const QImage& image, const std::function<SceneColour(QPointF)>& expected)
{
    double total = 0;
    qint64 count = 0;
    for (int y = 1; y + 1 < image.height(); ++y)
        for (int x = 1; x + 1 < image.width(); ++x) {
            const QColor seen = image.pixelColor(x, y);
            const SceneColour want = expected(QPointF(x + 0.5, y + 0.5));
            total += std::abs(seen.red() - want.red) + std::abs(seen.green() - want.green) + std::abs(seen.blue() - want.blue);
            count += 3;
        }
    return count == 0 ? 0 : total / double(count);
}

} // namespace TestSupport
