// Export benchmark: 200,000 rows by 5 columns of PostgreSQL exported through
// the export wizard into a Text, a dBASE and an Excel (.xlsx) file, against
// fetching and reading the same rows through the statement alone. Every
// measurement runs in a fresh process of its own; the four alternate over
// the passes (each pass starts one further along). The table prints, per
// target, the median seconds of the passes with their spread ((max - min) /
// median), rows per second, the ratio of the median to the bare fetch's
// median and the lowest and highest ratio of one pass to the bare fetch of
// the same pass, the same ratio of the client's processor time, the file's
// size and how often the status bar was repainted per block of rows.
//
//   scripts/with-servers.sh build/bench/bench_export [passes] [--keep DIR]
//
// passes: 5 unless given, at least 3. --keep DIR leaves the files of the
// last pass in DIR (DIR/text, DIR/dbase, DIR/book.xlsx).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_util.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/WizExport3.h"
#include "ui/status_panels.h"

using namespace vt;
namespace fs = std::filesystem;

namespace {

// The insert in main spells out 200000 in its generate_series call, so this count and that SQL
// text have to change together.
constexpr int kRows = 200000;
// Rows per block: FetchAlone passes it to Prep, main stores it in gExtFetchRows, and the repaint
// figure divides by the number of such blocks.
constexpr int kBlock = 500;
const char* kQuery = "select id, name, amount, day, ratio from bench_export order by id";

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The processor time of this process (user and system), seconds.
double CpuNow() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An unset variable gives an empty string here instead of stopping the program; main tests the DSN
// for that and prints its own message.
std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

bool Connect() {
    if (gCon()->Connect(Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"))) return true;
    std::printf("cannot connect to %s\n", Env("VANTOREL_PG_DSN").c_str());
    return false;
}

// Counts the paint events of a widget.
class PaintCounter : public QObject {
public:
    long paints = 0;
    // Returning false lets the event go on to the widget, so counting does not suppress the
    // painting being measured.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// Takes a single file or a folder. For a folder it adds up the regular files directly inside it,
// without descending into subfolders; a path that cannot be listed gives 0.
uintmax_t SizeOf(const fs::path& p) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) return fs::file_size(p, ec);
    uintmax_t total = 0;
    for (auto& e : fs::directory_iterator(p, ec))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

struct Target {
    const char* mode;   // as the child takes it
    const char* label;  // as the table shows it
    const char* entry;  // the wizard's kind; none for the bare fetch
    const char* file;   // under the pass's folder
    double goal;        // the ratio to the bare fetch aimed at
};
const Target kTargets[] = {
    {"fetch", "fetch alone", nullptr, nullptr, 1.0},
    {"text", "Text", "Text;", "text", 1.5},
    {"dbase", "dBASE IV", "dBASE IV;", "dbase", 2.5},
    {"xlsx", "Excel .xlsx", "Excel 8.0;", "book.xlsx", 3.0},
};

// ---- one measurement, in a process of its own ------------------------------

// Fetch and read every value through the statement alone.
int RunFetch() {
    auto st = std::make_shared<odbcstmt>();
    st->Make(gCon());
    const double t0 = Now(), c0 = CpuNow();
    long rows = 0, sink = 0;
    if (!st->Prep(kQuery, Variant(int16_t(kBlock))) || !st->Execute()) return 1;
    int32_t n = 0;
    while (st->ExtFetchNext(n) && n > 0) {
        for (int r = 0; r < n; ++r)
            for (int c = 1; c <= st->NCols(); ++c) sink += st->Getc(c, Variant(int32_t{r})).VarType();
        rows += n;
    }
    const double secs = Now() - t0, cpu = CpuNow() - c0;
    if (sink == 42) std::puts("");
    std::printf("time=%.6f cpu=%.6f rows=%ld bytes=0 repaints=0\n", secs, cpu, rows);
    return 0;
}

// One export through the wizard, as the Export button starts it.
int RunExport(const Target& t, const fs::path& path) {
    if (path.extension().empty()) fs::create_directories(path);
    WizExport3* w = WizExport3::ShowWith(Variant(kQuery));
    PaintCounter counter;
    // Every repaint of the status bar paints its first panel.
    w->mSB->Label(1)->installEventFilter(&counter);
    w->Combo2->setCurrentText(QString::fromLatin1(t.entry));
    w->TargetFileName->setText(QString::fromStdString(path.string()));
    w->txtTable->setText(QStringLiteral("bench"));
    QApplication::processEvents();
    counter.paints = 0;
    const double t0 = Now(), c0 = CpuNow();
    w->Command1_Click();
    const double secs = Now() - t0, cpu = CpuNow() - c0;
    const long written = w->mSB->Text(3).toLong();
    const long blocks = (kRows + kBlock - 1) / kBlock;
    if (w->mSB->Text(1) != QStringLiteral("Complete!"))
        std::printf("wrong: panel 1 \"%s\"\n", w->mSB->Text(1).toUtf8().constData());
    std::printf("time=%.6f cpu=%.6f rows=%ld bytes=%ju repaints=%.4f\n", secs, cpu, written, SizeOf(path),
                double(counter.paints) / blocks);
    w->close();
    QApplication::processEvents();
    return 0;
}

int Child(int argc, char** argv) {
    // --child MODE FOLDER
    const std::string mode = argv[2];
    const fs::path dir = argv[3];
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Every run would repeat the toolkit's notes about the offscreen platform.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (!m.contains(QLatin1String("XDG_RUNTIME_DIR")) && !m.contains(QLatin1String("propagateSizeHints")))
            std::fprintf(stderr, "%s\n", m.toLocal8Bit().constData());
    });
    QApplication app(argc, argv);
    AllocEnv();
    if (!Connect()) return 1;
    gExtFetchRows = Variant(int32_t{kBlock});
    int rc = 1;
    for (const Target& t : kTargets)
        if (mode == t.mode) rc = t.entry ? RunExport(t, dir / t.file) : RunFetch();
    std::fflush(stdout);
    gCon()->Disconnect();
    FreeEnv();
    return rc;
}

// ---- the driver -----------------------------------------------------------------

// Runs one measurement in a fresh process and reads its key=value line.
std::map<std::string, double> Measure(const char* self, const std::string& mode, const fs::path& dir) {
    std::string text;
    if (!bench::RunChild(self, {mode, dir.string()}, text) || text.find("time=") == std::string::npos) {
        std::printf("  %s failed: %s\n", mode.c_str(), text.c_str());
        return {};
    }
    if (text.find("wrong") != std::string::npos) std::printf("  %s: %s", mode.c_str(), text.substr(text.find("wrong")).c_str());
    return bench::Figures(text);
}

using bench::Median;

// (max - min) / median.
double Spread(const std::vector<double>& v) {
    const double m = Median(v);
    return m <= 0 ? 0 : bench::Range(v) / m;
}

bool Setup() {
    auto st = std::make_shared<odbcstmt>();
    st->Make(gCon());
    st->CEX("drop table bench_export");
    if (!st->CEX("create table bench_export (id integer, name varchar(20), amount decimal(9,2), day date, "
                 "ratio double precision)") ||
        st->CEX_RCC("insert into bench_export select g, 'name ' || g, g / 100.0, date '2000-01-01' + (g % 3000), "
                    "g / 7.0 from generate_series(1, " + std::to_string(kRows) + ") g") < 0) {
        std::printf("cannot create the table\n");
        return false;
    }
    gCon()->Commit();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) return Child(argc, argv);
    int passes = 5;
    fs::path keep;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0 && i + 1 < argc) keep = argv[++i];
        else passes = std::max(3, std::atoi(argv[i]));
    }
    if (Env("VANTOREL_PG_DSN").empty()) {
        std::printf("PostgreSQL not configured (run under scripts/with-servers.sh)\n");
        return 1;
    }
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    AllocEnv();
    if (!Connect() || !Setup()) return 1;
    gCon()->Disconnect();

    const fs::path dir = fs::temp_directory_path() / ("vantorel-bench-export-" + std::to_string(getpid()));
    const size_t kinds = std::size(kTargets);
    std::vector<std::vector<double>> secs(kinds), cpu(kinds), ratio(kinds);
    std::vector<double> bytes(kinds), repaints(kinds);
    for (int p = 0; p < passes; ++p) {
        const fs::path passDir = p == passes - 1 && !keep.empty() ? keep : dir / std::to_string(p);
        fs::create_directories(passDir);
        std::vector<double> s(kinds, -1), c(kinds, -1);
        for (size_t k = 0; k < kinds; ++k) {
            const size_t i = (static_cast<size_t>(p) + k) % kinds;
            auto m = Measure(self, kTargets[i].mode, passDir);
            if (m.empty()) continue;
            if (long(m["rows"]) != kRows) std::printf("  %s: %ld rows (expected %d)\n", kTargets[i].label, long(m["rows"]), kRows);
            s[i] = m["time"];
            c[i] = m["cpu"];
            secs[i].push_back(s[i]);
            cpu[i].push_back(c[i]);
            bytes[i] = m["bytes"];
            repaints[i] = m["repaints"];
        }
        for (size_t i = 0; i < kinds; ++i)
            if (s[0] > 0 && s[i] > 0) ratio[i].push_back(s[i] / s[0]);
        if (passDir != keep) fs::remove_all(passDir);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);

    std::printf("%d passes, each target in a fresh process, the order turning by one each pass.\n", passes);
    std::printf("seconds: median (spread: (max - min) / median); ratio: median / the bare fetch's median;\n");
    std::printf("per pass: lowest and highest ratio of one pass to the bare fetch of that pass; cpu: the same\n");
    std::printf("ratio of the client process's processor time (medians); goal: the ratio aimed at\n\n");
    std::printf("%-12s %16s %9s %6s %13s %6s %5s %11s %9s\n", "target", "seconds (spread)", "rows/s", "ratio", "per pass", "cpu",
                "goal", "file bytes", "paints/b");
    const double fetchSecs = Median(secs[0]), fetchCpu = Median(cpu[0]);
    for (size_t i = 0; i < kinds; ++i) {
        const double m = Median(secs[i]), mc = Median(cpu[i]);
        const double lo = ratio[i].empty() ? 0 : *std::min_element(ratio[i].begin(), ratio[i].end());
        const double hi = ratio[i].empty() ? 0 : *std::max_element(ratio[i].begin(), ratio[i].end());
        std::printf("%-12s %7.3f (%5.1f%%) %9.0f %6.2f %6.2f-%-6.2f %6.2f ", kTargets[i].label, m, Spread(secs[i]) * 100,
                    m > 0 ? kRows / m : 0.0, fetchSecs > 0 ? m / fetchSecs : 0.0, lo, hi, fetchCpu > 0 ? mc / fetchCpu : 0.0);
        if (kTargets[i].entry) std::printf("%5.1f %11.0f %9.2f\n", kTargets[i].goal, bytes[i], repaints[i]);
        else std::printf("%5s %11s %9s\n", "-", "-", "-");
    }
    if (!keep.empty()) std::printf("\nthe files of the last pass are in %s\n", keep.c_str());
    if (Connect()) {
        auto st = std::make_shared<odbcstmt>();
        st->Make(gCon());
        st->CEX("drop table bench_export");
        gCon()->Commit();
        gCon()->Disconnect();
    }
    FreeEnv();
    return 0;
}
