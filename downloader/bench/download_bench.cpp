// Download throughput through the simulated boot loader, paced at the wire
// speed with a realistic page-write time. Prints the achieved time as a
// ratio of the bound set by the bytes on the wire plus the write time.
//
// The image fills the flash region from 0x4000 but its last page: an image
// must end before the region's last byte, so 512 KiB there is refused. With
// SUITE_BENCH_SMOKE set (CI's smoke run) the same download runs once,
// unpaced and without the write time: it must succeed, its figures are not
// judged.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>

#include "bench_smoke.h"
#include "bootsim.h"
#include "downloaderU.h"
#include "waitfor.h"

namespace {

constexpr int kImageSize = 504 * 1024;
constexpr int kPageWriteMs = 25;

void BM_Download504KiBAt921600(benchmark::State& state) {
  QTemporaryDir dir;
  const QString image = dir.filePath("image.bin");
  QByteArray bytes(kImageSize, 0);
  for (int i = 0; i < kImageSize; ++i) bytes[i] = char((i * 13) ^ (i >> 9));
  {
    QFile f(image);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
  bootsim::BootSim sim;
  sim.SetPacing(!suite_bench::Smoke());
  sim.SetPageWriteMs(suite_bench::Smoke() ? 0 : kPageWriteMs);
  TOperations ops;
  ops.SetDownload(true);
  TOpBatch batch;
  TPortSettings port;
  port.SetPort(QString::fromStdString(sim.PtyPath()));
  port.SetBaud(921600);
  double ratioSum = 0, elapsedSum = 0;
  int runs = 0;
  for (auto _ : state) {
    sim.ClearCounters();
    sim.WriteFlash(0x4000, std::vector<uint8_t>(kImageSize, 0xFF));  // erased, so that a write is seen
    TDownloaderUART dl(&ops, &batch);
    dl.ApplyPortSettings(port);
    QString failure;
    dl.OnLog = [&](TDownloader*, const QString& text, int kind) {
      if (text == "waiting for device ...") sim.Announce();
      if (kind == 0) failure = text;
    };
    dl.Validate();
    dl.AddItem(1, image, false, 1, 0x4000);
    auto t0 = std::chrono::steady_clock::now();
    dl.SetActive(true);
    bool done = WaitFor([&] { return dl.State == 0 || !failure.isEmpty(); }, 120000, 1);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<uint8_t> held = sim.ReadFlash(0x4000, kImageSize);
    if (!done || !failure.isEmpty() || QByteArray(reinterpret_cast<const char*>(held.data()), kImageSize) != bytes) {
      state.SkipWithError(("download failed: " + (failure.isEmpty() ? QStringLiteral("the chip does not hold the image")
                                                                      : failure).toStdString()).c_str());
      break;
    }
    state.SetIterationTime(elapsed);
    double bound = sim.WireSeconds();
    ratioSum += bound / elapsed;
    elapsedSum += elapsed;
    ++runs;
    state.counters["bound_s"] = bound;
    state.counters["elapsed_s"] = elapsed;
  }
  if (runs) {
    state.counters["ratio"] = ratioSum / runs;
    state.counters["KiB_per_s"] = double(kImageSize) / 1024 * runs / elapsedSum;
  }
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::RegisterBenchmark("BM_Download504KiBAt921600", BM_Download504KiBAt921600)
      ->UseManualTime()
      ->Iterations(suite_bench::Iterations(2))
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
