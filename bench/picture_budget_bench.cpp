// The decoding budget's table: what the decoding counts for the largest pictures players' tools
// write, in each box the window draws remote pictures in, on screens of ratio 1 to 3, and the
// time each decode takes; then the time of the largest JPEG the budget lets through, of the
// cheapest bytes a decoder passes over (every block holding only its mean).
#include "PictureBytes.h"
#include "PictureDecoding.h"
#include "ToolPictures.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void tableRow(const TestSupport::ToolPictureCase& picture)
{
    const QByteArray bytes = picture.bytes();
    const RemotePictures::Header header = RemotePictures::readHeader(bytes);
    std::printf("%-42s %6.2f MB %5.2f MB", picture.name.c_str(), bytes.size() / 1e6, header.stream.size() / 1e6);
    double worst = 0;
    for (const double ratio : TestSupport::screenRatios) {
        double most = 0;
        for (const TestSupport::PictureBox& use : TestSupport::pictureBoxes)
            most = std::max(most, RemotePictures::decodingCost(header, TestSupport::deviceBox(use.points, ratio)) / 1048576.0);
        worst = std::max(worst, most);
        std::printf(" %7.1f", most);
    }
    const double start = cpuSeconds();
    const QImage shown = RemotePictures::decode(bytes, TestSupport::deviceBox(QSize(304, 304), 3), false);
    std::printf(" | %s %.2f s\n", shown.isNull() ? "refused" : "shown  ", cpuSeconds() - start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    std::printf("budget %.1f MiB; counted MiB, the most of the three boxes, at ratio 1 1.5 2 2.5 3; decode for the QR box at 3\n",
                RemotePictures::decodingBudget / 1048576.0);
    std::printf("%-42s %9s %8s %7s %7s %7s %7s %7s\n", "picture", "file", "stream", "1", "1.5", "2", "2.5", "3");
    for (const auto& picture : TestSupport::ordinaryToolPictures())
        tableRow(picture);
    std::printf("-- past them\n");
    for (const auto& picture : TestSupport::overBudgetToolPictures())
        tableRow(picture);

    // The largest sequential JPEG the budget holds, of one block mean each: the most blocks a
    // decoder passes over for a remote picture.
    std::printf("-- flat JPEGs: decode time for the QR box at 3\n");
    for (const QSize size : {QSize(8160, 6120), QSize(16000, 16000), QSize(24000, 24000), QSize(32000, 32000),
                             QSize(40000, 40000), QSize(48000, 48000), QSize(65000, 65000)}) {
        for (const bool interleaved : {true, false}) {
            const QByteArray bytes = TestSupport::jpegPicture(
                {size.width(), size.height(), {{2, 2, 90}, {1, 1, 140}, {1, 1, 100}}, interleaved});
            const RemotePictures::Header header = RemotePictures::readHeader(bytes);
            const QSize box = TestSupport::deviceBox(QSize(304, 304), 3);
            const double start = cpuSeconds();
            const QImage shown = RemotePictures::decode(bytes, box, false);
            std::printf("%6dx%-6d %-14s %8.2f MB counted %8.1f MiB %s %.2f s\n", size.width(), size.height(),
                        interleaved ? "interleaved" : "scan a colour", bytes.size() / 1e6,
                        RemotePictures::decodingCost(header, box) / 1048576.0, shown.isNull() ? "refused" : "shown  ",
                        cpuSeconds() - start);
        }
    }

    // The most scans a JPEG may have, each over every block: a screen of 26 megapixels
    // without chroma subsampling, made progressive by jpegtran in 64 scans.
    std::printf("-- 64 scans\n");
    const QByteArray scans = TestSupport::toolPicture("BenchJpeg64Scans", [](const QString& folder) {
        QFile script(folder + "/scans");
        if (!script.open(QIODevice::WriteOnly))
            return false;
        script.write("0,1,2: 0-0, 0, 0;\n");
        for (int component = 0; component < 3; ++component)
            for (int band = 1; band < 64; band += 3)
                script.write(QString("%1: %2-%3, 0, 0;\n").arg(component).arg(band).arg(band + 2).toUtf8());
        script.close();
        return TestSupport::writeScene(folder, "scene.ppm", 6240, 4160, TestSupport::SceneKind::screenshot)
            && TestSupport::runTool("cjpeg", {"-quality", "50", "-sample", "1x1", "-outfile", "flat.jpg", "scene.ppm"}, folder)
            && TestSupport::runTool("jpegtran", {"-scans", "scans", "-outfile", "out", "flat.jpg"}, folder);
    });
    const RemotePictures::Header header = RemotePictures::readHeader(scans);
    const double start = cpuSeconds();
    const QImage shown = RemotePictures::decode(scans, TestSupport::deviceBox(QSize(304, 304), 3), false);
    std::printf("%dx%d %d scans %.2f MB counted %.1f MiB %s %.2f s\n", header.canvas.width(), header.canvas.height(),
                header.scans, scans.size() / 1e6,
                RemotePictures::decodingCost(header, TestSupport::deviceBox(QSize(304, 304), 3)) / 1048576.0,
                shown.isNull() ? "refused" : "shown", cpuSeconds() - start);
    return 0;
}
