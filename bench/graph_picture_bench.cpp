// Cost of a graph picture: on the window's thread, the drawing at three times the screen size and
// the SVG; on the worker thread, the PNG encoding and the whole-or-nothing write of the file.
#include <benchmark/benchmark.h>
#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "plot/plot.h"
#include "widgets_shared/graph_menu.h"
#include "widgets_shared/graph_picture.h"

namespace morvane {
namespace {

void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "morvane_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QGuiApplication(argc, argv);
    }
}

// A full sweep of a sine, the right half of the previous one in view as well: the most trace a
// picture can show.
struct PictureBench {
    AcquisitionState state;
    GraphContent content{state, {}, {}};

    PictureBench() {
        EnsureGuiApplication();
        FillInitialHistory(state);
        for (int k = 0; k <= SweepColumns; ++k) {
            state.History[static_cast<std::size_t>(k)][0] =
                2.5 + 2.4 * std::sin(k * 2 * std::numbers::pi / 120);
        }
        state.SweepX = 239;
        state.FirstSweep = false;
        for (int k = 0; k < 9; ++k)
            content.axis.volts[static_cast<std::size_t>(k)] = QStringLiteral("0,625 V");
        for (auto& text : content.axis.times)
            text = QStringLiteral("480,00");
        content.axis.unit = QStringLiteral("secondes");
        content.caption =
            GraphCaption(state, NumberTexts{","}, content.axis.unit, QDateTime::currentDateTime());
    }
};

void GraphImageAtThreeTimes(benchmark::State& bench) {
    PictureBench picture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(GraphImage(picture.content));
}

void GraphPngEncoding(benchmark::State& bench) {
    PictureBench picture;
    const QImage image = GraphImage(picture.content);
    for (auto _ : bench)
        benchmark::DoNotOptimize(EncodePng(image));
    bench.counters["bytes"] = static_cast<double>(EncodePng(image).size());
}

void GraphSvgBytes(benchmark::State& bench) {
    PictureBench picture;
    for (auto _ : bench)
        benchmark::DoNotOptimize(GraphSvg(picture.content));
    bench.counters["bytes"] = static_cast<double>(GraphSvg(picture.content).size());
}

// Into a temporary folder (of the build machine's disk, not tmpfs), synced and renamed over the
// previous picture each time.
void GraphPngFileWritten(benchmark::State& bench) {
    PictureBench picture;
    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/graph-bench-XXXXXX"));
    const QString path = dir.filePath(QStringLiteral("graphique.png"));
    const QByteArray png = EncodePng(GraphImage(picture.content));
    for (auto _ : bench) {
        if (WriteWholeFile(path, png))
            bench.SkipWithError("the picture could not be written");
    }
}

BENCHMARK(GraphImageAtThreeTimes)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphSvgBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphPngEncoding)->Unit(benchmark::kMillisecond);
BENCHMARK(GraphPngFileWritten)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane
