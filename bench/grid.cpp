// Data-window fill benchmark: a query of 200,000 and of 1,000,000 rows paged
// through a data window (FetchFirst, then FetchMore until the rows run out)
// against fetching the same rows and reading every value through the
// statement alone (no cell texts), on PostgreSQL and SQLite, in row sets of
// 500 and 1000. Every measurement runs in a fresh process of its own, the
// window and the bare fetch alternating over several passes; the table
// prints the medians and the spread (max - min) of the passes, the ratio of
// the window's time to the bare fetch's (elapsed, and processor time of the client
// process), the heap the window's process grew
// by per grid cell (mallinfo2, and the resident size), and the time and heap
// of the first and the last tenth of the row sets. In the same process the
// window then sorts the rows paged in by the integer column (descending) and
// by the text column (ascending) and copies all data to the clipboard, as its
// menus do; a second line gives each one's time, its ratio to the time the
// window took to page the rows in, and the resident size before it and at
// its peak while it ran (the peak is reset before each one).
//
//   scripts/with-servers.sh build/bench/bench_grid [passes [rows ...]]
// (rows: 200000 1000000 unless given.)
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "ui/flexgrid.h"
#include "views/datawindow.h"

using namespace vt;

namespace {

constexpr int kTableRows = 1000000;  // unless more rows are asked for

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long RssBytes() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

size_t HeapBytes() { return mallinfo2().uordblks; }


// The processor time of this process (user and system), seconds: less
// moved by other work on the machine than the elapsed time.
double CpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts the resident size's high-water mark afresh from the present size.
void ResetPeakRss() {
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

// The resident size's high-water mark, bytes (0 when it cannot be read).
long PeakRssBytes() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6) * 1024;
    return 0;
}

// One operation on the filled window: elapsed and processor time, the
// resident size before it and its peak while it ran.
struct OpFigures {
    double time = 0, cpu = 0;
    long rss0 = 0, peak = 0;
};

template <typename F>
OpFigures MeasureOp(F&& op) {
    QApplication::processEvents();
    OpFigures f;
    f.rss0 = RssBytes();
    ResetPeakRss();
    const double t0 = Now(), p0 = CpuNow();
    op();
    QApplication::processEvents();  // the repaint the user waits for
    f.time = Now() - t0;
    f.cpu = CpuNow() - p0;
    f.peak = std::max(PeakRssBytes(), RssBytes());
    return f;
}

std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

std::string Query(int rows) {
    return "select id, name, amount, day, stamp from bench_grid where id <= " + std::to_string(rows) + " order by id";
}

bool Setup(odbcstmt& st, bool pg, int tableRows) {
    st.CEX("drop table bench_grid");
    if (!st.CEX("create table bench_grid (id integer primary key, name varchar(20), amount decimal(9,2), day date, "
                "stamp timestamp)"))
        return false;
    const std::string n = std::to_string(tableRows);
    std::string fill =
        pg ? "insert into bench_grid select g, 'name ' || g, g / 100.0, date '2000-01-01' + (g % 3000), "
             "timestamp '2000-01-01 00:00:00' + g * interval '1 second' from generate_series(1, " + n + ") g"
           : "with recursive c(g) as (select 1 union all select g + 1 from c where g < " + n + ") "
             "insert into bench_grid select g, 'name ' || g, g / 100.0, date('2000-01-01', '+' || (g % 3000) || ' days'), "
             "datetime('2000-01-01 00:00:00', '+' || g || ' seconds') from c";
    if (st.CEX_RCC(fill) < 0) return false;
    if (pg) st.CEX("analyze bench_grid");
    return true;
}

std::shared_ptr<odbcstmt> Connect(const std::string& src, std::shared_ptr<odbccon>& con) {
    con = std::make_shared<odbccon>();
    bool ok = src == "pg" ? con->Connect(Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"))
                          : con->Connect(Env("VANTOREL_LITE_DSN"), "", "");
    if (!ok) return nullptr;
    auto st = std::make_shared<odbcstmt>();
    st->Make(con);
    return st;
}

// ---- one measurement (a child process) ----------------------------------------

// Fetches the rows and reads every value through the statement, making no
// cell texts.
int RunFetch(odbcstmt& st, int rows, int rs) {
    const std::string q = Query(rows);
    double t0 = Now(), p0 = CpuNow();
    if (!st.Prep(q, Variant(int16_t(rs))) || !st.Execute()) return 1;
    int32_t n = 0;
    long got = 0;
    size_t sink = 0;
    const int ncols = st.NCols();
    Variant r;
    while (st.ExtFetchNext(n) && n > 0) {
        for (int i = 0; i < n; ++i) {
            r = Variant(i);
            for (int c = 1; c <= ncols; ++c) {
                Variant v = st.Getc(c, r);
                sink += static_cast<size_t>(v.VarType()) + (v.IsText() ? v.Text().size() : 0);
            }
        }
        got += n;
    }
    double t = Now() - t0, cpu = CpuNow() - p0;
    std::printf("time=%.6f cpu=%.6f rows=%ld sink=%zu\n", t, cpu, got, sink);
    return 0;
}

// Pages the rows through a data window.
int RunWindow(const std::shared_ptr<odbcstmt>& st, int rows, int rs) {
    const std::string q = Query(rows);
    QApplication::processEvents();
    malloc_trim(0);
    double t0 = Now(), p0 = CpuNow();
    if (!st->Prep(q, Variant(int16_t(rs))) || !st->Execute()) return 1;
    int32_t n = 0;
    st->ExtFetchNext(n);
    double c0 = Now(), pc0 = CpuNow();
    auto dw = DataWindow::Create();
    dw->MyFrm->show();
    QApplication::processEvents();
    const double create = Now() - c0;  // making and showing the window, not filling it
    const double createCpu = CpuNow() - pc0;
    const size_t heap0 = HeapBytes();
    const long rss0 = RssBytes();
    dw->SetStatement(q, st);
    dw->SetHeaders();
    dw->FetchFirst(n);
    // Times and heap growth of each further row set.
    std::vector<double> times;
    std::vector<double> heaps;
    size_t h = HeapBytes();
    while (dw->MoreRows) {
        double m0 = Now();
        dw->FetchMore();
        times.push_back(Now() - m0);
        size_t h2 = HeapBytes();
        heaps.push_back(double(h2) - double(h));
        h = h2;
    }
    const double total = Now() - t0 - create;
    const double cpu = CpuNow() - p0 - createCpu;
    ui::FlexGrid* g = dw->MyFrm->dwg;
    const double cells = double(g->CellCount());
    const double heapPerCell = (double(HeapBytes()) - double(heap0)) / cells;
    const double rssPerCell = double(RssBytes() - rss0) / cells;
    // The first and the last tenth of the row sets (the last one, which
    // finds no rows, left out).
    if (!times.empty()) {
        times.pop_back();
        heaps.pop_back();
    }
    const size_t tenth = std::max<size_t>(1, times.size() / 10);
    double tFirst = 0, tLast = 0, hFirst = 0, hLast = 0;
    for (size_t i = 0; i < tenth && i < times.size(); ++i) {
        tFirst += times[i];
        hFirst += heaps[i];
        tLast += times[times.size() - 1 - i];
        hLast += heaps[times.size() - 1 - i];
    }
    const double cellsPerSet = double(rs) * g->Cols();
    std::printf("time=%.6f cpu=%.6f rows=%d create=%.6f heap=%.2f rss=%.2f tfirst=%.6f tlast=%.6f hfirst=%.2f hlast=%.2f\n", total,
                cpu, dw->RowsFetched, create, heapPerCell, rssPerCell, tFirst / double(tenth), tLast / double(tenth),
                hFirst / double(tenth) / cellsPerSet, hLast / double(tenth) / cellsPerSet);
    // The texts are there: one cell of the last row set read back.
    if (g->TextMatrix(g->Rows() - 1, 1) != std::to_string(rows)) std::printf("wrong last row: %s\n", g->TextMatrix(g->Rows() - 1, 1).c_str());

    // The sorts and Copy All Data, from the menus, on the rows paged in.
    dwf* w = dw->MyFrm;
    auto sortBy = [&](int col, bool descending) {
        return MeasureOp([&] {
            g->SetRow(1);
            g->SetCol(col);
            if (descending) w->mnuSortDesc_Click();
            else w->mnuSortAscending_Click();
        });
    };
    const OpFigures byInt = sortBy(1, true);
    if (g->TextMatrix(1, 1) != std::to_string(rows) || g->TextMatrix(1, 0) != std::to_string(rows))
        std::printf("wrong sort by integer: %s\n", g->TextMatrix(1, 1).c_str());
    const OpFigures byText = sortBy(2, false);
    // "name 1" < "name 10" < "name 100" ... as texts.
    if (g->TextMatrix(1, 2) != "name 1" || g->TextMatrix(2, 2) != "name 10" || g->TextMatrix(1, 0) != "1")
        std::printf("wrong sort by text: %s, %s\n", g->TextMatrix(1, 2).c_str(), g->TextMatrix(2, 2).c_str());
    const OpFigures copy = MeasureOp([&] { w->mnuClipCopy_Click(); });
    const QString clip = QApplication::clipboard()->text();
    if (!clip.startsWith(QStringLiteral("1\tname 1\t")) || clip.count(QLatin1Char('\r')) != rows - 1)
        std::printf("wrong copy: %s\n", clip.left(40).toStdString().c_str());
    const double mb = 1024.0 * 1024.0;
    std::printf("time=%.6f sorti=%.6f sortic=%.6f sortirss=%.1f sortipeak=%.1f sortt=%.6f sorttc=%.6f sorttrss=%.1f sorttpeak=%.1f "
                "copy=%.6f copyc=%.6f copyrss=%.1f copypeak=%.1f\n",
                total, byInt.time, byInt.cpu, double(byInt.rss0) / mb, double(byInt.peak) / mb, byText.time, byText.cpu,
                double(byText.rss0) / mb, double(byText.peak) / mb, copy.time, copy.cpu, double(copy.rss0) / mb,
                double(copy.peak) / mb);
    return 0;
}

int Child(int argc, char** argv) {
    // --child MODE SOURCE ROWS RS
    const std::string mode = argv[2], src = argv[3];
    const int rows = std::atoi(argv[4]), rs = std::atoi(argv[5]);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Every run would repeat the toolkit's note about a missing runtime folder.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (!m.contains(QLatin1String("XDG_RUNTIME_DIR"))) std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    AllocEnv();
    std::shared_ptr<odbccon> con;
    auto st = Connect(src, con);
    if (!st) return 1;
    // "setup" only makes the table (for profiling one run by hand:
    // bench_grid --child setup pg 0 0, then --child window pg 1000000 500).
    int rc = mode == "setup" ? (Setup(*st, src == "pg", rows > 0 ? rows : kTableRows) ? 0 : 1)
             : mode == "fetch" ? RunFetch(*st, rows, rs) : RunWindow(st, rows, rs);
    std::fflush(stdout);
    con->Disconnect();
    FreeEnv();
    return rc;
}

// ---- the driver -----------------------------------------------------------------

// Runs one measurement in a fresh process and reads its key=value line.
std::map<std::string, double> Measure(const char* self, const std::string& mode, const std::string& src, int rows, int rs) {
    std::string text;
    if (!bench::RunChild(self, {mode, src, std::to_string(rows), std::to_string(rs)}, text) ||
        text.find("time=") == std::string::npos) {
        std::printf("  %s %s %d/%d failed: %s\n", mode.c_str(), src.c_str(), rows, rs, text.c_str());
        return {};
    }
    if (text.find("wrong") != std::string::npos) std::printf("  %s", text.substr(text.find("wrong")).c_str());
    return bench::Figures(text);
}

using bench::Median;
using bench::Range;

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> rowCounts;
    for (int i = 2; i < argc; ++i)
        if (std::atoi(argv[i]) > 0) rowCounts.push_back(std::atoi(argv[i]));
    if (rowCounts.empty()) rowCounts = {200000, 1000000};
    const int tableRows = std::max(kTableRows, *std::max_element(rowCounts.begin(), rowCounts.end()));
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    AllocEnv();
    std::printf("each figure: the median of %d passes, each in a fresh process (spread: max - min)\n", passes);
    std::printf("ratio: window time / bare fetch time (lower is better); cpu: the same ratio of the processes' processor\n");
    std::printf("time (the client's side only; less moved by other load); heap/cell: heap growth of the window's process\n");
    std::printf("per grid cell (mallinfo2), [resident size growth]; first/last tenth: mean time (ms) and heap per cell\n");
    std::printf("of one row set in the first and the last tenth of the row sets\n");
    std::printf("second line, in the window's process after the paging: sort by the integer column (descending), by the\n");
    std::printf("text column (ascending), Copy All Data: seconds (+-), /page: the ratio to the time the same process took to\n");
    std::printf("page the rows in (median of the passes' ratios), /fetch: to the bare fetch's median; MB: resident size\n");
    std::printf("before -> peak while it ran\n\n");
    std::printf("%-10s %8s %5s %15s %15s %6s %6s %14s %22s\n", "source", "rows", "rs", "fetch s (+-)", "window s (+-)", "ratio",
                "cpu", "heap/cell", "first | last tenth");
    for (const char* src : {"pg", "lite"}) {
        const char* label = std::strcmp(src, "pg") == 0 ? "PostgreSQL" : "SQLite";
        if ((std::strcmp(src, "pg") == 0 ? Env("VANTOREL_PG_DSN") : Env("VANTOREL_LITE_DSN")).empty()) {
            std::printf("%-10s not configured (run under scripts/with-servers.sh)\n", label);
            continue;
        }
        {
            std::shared_ptr<odbccon> con;
            auto st = Connect(src, con);
            if (!st || !Setup(*st, std::strcmp(src, "pg") == 0, tableRows)) {
                std::printf("%-10s cannot create the table\n", label);
                continue;
            }
            con->Disconnect();
        }
        for (int rows : rowCounts)
            for (int rs : {500, 1000}) {
                std::vector<double> fetch, window, fetchCpu, windowCpu, heap, rss, tf, tl, hf, hl;
                // Sort by integer, by text, Copy All Data: time, ratio to the paging, resident MB before and at the peak.
                std::vector<double> opTime[3], opPage[3], opRss[3], opPeak[3];
                const char* const opKey[3] = {"sorti", "sortt", "copy"};
                for (int p = 0; p < passes; ++p) {
                    // Alternating which goes first.
                    for (int k = 0; k < 2; ++k) {
                        const bool win = (p + k) % 2 == 1;
                        auto m = Measure(self, win ? "window" : "fetch", src, rows, rs);
                        if (m.empty()) continue;
                        if (int(m["rows"]) != rows) std::printf("  %s read %d rows\n", win ? "window" : "fetch", int(m["rows"]));
                        if (!win) {
                            fetch.push_back(m["time"]);
                            fetchCpu.push_back(m["cpu"]);
                            continue;
                        }
                        window.push_back(m["time"]);
                        windowCpu.push_back(m["cpu"]);
                        heap.push_back(m["heap"]);
                        rss.push_back(m["rss"]);
                        tf.push_back(m["tfirst"] * 1000);
                        tl.push_back(m["tlast"] * 1000);
                        hf.push_back(m["hfirst"]);
                        hl.push_back(m["hlast"]);
                        for (int o = 0; o < 3; ++o) {
                            const std::string key = opKey[o];
                            if (!m.count(key)) continue;
                            opTime[o].push_back(m[key]);
                            opPage[o].push_back(m["time"] > 0 ? m[key] / m["time"] : 0.0);
                            opRss[o].push_back(m[key + "rss"]);
                            opPeak[o].push_back(m[key + "peak"]);
                        }
                    }
                }
                const double f = Median(fetch), w = Median(window), fc = Median(fetchCpu), wc = Median(windowCpu);
                std::printf("%-10s %8d %5d %8.3f (%.3f) %8.3f (%.3f) %6.2f %6.2f %6.1f [%5.1f] %5.2f ms %4.1f B | %5.2f ms %4.1f B\n",
                            label, rows, rs, f, Range(fetch), w, Range(window), f > 0 ? w / f : 0.0, fc > 0 ? wc / fc : 0.0, Median(heap),
                            Median(rss), Median(tf), Median(hf), Median(tl), Median(hl));
                const char* const opName[3] = {"sort int", "sort text", "copy all"};
                std::printf("%27s", "");
                for (int o = 0; o < 3; ++o)
                    std::printf(" %s %.3f (%.3f) /page %.3f /fetch %.3f %.0f->%.0f MB%s", opName[o], Median(opTime[o]), Range(opTime[o]),
                                Median(opPage[o]), f > 0 ? Median(opTime[o]) / f : 0.0, Median(opRss[o]), Median(opPeak[o]),
                                o < 2 ? ";" : "\n");
                std::fflush(stdout);
            }
        std::shared_ptr<odbccon> con;
        if (auto st = Connect(src, con)) {
            st->CEX("drop table bench_grid");
            con->Disconnect();
        }
    }
    FreeEnv();
    return 0;
}
