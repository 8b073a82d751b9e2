/*
 * Turns the benchmark's figures into output: PrintTraceCost prints the trace figures, WriteReport
 * builds the Markdown performance page, and DrawPlot paints the PNG shown on it. WriteReport
 * assembles the whole page in one string. The order is: intro, main table comparing this program,
 * the tick-only variant and the wire limit, the bank-size table, the run-record and trace
 * sections, two explanatory sections, and last whatever Sections(path) returns. It writes the file
 * only once the string is complete. The small helpers above it each build one table cell or
 * section from a figures struct, using the ratio and percentage methods of RunFigures and
 * TraceCostFigures.
 */
#include "bench/report.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bench/pagesection.h"

namespace {

// Builds one Markdown table row of five cells. The cells are inserted as given, so a "|" inside
// one would split it.
std::string Row(const std::string& what, const std::string& program, const std::string& tickOnly,
                const std::string& limit, const std::string& target) {
  return "| " + what + " | " + program + " | " + tickOnly + " | " + limit + " | " + target + " |\n";
}

// The turnaround cell: throughput, then median and 99th-percentile time in milliseconds.
std::string Turnaround(const TurnaroundFigures& t) {
  return Fixed(t.exchangesPerSecond, 0) + " exchanges/s, median " + Fixed(t.medianMs, 3) +
         " ms, p99 " + Fixed(t.p99Ms, 3) + " ms";
}

// Ratio takes the pauses out of the run time and divides by the wire time; ProgramRatio also takes
// out the device's lateness. With run 12 s, pauses 2 s, wire 9.5 s and lateness 0.3 s, Ratio gives
// 10 / 9.5 ≈ 1.053 and ProgramRatio gives 9.7 / 9.5 ≈ 1.021.
std::string Run(const RunFigures& r) {
  if (!r.completed) return "did not complete";
  return Fixed(r.Ratio(), 3) + " × (" + Fixed(r.runSeconds, 2) + " s); without the device's " +
         Fixed(r.deviceLateSeconds, 2) + " s of lateness " + Fixed(r.ProgramRatio(), 3) + " ×";
}

// The wire limit is 1 × by definition, since the ratios are relative to wire time. The parentheses
// give the wire and pause seconds summed, then each part.
std::string Limit(const RunFigures& r) {
  return "1 × (" + Fixed(r.wireSeconds + r.pauseSeconds, 2) + " s: " + Fixed(r.wireSeconds, 2) +
         " s wire + " + Fixed(r.pauseSeconds, 2) + " s pauses)";
}

// One cell of the run-record table, in microseconds.
std::string Times(const CallTimes& t) {
  return "median " + Fixed(t.medianUs, 2) + " µs, p99 " + Fixed(t.p99Us, 2) + " µs, max " +
         Fixed(t.maxUs, 1) + " µs";
}

// The rows follow the fields of RecordCostFigures. The text's "45-byte HEX line" and "." must stay
// in step with what TimeRun in recordcost.cpp sends and receives: kHexLine is 45 characters with
// its CR LF.
std::string RecordCostSection(const RecordCostFigures& f) {
  std::string md = "\n## Run records\n\n";
  md += "Time the GUI thread spends in the account of runs, per call, over " +
        std::to_string(f.lines) + " status lines and " + std::to_string(f.exchanges) +
        " exchanges (a 45-byte HEX line sent, \".\" received) of a run:\n\n";
  md += "| Call | Time on the GUI thread |\n| --- | --- |\n";
  md += "| Status line, no record | " + Times(f.statusOff) + " |\n";
  md += "| Status line, run record on | " + Times(f.statusRecorded) + " |\n";
  md += "| Status line, run record on, its writer thread held up | " + Times(f.statusStalled) +
        " |\n";
  md += "| Status line written and flushed on the GUI thread instead (for comparison) | " +
        Times(f.statusDirect) + " |\n";
  md += "| Exchange, no trace | " + Times(f.exchangeOff) + " |\n";
  md += "| Exchange, trace on | " + Times(f.exchangeTraced) + " |\n";
  md += "| Exchange, trace on, its writer thread held up | " + Times(f.exchangeStalled) + " |\n";
  md +=
      "\nThe GUI thread formats a line and queues it; a thread of its own creates, writes and "
      "flushes the files and hashes the data files. Held up: the trace file is a named pipe "
      "that nobody reads until the run is over, so the writer thread waits in opening it and "
      "everything queues behind it, as behind a disk that does not answer.\n";
  return md;
}

// The percentage cells come from HeavyPercent and CpuBoundPercent, and both divide by the plain
// run's time. With a plain run of 100 s, a traced run of 100.5 s, and CPU of 3.0 s against 3.4 s,
// they give 0.50 % and 0.40 %. Both are 0 when the plain run time is 0.
std::string TraceCostSection(const TraceCostFigures& f) {
  std::string md = "\n## The wire trace\n\n";
  md += "| Figure | Without `--trace` | With `--trace` |\n| --- | --- | --- |\n";
  md += "| Heavy script, 57600 bit/s, run time | " + Fixed(f.heavyPlain.runSeconds, 3) + " s | " +
        Fixed(f.heavyTraced.runSeconds, 3) + " s (" + Fixed(f.HeavyPercent(), 2) + " %) |\n";
  md += "| Heavy script, updater-cli from launch to exit | " + Fixed(f.heavyPlainWall, 3) +
        " s | " + Fixed(f.heavyTracedWall, 3) + " s |\n";
  md += "| Heavy script, run time beyond the wire's, the pauses and the device's lateness | " +
        Fixed(f.heavyPlain.ProgramRatio(), 4) + " × wire time | " +
        Fixed(f.heavyTraced.ProgramRatio(), 4) + " × wire time |\n";
  md += "| Heavy script, CPU time of updater-cli | " + Fixed(f.heavyPlainCpu, 3) + " s | " +
        Fixed(f.heavyTracedCpu, 3) + " s (" + Fixed(f.CpuBoundPercent(), 2) +
        " % of the run's time) |\n";
  md += "| \"P0\" of a 32 KiB bank, unpaced, median of " + std::to_string(f.p0Pairs) + " runs | " +
        Fixed(f.p0PlainSeconds, 3) + " s | " + Fixed(f.p0TracedSeconds, 3) + " s |\n";
  md += "\nThe heavy run's trace holds " + std::to_string(f.traceBytes) +
        " bytes. Target: a trace costs the heavy run under 1 % of its time. Run time as in the "
        "table above (first answer to last acknowledgement). The CPU time the trace adds "
        "bounds what it can cost the run, had all of it stood in the way of the exchanges, and "
        "is far less disturbed than run times by other work on the machine. Both runs keep "
        "their run record, as by default. `bench/run-bench --trace-cost` measures this section and "
        "the one above "
        "alone (about five minutes) and prints them without rewriting this page.\n";
  return md;
}

}  // namespace

// The sign in %+.2f shows when the traced run came out faster, as in "-0.12 %". %llu matches the
// unsigned long long traceBytes.
void PrintTraceCost(const TraceCostFigures& f) {
  std::printf("trace heavy script run time: %.3f s without, %.3f s with --trace (%+.2f %%)\n",
              f.heavyPlain.runSeconds, f.heavyTraced.runSeconds, f.HeavyPercent());
  std::printf("trace heavy script launch to exit: %.3f s without, %.3f s with --trace\n",
              f.heavyPlainWall, f.heavyTracedWall);
  std::printf("trace heavy script program's share: %.4f x wire time without, %.4f x with\n",
              f.heavyPlain.ProgramRatio(), f.heavyTraced.ProgramRatio());
  std::printf(
      "trace heavy script CPU of updater-cli: %.3f s without, %.3f s with --trace "
      "(%.2f %% of the run's time)\n",
      f.heavyPlainCpu, f.heavyTracedCpu, f.CpuBoundPercent());
  std::printf("trace heavy script trace file: %llu bytes\n", f.traceBytes);
  std::printf("trace P0 32 KiB unpaced, median of %d: %.3f s without, %.3f s with --trace\n",
              f.p0Pairs, f.p0PlainSeconds, f.p0TracedSeconds);
  std::fflush(stdout);
}

bool WriteReport(const std::string& path, const std::string& plotName, const BenchSetting& setting,
                 const VariantFigures& p, const VariantFigures& t, const TraceCostFigures& trace,
                 const RecordCostFigures& record) {
  std::string md;
  md += "# Performance\n\n";
  md +=
      "Written by `bench/run-bench`, which builds in Release mode (`build-release/`), measures, "
      "prints every figure and rewrites this page and its plot. Figures are from one run of it "
      "on " +
      setting.machine + ".\n\n";
  md +=
      "The protocol is stop-and-wait: each HEX line and each JTAG record waits for its "
      "acknowledgement, so the program's own turnaround adds to the operator's wait on every "
      "exchange. *This program* steps its managers at the arrival of every received text as "
      "well as on its 10 ms tick; the *tick-only* variant (hidden option `--tick-only`) steps "
      "on the tick alone. The *wire limit* is what an ideal program and device would need.\n\n";
  md += Row("Figure", "This program", "Tick-only", "Wire limit", "Target");
  md += "| --- | --- | --- | --- | --- |\n";
  // The exchange count in the label is the program variant's alone; the tick-only run may have a
  // different count.
  md += Row(
      "Turnaround, \"PB\" of an 8 KiB image ×4 (" + std::to_string(p.pb.samples) + " exchanges)",
      Turnaround(p.pb), Turnaround(t.pb), "0 ms", "median < 0.2 ms, p99 < 1 ms");
  md += Row("Turnaround, \"P0\" of a 32 KiB bank (" + std::to_string(p.p0.samples) + " exchanges)",
            Turnaround(p.p0), Turnaround(t.p0), "0 ms", "median < 0.2 ms, p99 < 1 ms");
  // The wire-limit column and its pauses come from the program variant's run only. The demo row
  // has no target.
  md += Row("Whole run, demo script, 57600 bit/s", Run(p.demo), Run(t.demo), Limit(p.demo), "");
  md += Row("Whole run, heavy script, 57600 bit/s", Run(p.heavy), Run(t.heavy), Limit(p.heavy),
            "≤ 1.03 ×");
  md += Row("Idle CPU, updater-cli, port open, device silent", Fixed(p.idle.cliOpen, 3) + " %",
            Fixed(t.idle.cliOpen, 3) + " %", "", "");
  md += Row("Idle CPU, its link worker thread", Fixed(p.idle.cliWorker, 3) + " %",
            Fixed(t.idle.cliWorker, 3) + " %", "", "< 0.1 %");
  md += Row("Idle CPU, window, port open, device silent", Fixed(p.idle.windowOpen, 3) + " %",
            Fixed(t.idle.windowOpen, 3) + " %", "", "< 1 %");
  md += Row("Idle CPU, its link worker thread", Fixed(p.idle.windowWorker, 3) + " %",
            Fixed(t.idle.windowWorker, 3) + " %", "", "< 0.1 %");
  md += Row("Idle CPU, window, port closed", Fixed(p.idle.windowClosed, 3) + " %",
            Fixed(t.idle.windowClosed, 3) + " %", "", "< 1 %");
  md += Row("Window start-up to first idle tick", Fixed(p.startup.firstTickMs, 0) + " ms",
            Fixed(t.startup.firstTickMs, 0) + " ms", "", "< 300 ms");
  md += Row("Window peak memory", Fixed(p.startup.peakMiB, 1) + " MB",
            Fixed(t.startup.peakMiB, 1) + " MB", "", "< 60 MB");
  md += "\n![Run time against image size](" + plotName + ")\n\n";
  md += "Run time of a \"P0\" of banks of growing size through `updater-cli`:\n\n";
  md += "| Bank | This program | Tick-only | Wire limit |\n| --- | --- | --- | --- |\n";
  // The table stops at the shorter of the two size lists, so sizes only one variant has are left
  // out. The wire column is taken from the program variant.
  for (size_t i = 0; i < p.sizes.size() && i < t.sizes.size(); ++i) {
    md += "| " + std::to_string(p.sizes[i].kib) + " KiB | " + Fixed(p.sizes[i].run.runSeconds, 2) +
          " s | " + Fixed(t.sizes[i].run.runSeconds, 2) + " s | " +
          Fixed(p.sizes[i].run.wireSeconds, 2) + " s |\n";
  }
  md += RecordCostSection(record);
  md += TraceCostSection(trace);
  // The per-exchange figures of this section all come from the program variant's heavy run.
  const RunFigures& h = p.heavy;
  md += "\n## Where the time goes\n\n";
  md += "In the heavy run the device acknowledged " + std::to_string(h.exchanges) +
        " exchanges. Beyond the wire time and the pauses, the simulated device's own lateness "
        "cost " +
        Fixed(h.deviceLateSeconds * 1000 / std::max<double>(1, h.exchanges), 3) +
        " ms an exchange, and the program (with the device's delay in reading each line) " +
        Fixed(h.OverheadPerExchangeMs(), 3) + " ms an exchange, against a median turnaround of " +
        Fixed(p.p0.medianMs, 3) +
        " ms on the unpaced line. The difference is the cost of "
        "waking threads that slept through the line's byte times: an exchange passes the "
        "device's thread, the link's worker (the port is readable), the GUI thread (the "
        "arrival runs one step, which posts the next line) and the worker again (it writes "
        "the line); on this machine each wake-up of an idle core takes about as long as the "
        "device's lateness shows. The tick-only variant waits up to 10 ms per exchange "
        "instead. Between script lines the sequencer offers the next line on its next tick "
        "(one step per arrival), which costs up to 10 ms per script line: that, with the "
        "device's 20 ms end of a version text, is most of the demo script's excess, whose "
        "lines are many and short.\n";
  md += "\n## How it is measured\n\n";
  md +=
      "- **Turnaround**: the simulated device in the benchmark's process (`sim::PtyServer`, no "
      "pacing, recording) on a pseudo-terminal; `updater-cli --port PATH` runs a script of "
      "four \"PB\" of a full 8 KiB boot image, then one of a single \"P0\" of a 32 KiB bank. "
      "For every acknowledgement the device wrote, the time until it read the first byte of "
      "the program's next line (every exchange of the run, commands and handshake included). "
      "Exchanges per second: acknowledgements over the time from the first to the last. After "
      "the last acknowledgement of a command the next script line goes out on the next tick "
      "(one step per arrival), so a few samples per command are up to 10 ms; they are the "
      "maximum, and fall outside the 99th percentile.\n";
  md +=
      "- **Whole run**: the same device pacing every byte at the line's speed on absolute "
      "deadlines, through `updater-cli`, in Fast mode. The run's time goes from the first byte "
      "of the program's answer to the boot loader's call to the device's last "
      "acknowledgement. The wire time counts every byte that crossed the line in both "
      "directions (the boot loader's call included) at ten bits a byte and 57600 bit/s. The "
      "fixed pauses of the protocol (the 1000 ms after \"P4\"/\"P5\" and the script's "
      "\"wait\" lines) are taken out of the run's time before dividing, so the ratio shows the "
      "program's own cost; the wire limit column shows them added to the wire time. The simulated "
      "device is itself late with each paced reply by its thread's wake-up delay; it "
      "sums that lateness, and the second ratio takes it out too. The "
      "device's delay in reading each line is not measurable and stays in both. Heavy "
      "script: " +
      setting.heavyScript + ".\n";
  md +=
      "- **Idle CPU**: utime + stime from `/proc/<pid>/stat` (the worker from "
      "`/proc/<pid>/task/<tid>/stat`, the thread named `ComThread`) over 10 s, as percent of one "
      "core, starting 2 s after launch; the kernel counts in 10 ms ticks, so 0.1 % is the "
      "resolution and 0.000 % means less than one tick in 10 s. Port open: the program has opened "
      "the port of a "
      "device that never writes (`silent`) and waits for its call. `updater-cli` starts a run "
      "at once, so it has no port-closed figure. The window runs on Qt's `offscreen` platform.\n";
  md +=
      "- **Start-up**: `updater --exit-after-first-tick` (hidden) prints a line when its first "
      "tick has put the idle message into the log; the time from launching it to reading that "
      "line, median of 5 launches; peak memory is the largest peak resident set size "
      "(`ru_maxrss`) of those launches.\n";
  md += Sections(path);  // what other benchmarks wrote into the page
  // Sections(path) has already read the existing page. Opening the stream truncates the file, so
  // the two calls cannot swap.
  std::ofstream file(path, std::ios::binary);
  file << md;
  // Reports the stream's state after writing: false if the file could not be opened or the write
  // failed.
  return static_cast<bool>(file);
}

// The plot area is inset 80 px left and 40 px top and measures 690 × 390. Both axes start at 0.
// The maxima start at 1, so empty size lists cannot divide by zero, and the seconds axis gets 10 %
// headroom. With maxKib 64 and maxSeconds 11, at(32, 5.5) maps to x = 80 + 690 × 0.5 = 425 and y =
// 430 − 390 × 0.5 = 235.
bool DrawPlot(const std::string& path, const VariantFigures& p, const VariantFigures& t) {
  constexpr int kWidth = 800;
  constexpr int kHeight = 500;
  const QRectF area(80, 40, kWidth - 110, kHeight - 110);
  double maxKib = 1;
  double maxSeconds = 1;
  for (const auto* v : {&p, &t}) {
    for (const SizePoint& s : v->sizes) {
      maxKib = std::max(maxKib, static_cast<double>(s.kib));
      maxSeconds = std::max(maxSeconds, s.run.runSeconds);
    }
  }
  maxSeconds *= 1.1;
  auto at = [&](double kib, double seconds) {
    return QPointF(area.left() + area.width() * kib / maxKib,
                   area.bottom() - area.height() * seconds / maxSeconds);
  };

  // RGB32 has no alpha channel, so the image is filled white before anything is painted.
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(13);
  painter.setFont(font);
  painter.setPen(QPen(Qt::black, 1));
  painter.drawRect(area);
  // Five ticks per axis, at 0, ¼, ½, ¾ and all of each maximum, each labelled beside its axis.
  for (int i = 0; i <= 4; ++i) {
    const double kib = maxKib * i / 4;
    const double seconds = maxSeconds * i / 4;
    const QPointF x = at(kib, 0);
    const QPointF y = at(0, seconds);
    painter.drawText(QRectF(x.x() - 30, area.bottom() + 4, 60, 18), Qt::AlignCenter,
                     QString::number(kib, 'f', 0));
    painter.drawText(QRectF(area.left() - 60, y.y() - 9, 54, 18), Qt::AlignRight | Qt::AlignVCenter,
                     QString::number(seconds, 'f', 1));
  }
  painter.drawText(QRectF(area.left(), kHeight - 40, area.width(), 20), Qt::AlignCenter,
                   "bank size (KiB), \"P0\" through updater-cli at 57600 bit/s");
  // save and restore keep the rotation for the vertical axis title away from everything painted
  // afterwards.
  painter.save();
  painter.translate(18, area.center().y());
  painter.rotate(-90);
  painter.drawText(QRectF(-100, -10, 200, 20), Qt::AlignCenter, "run time (s)");
  painter.restore();
  painter.drawText(QRectF(0, 8, kWidth, 22), Qt::AlignCenter, "Run time against image size");

  struct Line {
    const char* label;
    QColor color;
    std::vector<QPointF> points;
  };
  // The index of each entry fixes its data source and style. Index 0 is the program's run times, 1
  // is the tick-only variant's, and 2 is the program variant's wire times, drawn dashed.
  std::vector<Line> lines = {{"this program", QColor(0, 90, 200), {}},
                             {"tick-only", QColor(210, 60, 40), {}},
                             {"wire limit", QColor(40, 150, 60), {}}};
  for (const SizePoint& s : p.sizes) {
    lines[0].points.push_back(at(s.kib, s.run.runSeconds));
    lines[2].points.push_back(at(s.kib, s.run.wireSeconds));
  }
  for (const SizePoint& s : t.sizes) lines[1].points.push_back(at(s.kib, s.run.runSeconds));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    painter.setPen(QPen(line.color, 2, i == 2 ? Qt::DashLine : Qt::SolidLine));
    for (size_t k = 1; k < line.points.size(); ++k)
      painter.drawLine(line.points[k - 1], line.points[k]);
    // The brush fills the dots and stays set. The pen is still the line's colour for the legend's
    // sample stroke, then turns black for the label; the next line sets its own pen again.
    painter.setBrush(line.color);
    for (const QPointF& point : line.points) painter.drawEllipse(point, 3, 3);
    // Legend entries sit inside the plot area's top-left corner, 20 px apart.
    const QPointF key(area.left() + 16, area.top() + 18 + 20 * static_cast<double>(i));
    painter.drawLine(key, key + QPointF(30, 0));
    painter.setPen(Qt::black);
    painter.drawText(key + QPointF(38, 5), line.label);
  }
  painter.end();
  // With no format given, QImage::save picks the format from the path's suffix, and returns false
  // when it cannot write.
  return image.save(QString::fromStdString(path));
}
