// Time of a full repaint of the LCD screen showing the message list: ten
// columns lines (a bold header, a highlighted row, unread rows in bold, first
// columns that need shortening and cutting), at normal and at twice the
// pixel density. The counters "frame_%_cpu" and "frame_%_wall" give the
// share of a 60 Hz frame (16.7 ms) one paint takes, by CPU time and by the
// wall clock; the goal is under 5 %.

#include "phone/LcdScreen.h"
#include "skin/SkinResources.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRecursiveMutex>

#include <benchmark/benchmark.h>

#include <ctime>

using namespace zelto;

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

void fillList(CLcdScreen& lcd)
{
    static const char* const rows[] = {
        "Alexander Hamilton Jefferson<2>Today 9:12 AM<3>0:42",
        "(212) 555-0187 x204<2>Today 8:03 AM<3>1:05",
        "Maria Lopez<2>Yesterday<3>0:18",
        "01144207946000<2>Mon 4:55 PM<3>2:31",
        "John Quincy Adams<2>12/01/26<3>0:07",
        "4155550134<2>11/30/26<3>3:12",
        "Anna Karenina Oblonskaya<2>11/29/26<3>0:55",
        "Unknown<2>11/28/26<3>0:03",
        "Bartholomew Kuznetsov-Smith<2>11/27/26<3>1:44",
    };
    lcd.SetLineCount(10);
    lcd.SetLine(1, "From<2>Received<3>Length");
    lcd.SetColumnsLine(1, false, true);
    for (int i = 0; i < 9; ++i) {
        lcd.SetLine(i + 2, rows[i]);
        lcd.SetColumnsLine(i + 2, i == 4, i % 3 == 0);
    }
}

void BM_LcdPaintColumns(benchmark::State& state)
{
    const qreal dpr = state.range(0);
    QImage surface(QSize(500, 300) * dpr, QImage::Format_RGB32);
    surface.setDevicePixelRatio(dpr);
    surface.fill(Qt::darkGray);
    QRecursiveMutex lock;
    CLcdScreen lcd;
    lcd.Create(&surface, 12, 96, 287, 160, &lock, nullptr);
    fillList(lcd);
    lcd.SetClipRegion(QRegion(12, 96, 255, 160)); // the list region, as with a scroll bar
    QElapsedTimer wall;
    const double cpu0 = threadCpuSeconds();
    wall.start();
    for (auto _ : state) {
        lcd.Paint(true);
        benchmark::DoNotOptimize(surface.constBits());
    }
    const double n = double(state.iterations());
    // Shares of a 60 Hz frame per paint: by the thread's CPU time (what the
    // paint costs) and by the wall clock (what it took on this machine).
    state.counters["frame_%_cpu"] = (threadCpuSeconds() - cpu0) / n / kFrameSeconds * 100.0;
    state.counters["frame_%_wall"] = wall.nsecsElapsed() * 1e-9 / n / kFrameSeconds * 100.0;
}
BENCHMARK(BM_LcdPaintColumns)->Arg(1)->Arg(2)->ArgName("dpr")->Unit(benchmark::kMicrosecond);

void BM_LcdSetText(benchmark::State& state)
{
    QImage surface(500, 300, QImage::Format_RGB32);
    QRecursiveMutex lock;
    CLcdScreen lcd;
    lcd.Create(&surface, 12, 96, 287, 160, &lock, nullptr);
    lcd.SetLineCount(9);
    const QByteArray text = "<N> Your Zelto<N><B> Internet Phone Number:<N><N> (212) 555-0187 x204<N>"
                            "<B>A line long enough that it has to be wrapped once on the screen<N>";
    for (auto _ : state)
        lcd.SetText(text);
}
BENCHMARK(BM_LcdSetText)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    SkinResources::InstallFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
