// Fetch benchmark: 200,000 rows of five columns (integer, varchar, decimal,
// date, timestamp) read value by value through odbcstmt (Prep, Execute,
// ExtFetchNext or Fetch, Getc) and through a plain ODBC loop that binds the
// same buffers and reads the same values, on PostgreSQL (with and without
// cursor fetch) and SQLite, at row sets of 1, 100, 500 and 1000.
//
//   scripts/with-servers.sh build/bench/bench_fetch [rows]
//
// Each pass runs in a child process of its own, so that its peak memory
// (ru_maxrss of the child) is its own; the passes of the two paths alternate.
// The figures are the medians of five passes with their spread ((max - min)
// / median); the ratio is the class's median rows/s over the plain loop's,
// from this run.
#include <sql.h>
#include <sqlext.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "odbc/odbc_types.h"
#include "bench_odbc.h"
#include "bench_util.h"
#include "common/variant.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace {

using bench::Env;

// The first argument replaces this in main. It sizes both test tables and is the row count each
// path must reach for its values to pass as the same.
int gRows = 200000;
// Odd, so that Median picks a figure that was really measured instead of the mean of two.
const int kPasses = 5;
const char* kTable = "bench_fetch_rows";
// The column order matters: both passes take column 3 for the decimal when it arrives as text.
// There is no ORDER BY, so the checks are sums that hardly depend on the order of the rows.
const char* kQuery = "SELECT i, v, d, dt, ts FROM bench_fetch_rows";

// label is only printed; the other three are what Plain and the class connect with.
struct Source {
    std::string label, dsn, uid, pwd;
};

using bench::Die;

// The run's odbc.ini with one more data source: PostgreSQL without cursor
// fetch (the whole result read at execute). Set before any ODBC call.
void AddNoCursorSource() {
    // The whole file is copied and a section added at its end, so the data sources already
    // configured keep working under the new ODBCINI.
    std::string path = Env("ODBCINI");
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str(), section;
    std::istringstream lines(text);
    bool inPg = false;
    for (std::string line; std::getline(lines, line);) {
        // A header line switches the copying on or off, so only lines from the PostgreSQL source's
        // own section are gathered. Its UseDeclareFetch line is dropped because the new section
        // sets its own value.
        if (!line.empty() && line[0] == '[') inPg = line == "[" + Env("VANTOREL_PG_DSN") + "]";
        else if (inPg && line.rfind("UseDeclareFetch", 0) != 0) section += line + "\n";
    }
    std::string mine = std::string(P_tmpdir) + "/bench_fetch_odbc_" + std::to_string(getpid()) + ".ini";
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before ODBCINI names it.
    std::ofstream(mine) << text << "\n[pg_nocursor]\n" << section << "UseDeclareFetch=0\n";
    // Child processes inherit this setting. From here on Env("ODBCINI") names the temporary copy,
    // which is how main finds the file to remove.
    setenv("ODBCINI", mine.c_str(), 1);
}

// ---- a plain ODBC connection ----------------------------------------------------

using bench::Plain;

// Fills both databases from the same counter 1..n, so row 1 is 1, 'name 1', 0.01 in either. Each
// block closes its connection before the next begins, and no setup connection is open while a pass
// is measured.
void MakeTable(const Source& pg, const Source& lite) {
    std::string n = std::to_string(gRows);
    {
        Plain c(pg);
        // May fail, as the table is there only when an earlier run left it behind.
        c.Exec(std::string("DROP TABLE ") + kTable, true);
        c.Exec(std::string("CREATE TABLE ") + kTable +
               " (i INTEGER, v VARCHAR(30), d DECIMAL(12,2), dt DATE, ts TIMESTAMP)");
        c.Exec(std::string("INSERT INTO ") + kTable +
               " SELECT g, 'name ' || g, g * 0.01, DATE '2000-01-01' + g % 9000,"
               " TIMESTAMP '2000-01-01' + g * INTERVAL '1 second' FROM generate_series(1, " + n + ") g");
        // Gathers the planner's statistics for the new table before the first pass is timed.
        c.Exec(std::string("ANALYZE ") + kTable);
    }
    {
        Plain c(lite);
        c.Exec(std::string("DROP TABLE ") + kTable, true);
        c.Exec(std::string("CREATE TABLE ") + kTable +
               " (i INTEGER, v VARCHAR(30), d DECIMAL(12,2), dt DATE, ts TIMESTAMP)");
        // The recursive query counts from 1 and adds one while x is below n, so it ends at n as
        // generate_series does. The dates wrap in the same way: x = 9001 leaves 1, which gives
        // 2000-01-02 in both databases.
        c.Exec("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " + n + ") INSERT INTO " +
               kTable +
               " SELECT x, 'name ' || x, x * 0.01, date('2000-01-01', '+' || (x % 9000) || ' days'),"
               " datetime('2000-01-01', '+' || x || ' seconds') FROM c");
    }
}

void DropTable(const Source& pg, const Source& lite) {
    Plain(pg).Exec(std::string("DROP TABLE ") + kTable, true);
    Plain(lite).Exec(std::string("DROP TABLE ") + kTable, true);
}

// What a pass read: the checks both paths must agree on.
struct Sums {
    // Measure sends this struct through a pipe as raw bytes, so it must stay free of pointers and
    // of members such as strings.
    long long rows = 0, ints = 0, textBytes = 0, dates = 0;
    double dec = 0;
};

// ---- the plain loop: the class's buffers and C types, no class ----------------------

Sums PlainPass(Plain& c, int rs) {
    // Prepares, describes and binds the columns, then executes and fetches. Main times this
    // against ClassPass, so a change to the work done per value in one of them shifts the ratio.
    SQLHSTMT st;
    SQLAllocStmt(c.dbc, &st);
    SQLSetStmtOption(st, SQL_ROWSET_SIZE, rs);
    if (!SQL_SUCCEEDED(SQLPrepare(st, vt::SqlText(kQuery), SQL_NTS))) Die("prepare", SQL_HANDLE_STMT, st);
    SQLSMALLINT ncols = 0;
    SQLNumResultCols(st, &ncols);
    // The same map as the class: integers in 64 bits, text 4 bytes a character
    // plus the terminator, numbers as double, dates and timestamps as structures.
    std::vector<SQLSMALLINT> ctype(ncols + 1);
    std::vector<SQLLEN> size(ncols + 1), offset(ncols + 1);
    SQLLEN total = 0;
    for (int col = 1; col <= ncols; ++col) {
        SQLCHAR name[64];
        SQLSMALLINT nl, type, scale, nullable;
        SQLULEN prec;
        SQLDescribeCol(st, col, name, sizeof name, &nl, &type, &prec, &scale, &nullable);
        switch (type) {
        case SQL_INTEGER: case SQL_BIGINT: ctype[col] = SQL_C_SBIGINT; size[col] = 8; break;
        // For the VARCHAR(30) column, a reported length of 30 gives 30 * 4 + 1 = 121 bytes a row.
        case SQL_VARCHAR: case SQL_CHAR: ctype[col] = SQL_C_CHAR; size[col] = SQLLEN(prec) * 4 + 1; break;
        case SQL_NUMERIC: case SQL_DECIMAL: case SQL_DOUBLE: ctype[col] = SQL_C_DOUBLE; size[col] = 8; break;
        // DATE_STRUCT is three 16-bit fields; the timestamp below is six of them and a 32-bit
        // fraction, 16 bytes.
        case SQL_DATE: ctype[col] = SQL_C_DATE; size[col] = 6; break;
        case SQL_TIMESTAMP: ctype[col] = SQL_C_TIMESTAMP; size[col] = 16; break;
        default: Die("unexpected column type " + std::to_string(type));
        }
        // Each column's rs values lie together, one column after the other. With a row set of 100,
        // an 8-byte column 1 fills bytes 0 to 799 and column 2 starts at 800.
        offset[col] = total;
        total += size[col] * rs;
    }
    // The driver keeps the addresses bound below and writes to them at each fetch, so buf and ind
    // must not be resized while the statement lives.
    std::vector<unsigned char> buf(total);
    std::vector<SQLLEN> ind(size_t(ncols) * rs);
    std::vector<SQLUSMALLINT> status(rs);
    for (int col = 1; col <= ncols; ++col)
        SQLBindCol(st, col, ctype[col], buf.data() + offset[col], size[col], ind.data() + size_t(col - 1) * rs);
    if (!SQL_SUCCEEDED(SQLExecute(st))) Die("execute", SQL_HANDLE_STMT, st);

    Sums s;
    for (;;) {
        SQLULEN got = 0;
        // The last row set may be short: 250 rows at a row set of 100 come as 100, 100 and 50. The
        // loops below therefore run to got, not to rs.
        SQLRETURN r = rs > 1 ? SQLExtendedFetch(st, SQL_FETCH_NEXT, 1, &got, status.data()) : SQLFetch(st);
        if (r == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(r)) Die("fetch", SQL_HANDLE_STMT, st);
        // SQLFetch reports no row count; a success here means one row.
        if (rs == 1) got = 1;
        for (SQLULEN row = 0; row < got; ++row) {
            for (int col = 1; col <= ncols; ++col) {
                SQLLEN n = ind[size_t(col - 1) * rs + row];
                if (n == SQL_NULL_DATA) continue;
                // A column after the text may start at an odd address (8 + 121 = 129 at a row set
                // of 1), so the values are copied out with memcpy instead of read through a cast
                // pointer.
                const unsigned char* p = buf.data() + offset[col] + size[col] * row;
                switch (ctype[col]) {
                case SQL_C_SBIGINT: {
                    int64_t v;
                    std::memcpy(&v, p, 8);
                    s.ints += v;
                    break;
                }
                case SQL_C_CHAR: {
                    // The indicator holds the full length even when the driver cut the text to
                    // fit, so the length is limited to what the buffer holds without its
                    // terminator.
                    std::string v(reinterpret_cast<const char*>(p), size_t(std::min<SQLLEN>(n, size[col] - 1)));
                    s.textBytes += SQLLEN(v.size());
                    if (col == 3) s.dec += std::strtod(v.c_str(), nullptr);  // SQLite's DECIMAL is text
                    break;
                }
                case SQL_C_DOUBLE: {
                    double v;
                    std::memcpy(&v, p, 8);
                    s.dec += v;
                    break;
                }
                case SQL_C_DATE: {
                    DATE_STRUCT v;
                    std::memcpy(&v, p, sizeof v);
                    s.dates += v.year + v.month + v.day;
                    break;
                }
                case SQL_C_TIMESTAMP: {
                    TIMESTAMP_STRUCT v;
                    std::memcpy(&v, p, sizeof v);
                    s.dates += v.year + v.month + v.day + v.hour + v.minute + v.second;
                    break;
                }
                }
            }
            ++s.rows;
        }
    }
    // Dropping the statement also releases the bindings, before the vectors they point into are
    // destroyed.
    SQLFreeStmt(st, SQL_DROP);
    return s;
}

// ---- the class -------------------------------------------------------------------------

Sums ClassPass(const std::shared_ptr<vt::odbcstmt>& st, int rs) {
    // The class's counterpart of PlainPass: the same query and row set, with each value taken out
    // through Getc. The caller passes a statement already made on an open connection.
    if (!st->Prep(kQuery, vt::Variant(static_cast<int16_t>(rs)))) Die("Prep failed " + std::to_string(st->VBerr));
    // With a smaller row set the figures would be printed under a size that was not used, so the
    // run stops.
    if (st->RowSetSize() != rs) Die("row set cut to " + std::to_string(st->RowSetSize()));
    if (!st->Execute()) Die("Execute failed");
    const int ncols = st->NCols();
    Sums s;
    for (;;) {
        int32_t got = 0;
        if (rs > 1) {
            // A false return ends the loop whatever its cause. A pass that stopped early shows up
            // later, when main compares its rows with gRows.
            if (!st->ExtFetchNext(got)) break;
        } else {
            if (!st->Fetch()) break;
            got = 1;
        }
        for (int32_t row = 0; row < got; ++row) {
            vt::Variant r(row);
            for (int col = 1; col <= ncols; ++col) {
                vt::Variant v = st->Getc(col, r);
                switch (v.VarType()) {
                case vt::vLong: s.ints += v.IntValue(); break;
                case vt::vString:
                    s.textBytes += static_cast<long long>(v.Text().size());
                    if (col == 3) s.dec += std::strtod(v.Text().c_str(), nullptr);
                    break;
                case vt::vDouble: s.dec += v.DoubleValue(); break;
                // Adds one per value, while PlainPass adds up the date's fields. The two totals
                // are not comparable, and main leaves dates out of its check.
                case vt::vDate: s.dates += 1; break;
                default: break;
                }
            }
            ++s.rows;
        }
    }
    return s;
}

// ---- one measurement in a child ----------------------------------------------------------

struct Result {
    double rowsPerSec = 0;
    double cpuSecs = 1e30;  // user + system time of the measuring process
    long maxRssKb = 0;
    Sums sums;
    bool ok = false;
};

// Forks without exec, so the child starts with this process's gRows and environment. It sends back
// rows per second and then the sums; processor time and peak memory come from the kernel when the
// child is reaped.
Result Measure(const Source& src, int rs, bool useClass) {
    int fd[2];
    if (pipe(fd) != 0) Die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        double secs = 0;
        Sums sums;
        if (useClass) {
            vt::AllocEnv();
            auto con = std::make_shared<vt::odbccon>();
            if (!con->Connect(src.dsn, src.uid, src.pwd)) Die("class cannot connect to " + src.dsn);
            auto st = std::make_shared<vt::odbcstmt>();
            if (!st->Make(con)) Die("Make failed");
            // The clock covers prepare, execute and fetch on both paths. Connecting and
            // disconnecting stay outside it, but they do count in the child's processor time and
            // peak memory.
            auto t0 = std::chrono::steady_clock::now();
            sums = ClassPass(st, rs);
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            con->Disconnect();
            vt::FreeEnv();
        } else {
            Plain c(src);
            auto t0 = std::chrono::steady_clock::now();
            sums = PlainPass(c, rs);
            secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        double rps = double(sums.rows) / secs;
        // Both writes are far below the size up to which a pipe write is atomic, so the parent can
        // take each with a single read. The order must match the reads below.
        if (write(fd[1], &rps, sizeof rps) != sizeof rps || write(fd[1], &sums, sizeof sums) != sizeof sums)
            std::_Exit(1);
        // Leaves without flushing stdio, otherwise table text still buffered in the parent at the
        // fork could be printed a second time.
        std::_Exit(0);
    }
    // Must come before the reads: while the parent holds a write end, a child that died without
    // writing would leave read waiting for ever.
    close(fd[1]);
    Result res;
    bool got = read(fd[0], &res.rowsPerSec, sizeof res.rowsPerSec) == sizeof res.rowsPerSec &&
               read(fd[0], &res.sums, sizeof res.sums) == sizeof res.sums;
    close(fd[0]);
    int status = 0;
    struct rusage ru {};
    // Gives the usage of this one child, where getrusage with RUSAGE_CHILDREN would mix in the
    // earlier passes.
    wait4(pid, &status, 0, &ru);
    res.maxRssKb = ru.ru_maxrss;
    res.cpuSecs = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + 1e-6 * double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
    res.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return res;
}

// The median of v; *spread (when given) gets (max - min) / median.
double Median(std::vector<double> v, double* spread) {
    // Sorts its own copy, so the caller's pass order is kept. For 90, 95, 100, 105 and 110 the
    // median is 100 and the spread 20 / 100 = 0.2, printed as 20%. No figures give 0 for both.
    std::sort(v.begin(), v.end());
    const size_t k = v.size();
    const double m = k == 0 ? 0 : k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
    if (spread) *spread = m > 0 ? (v.back() - v.front()) / m : 0;
    return m;
}

}  // namespace

// One pass of one path in this process, for a profiler:
//   bench_fetch ROWS pg|pgall|lite ROWSET class|plain
int ProfileOne(const Source& src, int rs, bool useClass) {
    // Nothing is forked here, so a profiler attached to this process sees the pass itself.
    if (useClass) {
        vt::AllocEnv();
        auto con = std::make_shared<vt::odbccon>();
        if (!con->Connect(src.dsn, src.uid, src.pwd)) Die("class cannot connect to " + src.dsn);
        auto st = std::make_shared<vt::odbcstmt>();
        st->Make(con);
        Sums s = ClassPass(st, rs);
        std::printf("%lld rows\n", s.rows);
        con->Disconnect();
        vt::FreeEnv();
    } else {
        Plain c(src);
        std::printf("%lld rows\n", PlainPass(c, rs).rows);
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1) gRows = std::atoi(argv[1]);
    AddNoCursorSource();
    Source pg{"PostgreSQL, cursor fetch", Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD")};
    // The name must match the section that AddNoCursorSource wrote.
    Source pgAll{"PostgreSQL, no cursor", "pg_nocursor", pg.uid, pg.pwd};
    Source lite{"SQLite", Env("VANTOREL_LITE_DSN"), "", ""};

    MakeTable(pg, lite);
    // Profiling needs all four arguments; with fewer, the full benchmark runs and only the row
    // count is used.
    if (argc > 4) {
        std::string which = argv[2];
        // Any word other than pg and pgall selects SQLite.
        const Source& src = which == "pg" ? pg : which == "pgall" ? pgAll : lite;
        int rc = ProfileOne(src, std::atoi(argv[3]), std::string(argv[4]) == "class");
        DropTable(pg, lite);
        std::remove(Env("ODBCINI").c_str());
        return rc;
    }
    std::printf("bench_fetch: %d rows x 5 columns (integer, varchar(30), decimal(12,2), date, timestamp)\n", gRows);
    std::printf("rows/s: median of %d alternating passes, each in a fresh process, and its spread\n"
                "((max - min) / median); ratio: class median rows/s / plain median rows/s;\n"
                "cpu ratio: plain CPU time / class CPU time of the measuring processes (medians);\n"
                "peak: max RSS of a measuring process\n\n",
                kPasses);
    std::printf("%-26s %6s %12s %7s %12s %7s %7s %9s %10s %10s\n", "source", "rowset", "plain rows/s", "spread",
                "class rows/s", "spread", "ratio", "cpu ratio", "plain peak", "class peak");
    // Counts the table lines that failed or whose values differ; it decides the exit status.
    int bad = 0;
    double worst = 1e9;
    for (const Source* s : {&pg, &pgAll, &lite}) {
        for (int rs : {1, 100, 500, 1000}) {
            // Passes alternate between the two paths (the first path turns
            // each pass) so that a busy moment of the machine hits both alike.
            Result plain, cls;
            // Indexed by useClass: 0 is the plain loop, 1 the class.
            std::vector<double> rps[2], cpu[2];
            bool failed = false, differ = false;
            for (int pass = 0; pass < kPasses && !failed; ++pass) {
                for (bool second : {false, true}) {
                    // Pass 0 runs plain then class, pass 1 class then plain, and so on in turn.
                    const bool useClass = second != (pass % 2 == 1);
                    Result r = Measure(*s, rs, useClass);
                    Result& keep = useClass ? cls : plain;
                    failed = failed || !r.ok;
                    // The peak is the highest of the passes, not their median.
                    keep.maxRssKb = std::max(keep.maxRssKb, r.maxRssKb);
                    rps[useClass].push_back(r.rowsPerSec);
                    cpu[useClass].push_back(r.cpuSecs);
                    // Compares with the same path's previous pass; pass 0 has none, and keep.sums
                    // is still zero then.
                    if (pass > 0 && (r.sums.rows != keep.sums.rows || r.sums.ints != keep.sums.ints)) differ = true;
                    keep.sums = r.sums;
                }
            }
            double spread[2] = {0, 0};
            if (!failed) {
                plain.rowsPerSec = Median(rps[0], &spread[0]);
                cls.rowsPerSec = Median(rps[1], &spread[1]);
                plain.cpuSecs = Median(cpu[0], nullptr);
                cls.cpuSecs = Median(cpu[1], nullptr);
            }
            plain.ok = cls.ok = !failed;
            if (!plain.ok || !cls.ok) {
                std::printf("%-26s %6d  failed\n", s->label.c_str(), rs);
                ++bad;
                continue;
            }
            const Sums &a = plain.sums, &b = cls.sums;
            // Rows, integers and text bytes must match exactly. The decimals are sums of doubles,
            // so they get a relative margin: for 200,000 rows the sum is about 200,001,000 and the
            // margin about 200.
            bool same = !differ && a.rows == gRows && b.rows == gRows && a.ints == b.ints && a.textBytes == b.textBytes &&
                        std::fabs(a.dec - b.dec) < 1e-6 * std::fabs(a.dec);
            double ratio = cls.rowsPerSec / plain.rowsPerSec;
            worst = std::min(worst, ratio);
            // The processor time ratio is plain over class, the reverse of the rows/s ratio, so in
            // both columns a figure above 1 favours the class.
            std::printf("%-26s %6d %12.0f %6.0f%% %12.0f %6.0f%% %7.2f %9.2f %7.1f MB %7.1f MB%s\n", s->label.c_str(),
                        rs, plain.rowsPerSec, spread[0] * 100, cls.rowsPerSec, spread[1] * 100, ratio,
                        plain.cpuSecs / cls.cpuSecs, plain.maxRssKb / 1024.0, cls.maxRssKb / 1024.0,
                        same ? "" : "  VALUES DIFFER");
            if (!same) ++bad;
            // Shows each line as soon as it is measured, also when the output goes to a file or a
            // pipe.
            std::fflush(stdout);
        }
    }
    DropTable(pg, lite);
    std::remove(Env("ODBCINI").c_str());
    std::printf("\nlowest ratio (class / plain): %.2f (goal 0.95)\n", worst);
    // Only failed or differing lines make the status 1; a ratio below the goal does not.
    return bad ? 1 : 0;
}
