// Data-window fill benchmark: a 200,000-row result paged through a data
// window (FetchFirst, then FetchMore until the rows run out) against fetching
// and reading the same rows through the statement alone, on PostgreSQL and
// SQLite, in row sets of 500 and 1000. Prints the ratio of the window's time
// to the fetch alone and the memory per grid cell.
//
//   scripts/with-servers.sh build/bench/bench_grid
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "ui/flexgrid.h"
#include "views/datawindow.h"

using namespace vt;

namespace {

constexpr int kRows = 200000;

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long RssBytes() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4096L;
}

std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

const char* kQuery = "select id, name, amount, day, stamp from bench_grid order by id";

bool Setup(odbcstmt& st, bool pg) {
    st.CEX("drop table bench_grid");
    if (!st.CEX("create table bench_grid (id integer, name varchar(20), amount decimal(9,2), day date, stamp timestamp)"))
        return false;
    std::string fill =
        pg ? "insert into bench_grid select g, 'name ' || g, g / 100.0, date '2000-01-01' + (g % 3000), "
             "timestamp '2000-01-01 00:00:00' + g * interval '1 second' from generate_series(1, 200000) g"
           : "with recursive c(g) as (select 1 union all select g + 1 from c where g < 200000) "
             "insert into bench_grid select g, 'name ' || g, g / 100.0, date('2000-01-01', '+' || (g % 3000) || ' days'), "
             "datetime('2000-01-01 00:00:00', '+' || g || ' seconds') from c";
    return st.CEX_RCC(fill) >= 0;
}

// Fetch and read every value through the statement alone.
double FetchAlone(odbcstmt& st, int rs, long& rows) {
    double t0 = Now();
    rows = 0;
    if (!st.Prep(kQuery, Variant(int16_t(rs))) || !st.Execute()) return -1;
    int32_t n = 0;
    size_t sink = 0;
    while (st.ExtFetchNext(n) && n > 0) {
        for (int r = 0; r < n; ++r)
            for (int c = 1; c <= st.NCols(); ++c) sink += DataWindow::CellText(st.Getc(c, Variant(r))).size();
        rows += n;
    }
    if (sink == 42) std::puts("");
    return Now() - t0;
}

struct WindowRun {
    double total = -1, create = 0, first = 0, moreAvg = 0, moreMax = 0;
    long rows = 0;
    double bytesPerCell = 0, rssPerCell = 0;
};

WindowRun ThroughWindow(const std::shared_ptr<odbcstmt>& st, int rs) {
    WindowRun w;
    QApplication::processEvents();
    long rss0 = RssBytes();
    double t0 = Now();
    if (!st->Prep(kQuery, Variant(int16_t(rs))) || !st->Execute()) return w;
    int32_t n = 0;
    st->ExtFetchNext(n);
    double c0 = Now();
    auto dw = DataWindow::Create();
    w.create = Now() - c0;  // making and showing the window, not filling it
    dw->SetStatement(kQuery, st);
    dw->SetHeaders();
    double f0 = Now();
    dw->FetchFirst(n);
    w.first = Now() - f0;
    int more = 0;
    while (dw->MoreRows) {
        double m0 = Now();
        dw->FetchMore();
        double dt = Now() - m0;
        w.moreAvg += dt;
        w.moreMax = std::max(w.moreMax, dt);
        ++more;
    }
    w.total = Now() - t0 - w.create;
    if (more) w.moreAvg /= more;
    w.rows = dw->RowsFetched;
    // The cells' own storage: the string objects and what they hold outside
    // themselves (the process's resident size is printed too, but memory
    // freed by an earlier run is reused and hides part of the growth).
    ui::FlexGrid* g = dw->MyFrm->dwg;
    long cells = static_cast<long>(g->CellCount());
    double bytes = 0;
    for (int r = 0; r < g->Rows(); ++r)
        for (int c = 0; c < g->Cols(); ++c) {
            const std::string& t = g->TextMatrix(r, c);
            bytes += sizeof(std::string) + (t.capacity() > 15 ? t.capacity() + 1 : 0);
        }
    w.bytesPerCell = cells ? bytes / cells : 0;
    w.rssPerCell = cells ? double(RssBytes() - rss0) / cells : 0;
    if (dw->MyFrm) delete dw->MyFrm.data();
    QApplication::processEvents();
    return w;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    AllocEnv();
    struct Source {
        const char* label;
        std::string dsn, uid, pwd;
        bool pg;
    };
    Source sources[] = {{"PostgreSQL", Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"), true},
                        {"SQLite", Env("VANTOREL_LITE_DSN"), "", "", false}};
    std::printf("%-10s %5s %9s %9s %9s %9s %9s %9s %7s %10s\n", "source", "rows", "fetch s", "window s", "create s",
                "first s", "more avg", "more max", "ratio", "bytes/cell");
    std::printf("(bytes/cell: the cells' strings; in brackets the growth of the resident size per cell)\n");
    for (const Source& s : sources) {
        if (s.dsn.empty()) {
            std::printf("%-10s not configured (run under scripts/with-servers.sh)\n", s.label);
            continue;
        }
        auto con = std::make_shared<odbccon>();
        if (!con->Connect(s.dsn, s.uid, s.pwd)) {
            std::printf("%-10s cannot connect\n", s.label);
            continue;
        }
        auto st = std::make_shared<odbcstmt>();
        st->Make(con);
        if (!Setup(*st, s.pg)) {
            std::printf("%-10s cannot create the table\n", s.label);
            continue;
        }
        for (int rs : {500, 1000}) {
            long rows = 0;
            double alone = FetchAlone(*st, rs, rows);
            WindowRun w = ThroughWindow(st, rs);
            std::printf("%-10s %5d %9.3f %9.3f %9.4f %9.4f %9.4f %9.4f %7.2f %10.1f [%.1f]\n", s.label, rs, alone, w.total,
                        w.create, w.first,
                        w.moreAvg, w.moreMax, alone > 0 ? w.total / alone : 0.0, w.bytesPerCell, w.rssPerCell);
            if (w.rows != kRows || rows != kRows)
                std::printf("  rows: window %ld, fetch %ld (expected %d)\n", w.rows, rows, kRows);
        }
        st->CEX("drop table bench_grid");
        con->Disconnect();
    }
    FreeEnv();
    return 0;
}
