// Export benchmark: 200,000 rows by 5 columns of PostgreSQL exported through
// the export wizard into a Text, a dBASE and an Excel (.xlsx) file, against
// fetching and reading the same rows through the statement alone, in one
// run. Prints rows per second, the ratio to the fetch alone, the file's size
// and how often the status bar was repainted per block of rows.
//
//   scripts/with-servers.sh build/bench/bench_export
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QComboBox>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

// An unset variable gives an empty string here instead of stopping the program; main tests the DSN
// for that and prints its own message.
std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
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

// Fetch and read every value through the statement alone.
double FetchAlone(odbcstmt& st, long& rows) {
    // The clock starts before Prep, so the baseline includes preparing and executing the query as
    // well as fetching. A failure there returns -1, which main prints as 0 rows/s and a ratio of 0
    // for the exports.
    double t0 = Now();
    rows = 0;
    if (!st.Prep(kQuery, Variant(int16_t(kBlock))) || !st.Execute()) return -1;
    int32_t n = 0;
    long sink = 0;
    while (st.ExtFetchNext(n) && n > 0) {
        for (int r = 0; r < n; ++r)
            for (int c = 1; c <= st.NCols(); ++c) sink += st.Getc(c, Variant(int32_t{r})).VarType();
        rows += n;
    }
    // Testing sink gives the Getc results a visible use, so the reads cannot be dropped as dead
    // work.
    if (sink == 42) std::puts("");
    return Now() - t0;
}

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

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the QApplication is constructed, so the default has to be
    // set before that line. A value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string dsn = Env("VANTOREL_PG_DSN");
    if (dsn.empty()) {
        std::printf("PostgreSQL not configured (run under scripts/with-servers.sh)\n");
        return 1;
    }
    AllocEnv();
    if (!gCon()->Connect(dsn, Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"))) {
        std::printf("cannot connect to %s\n", dsn.c_str());
        return 1;
    }
    gExtFetchRows = Variant(int32_t{kBlock});
    auto st = std::make_shared<odbcstmt>();
    st->Make(gCon());
    // The result is ignored because the table normally does not exist yet.
    st->CEX("drop table bench_export");
    if (!st->CEX("create table bench_export (id integer, name varchar(20), amount decimal(9,2), day date, "
                 "ratio double precision)") ||
        st->CEX_RCC("insert into bench_export select g, 'name ' || g, g / 100.0, date '2000-01-01' + (g % 3000), "
                    "g / 7.0 from generate_series(1, 200000) g") < 0) {
        std::printf("cannot create the table\n");
        return 1;
    }
    gCon()->Commit();

    fs::path dir = fs::temp_directory_path() / ("vantorel-bench-export-" + std::to_string(getpid()));
    fs::create_directories(dir);

    long rows = 0;
    double alone = FetchAlone(*st, rows);
    st->Cancel();
    std::printf("%-12s %9s %11s %7s %11s %13s\n", "target", "seconds", "rows/s", "ratio", "file bytes",
                "repaints/block");
    std::printf("%-12s %9.3f %11.0f %7.2f %11s %13s\n", "fetch alone", alone, alone > 0 ? rows / alone : 0.0, 1.0, "-",
                "-");
    if (rows != kRows) std::printf("  fetched %ld rows (expected %d)\n", rows, kRows);

    WizExport3* w = WizExport3::ShowWith(Variant(kQuery));
    PaintCounter counter;
    // Every repaint of the status bar paints its first panel.
    w->mSB->Label(1)->installEventFilter(&counter);
    struct Target {
        const char* label;
        const char* entry;
        fs::path path;
    };
    const Target targets[] = {
        {"Text", "Text;", dir / "text"},
        {"dBASE IV", "dBASE IV;", dir / "dbase"},
        {"Excel .xlsx", "Excel 8.0;", dir / "book.xlsx"},
    };
    for (const Target& t : targets) {
        // A path without an extension stands for a folder, which is created first ("text",
        // "dbase"); "book.xlsx" is left for the export to create.
        if (t.path.extension().empty()) fs::create_directories(t.path);
        w->Combo2->setCurrentText(QString::fromLatin1(t.entry));
        w->TargetFileName->setText(QString::fromStdString(t.path.string()));
        w->txtTable->setText(QStringLiteral("bench"));
        // Handles the repaints caused by filling in the fields before the counter is zeroed, so
        // they are not charged to the export.
        QApplication::processEvents();
        counter.paints = 0;
        double t0 = Now();
        w->Command1_Click();
        double secs = Now() - t0;
        long written = w->mSB->Text(3).toLong();
        // Rounds up so that a partial last block counts: (200000 + 499) / 500 = 400.
        const long blocks = (kRows + kBlock - 1) / kBlock;
        // The ratio is elapsed time over the bare fetch's time, so 1.50 means the export took half
        // as long again; lower is better.
        std::printf("%-12s %9.3f %11.0f %7.2f %11ju %13.2f\n", t.label, secs, secs > 0 ? written / secs : 0.0,
                    alone > 0 ? secs / alone : 0.0, SizeOf(t.path), double(counter.paints) / blocks);
        if (w->mSB->Text(1) != QStringLiteral("Complete!") || written != kRows)
            std::printf("  panel 1 \"%s\", %ld rows written (expected %d)\n", w->mSB->Text(1).toUtf8().constData(),
                        written, kRows);
    }
    // The window goes first, while the connection and the environment still exist; the table is
    // dropped before the disconnect.
    w->close();
    QApplication::processEvents();
    st->CEX("drop table bench_export");
    gCon()->Commit();
    gCon()->Disconnect();
    FreeEnv();
    fs::remove_all(dir);
    return 0;
}
