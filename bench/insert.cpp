// Insert benchmark: 100,000 rows of (CHAR(10), INTEGER, DOUBLE, DATE) into
// PostgreSQL and SQLite, every method committing once:
//   - the statement class's parameter arrays (MrPrep, MrBindParm, MrExecute)
//     in blocks of 250 and 1000 rows;
//   - a plain ODBC parameter-array loop over the same buffers (the class's
//     layout and C types, values written straight into the slots, no class),
//     the baseline of the class's blocks;
//   - the class row by row (Prep, BindV, Execute);
//   - the server's bulk path: psql \copy over the same TCP login as the
//     class; the sqlite3 shell's .import (one prepared insert in one
//     transaction).
// Each measurement runs in a fresh process; the methods alternate within a
// pass (the order turns each pass) and every figure is the median of the
// passes with its spread ((max - min) / median).
//
//   scripts/with-servers.sh build/bench/bench_insert [rows] [passes] [pg|lite] [method]
// (a data source and a method number 0-5 restrict the run, for a profiler).
#include <sql.h>
#include <sqlext.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "odbc/odbc_types.h"
#include "bench_odbc.h"
#include "bench_util.h"
#include "common/convert.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

using namespace vt;

namespace {

using bench::Env;
using bench::Quoted;

// The date is held twice, as the number the class binds and as the parts that the plain loop and
// the CSV print, so that no method converts between the two while it is timed.
struct Row {
    std::string c;
    int32_t n;
    double x;
    double d;  // OLE date
    int y, m, day;
};

std::vector<Row> MakeRows(int count) {
    std::vector<Row> rows(static_cast<size_t>(count));
    DateParts base;
    base.year = 2000, base.month = 1, base.day = 1;
    // Adding whole days to the OLE number walks the real calendar, leap days included: row 31 is
    // 2000-02-01, row 60 is 2000-03-01, and row 3650 starts again at 2000-01-01.
    double d0 = *OleDateFromParts(base);
    char buf[16];
    for (int i = 0; i < count; ++i) {
        Row& r = rows[static_cast<size_t>(i)];
        // One letter and nine digits fill CHAR(10) exactly, so the server has no padding to add.
        std::snprintf(buf, sizeof buf, "v%09d", i);
        r.c = buf;
        r.n = i;
        r.x = i * 0.25;
        r.d = d0 + i % 3650;
        DateParts p = *PartsFromOleDate(r.d);
        r.y = p.year, r.m = p.month, r.day = p.day;
    }
    return rows;
}

// One data source under test. The pg flag chooses the bulk tool, the command line filter name and
// which goals are printed.
struct Db {
    std::string name, dsn, uid, pwd;
    bool pg;
};

// The leading space is needed because this is appended directly to the table name.
const char* kColumns = " (c CHAR(10), n INTEGER, x DOUBLE PRECISION, d DATE)";

// ---- a plain ODBC connection (ODBC 2, as the class) -------------------------------------

using bench::Die;
using bench::Plain;

// The plain loop: one prepare, the markers described and laid out as the
// class lays them out (texts as text slots, long-described ones at the
// class's first slot; integers as long; numbers as double; dates as
// "yyyy-mm-dd" text), bound once, the values written straight into the
// slots, one SQLParamOptions and one SQLExecute per block.
bool PlainBlocks(Plain& c, const std::string& insert, const std::vector<Row>& rows, int per) {
    // Autocommit is off for the whole load, so all blocks share the single commit at the end.
    SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF);
    SQLHSTMT st = nullptr;
    SQLAllocStmt(c.dbc, &st);
    if (!SQL_SUCCEEDED(SQLPrepare(st, vt::SqlText(insert), SQL_NTS))) Die("prepare", SQL_HANDLE_STMT, st);
    enum Kind { kText, kLong, kDouble, kDate };
    Kind kind[5];
    // ODBC numbers parameters from 1, so these arrays have five elements and element 0 stays
    // unused.
    SQLSMALLINT ctype[5], sqltype[5], scale[5];
    SQLULEN prec[5];
    SQLLEN size[5];
    for (int p = 1; p <= 4; ++p) {
        SQLSMALLINT nullable = 0;
        // The values are cleared first, so that what the switch reads is defined even if the
        // driver fills in nothing.
        sqltype[p] = 0, scale[p] = 0, prec[p] = 0;
        SQLDescribeParam(st, p, &sqltype[p], &prec[p], &scale[p], &nullable);
        if (scale[p] < 0) scale[p] = 0;
        switch (sqltype[p]) {
        case SQL_INTEGER: case SQL_SMALLINT: kind[p] = kLong; ctype[p] = SQL_C_LONG; size[p] = 4; break;
        case SQL_DOUBLE: case SQL_FLOAT: case SQL_REAL: case SQL_NUMERIC: case SQL_DECIMAL:
            kind[p] = kDouble; ctype[p] = SQL_C_DOUBLE; size[p] = 8; break;
        // Ten characters of yyyy-mm-dd and the terminator make 11 bytes.
        case SQL_DATE: case SQL_TYPE_DATE: kind[p] = kDate; ctype[p] = SQL_C_CHAR; size[p] = 11; break;
        default:
            kind[p] = kText;
            ctype[p] = SQL_C_CHAR;
            // Four bytes a character and a terminator: a described length of 10 gives 41 bytes.
            // The cap keeps a column described as very long from multiplying into a huge buffer,
            // since each slot is repeated for every row of the block.
            size[p] = std::min<SQLLEN>(SQLLEN(prec[p]) * 4 + 1, 32001);
            if (sqltype[p] == SQL_LONGVARCHAR) size[p] = std::min<SQLLEN>(size[p], 256);
            break;
        }
    }
    // As the class does: psqlODBC batches the arrays only for a statement
    // it has not described at the server.
    if (!SQL_SUCCEEDED(SQLPrepare(st, vt::SqlText(insert), SQL_NTS))) Die("prepare", SQL_HANDLE_STMT, st);
    // The buffer is laid out by column: all slots of parameter 1, then all of parameter 2, and so
    // on. With sizes 41, 4, 8 and 11 and 250 rows the offsets are 0, 10250, 11250 and 13250, and
    // offset[5] = 16000 is the total, which is why the array has six elements.
    SQLLEN offset[6] = {0};
    for (int p = 1; p <= 4; ++p) offset[p + 1] = offset[p] + size[p] * per;
    std::unique_ptr<unsigned char[]> buf(new unsigned char[size_t(offset[5]) + 1]);
    // The indicators follow the same column order: those of parameter p start at (p - 1) * per.
    std::vector<SQLLEN> ind(size_t(4) * per, SQL_NULL_DATA);
    // The driver keeps these addresses and reads them at each SQLExecute, so buf and ind must
    // neither move nor be freed until the statement is dropped.
    for (int p = 1; p <= 4; ++p)
        if (!SQL_SUCCEEDED(SQLBindParameter(st, p, SQL_PARAM_INPUT_OUTPUT, ctype[p], sqltype[p], prec[p], scale[p],
                                            buf.get() + offset[p], size[p], ind.data() + size_t(p - 1) * per)))
            Die("bind", SQL_HANDLE_STMT, st);
    // SQLParamOptions is given this variable's address for the driver to report the row it has
    // reached, so it has to outlive the executions.
    SQLULEN irow = 0;
    const int total = static_cast<int>(rows.size());
    for (int first = 0; first < total; first += per) {
        const int n = std::min(per, total - first);
        for (int r = 0; r < n; ++r) {
            const Row& row = rows[size_t(first + r)];
            for (int p = 1; p <= 4; ++p) {
                // Slots of one column lie size[p] bytes apart, the stride the driver derives from
                // the buffer length given at binding.
                unsigned char* slot = buf.get() + offset[p] + size[p] * r;
                SQLLEN& len = ind[size_t(p - 1) * per + r];
                char* out = reinterpret_cast<char*>(slot);
                if (kind[p] == kLong) {
                    // The slots are packed without padding, so a number may start at an unaligned
                    // address; memcpy copes with that where a typed store would not.
                    std::memcpy(slot, &row.n, 4);
                    len = 4;
                } else if (kind[p] == kDouble) {
                    std::memcpy(slot, &row.x, 8);
                    len = 8;
                } else if (kind[p] == kDate || p == 4) {
                    // Parameter 4 takes this branch even when the driver describes it as text,
                    // which SQLite drivers may do for a date. The 11 includes the terminator,
                    // while the length handed to ODBC does not.
                    std::snprintf(out, 11, "%04d-%02d-%02d", row.y, row.m, row.day);
                    len = 10;
                } else if (p == 1) {
                    std::memcpy(slot, row.c.data(), row.c.size());
                    slot[row.c.size()] = 0;
                    len = SQLLEN(row.c.size());
                } else {
                    // A number for a text marker, as SQL reads it.
                    auto res = p == 2 ? std::to_chars(out, out + size[p] - 1, row.n)
                                      : std::to_chars(out, out + size[p] - 1, row.x);
                    *res.ptr = 0;
                    // to_chars writes no terminator, hence the byte held back in its end pointer
                    // and the zero stored by hand. The length is the characters written: 0.25
                    // gives 4.
                    len = res.ptr - out;
                }
            }
        }
        // The row count is set again for each block because the last one may be short: 1100 rows
        // in blocks of 250 end with n = 100.
        if (!SQL_SUCCEEDED(SQLParamOptions(st, SQLULEN(n), &irow))) Die("SQLParamOptions", SQL_HANDLE_STMT, st);
        // SQL_CLOSE ends any result of the previous execution but keeps the prepared insert and
        // its bindings, so the next block needs neither again.
        SQLFreeStmt(st, SQL_CLOSE);
        SQLRETURN rc = SQLExecute(st);
        if (!SQL_SUCCEEDED(rc)) Die("execute", SQL_HANDLE_STMT, st);
    }
    bool ok = SQL_SUCCEEDED(SQLTransact(c.env, c.dbc, SQL_COMMIT));
    // The statement is dropped before the function returns and releases the buffers bound to it.
    SQLFreeStmt(st, SQL_DROP);
    SQLSetConnectOption(c.dbc, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON);
    return ok;
}

// ---- the class ---------------------------------------------------------------------------

bool Fail(const char* what, const std::shared_ptr<odbcstmt>& st) {
    // The result is false in every case, so that a caller can report the error and give up in one
    // return statement.
    std::fprintf(stderr, "bench_insert: %s failed\n", what);
    st->Errd();
    return false;
}

bool ClassBlocks(const std::shared_ptr<odbccon>& con, const std::shared_ptr<odbcstmt>& st, const std::string& insert,
                 const std::vector<Row>& rows, int16_t per) {
    // As in the plain loop, the blocks share one transaction, ended by the Commit below;
    // autocommit comes back on after it.
    con->SetACOff();
    if (!st->MrPrep(insert, per)) return Fail("MrPrep", st);
    const int total = static_cast<int>(rows.size());
    for (int first = 0; first < total; first += per) {
        int n = std::min<int>(per, total - first);
        for (int r = 0; r < n; ++r) {
            const Row& row = rows[static_cast<size_t>(first + r)];
            // MrBindParm counts parameters from 1 and rows of the block from 0. The chain stops at
            // the first value that is refused.
            if (!st->MrBindParm(Variant(row.c), 1, r) || !st->MrBindParm(Variant(row.n), 2, r) ||
                !st->MrBindParm(Variant(row.x), 3, r) || !st->MrBindParm(Variant::Date(row.d), 4, r))
                return Fail("MrBindParm", st);
        }
        // Only the first n rows were filled in this round, so n rather than per is passed; after a
        // short last block the remaining slots still hold older values.
        if (!st->MrExecute(static_cast<int16_t>(n))) return Fail("MrExecute", st);
    }
    bool ok = con->Commit();
    st->Cancel();
    con->SetACOn();
    return ok;
}

bool ClassRowByRow(const std::shared_ptr<odbccon>& con, const std::shared_ptr<odbcstmt>& st,
                   const std::string& insert, const std::vector<Row>& rows) {
    con->SetACOff();
    if (!st->Prep(insert)) return Fail("Prep", st);
    // A single array with bounds 0 to 3 is refilled for each row. Its elements follow the order of
    // the markers, so At(0) goes to the first question mark.
    Variant v = Variant::Array(vVariant, 0, 3);
    for (const Row& row : rows) {
        v.At(0) = Variant(row.c);
        v.At(1) = Variant(row.n);
        v.At(2) = Variant(row.x);
        v.At(3) = Variant::Date(row.d);
        if (!st->BindV(v)) return Fail("BindV", st);
        if (!st->Execute()) return Fail("Execute", st);
    }
    bool ok = con->Commit();
    st->Cancel();
    con->SetACOn();
    return ok;
}

// The rows as CSV: the text, the integer, the double, the ISO date.
std::string WriteCsv(const std::vector<Row>& rows) {
    // mkstemp replaces the X characters in place, so the path must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/bench_insert_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    // fdopen takes over the descriptor, and fclose closes both.
    FILE* f = fdopen(fd, "w");
    // Seventeen significant digits are enough for a double to be read back unchanged, so the bulk
    // path loads the same values that the other methods bind.
    for (const Row& r : rows)
        std::fprintf(f, "%s,%d,%.17g,%04d-%02d-%02d\n", r.c.c_str(), r.n, r.x, r.y, r.m, r.day);
    std::fclose(f);
    // mkstemp creates the file for its owner alone; this lets other accounts read it.
    chmod(path, 0644);
    return path;
}

// ---- one measurement in a fresh process -----------------------------------------------------

enum Method { kBlocks250, kBlocks1000, kPlain250, kPlain1000, kRowByRow, kBulk, kMethods };
// The names are indexed by Method and must keep its order. The report also relies on each plain
// loop standing two places after the class method with the same block size.
const char* kMethodName[kMethods] = {"class, blocks of 250", "class, blocks of 1000", "plain loop, blocks of 250",
                                     "plain loop, blocks of 1000", "class, row by row", "bulk"};

// Built once in main; each child process sees it through fork, so no measurement spends time
// making rows.
struct Context {
    std::vector<Row> rows;
    std::string csv, table;
};

// Seconds of one method in a child process (the table made afresh first,
// its rows counted after); a negative value when it failed.
double Measure(const Db& db, Method m, const Context& ctx) {
    // The pipe carries one double from the child to the parent. A child that dies early sends
    // nothing, which the parent turns into the same negative value as a reported failure.
    int fd[2];
    if (pipe(fd) != 0) Die("pipe");
    // Text still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        close(fd[0]);
        double secs = -1;
        {
            // This connection creates, counts and drops the table, apart from the one being
            // measured. It lives in an inner block because _Exit runs no destructors, so it has to
            // be destroyed before that call.
            Plain setup(db);
            setup.Exec("DROP TABLE " + ctx.table, true);
            setup.Exec("CREATE TABLE " + ctx.table + kColumns);
            const std::string insert = "INSERT INTO " + ctx.table + " VALUES (?, ?, ?, ?)";
            bool ok = false;
            auto t0 = std::chrono::steady_clock::now();
            if (m == kPlain250 || m == kPlain1000) {
                Plain c(db);
                // The clock starts again once the connection is open, so the login is not counted.
                // The class branch does the same after Make, whereas the bulk tools start and log
                // in within their measured time.
                t0 = std::chrono::steady_clock::now();
                ok = PlainBlocks(c, insert, ctx.rows, m == kPlain250 ? 250 : 1000);
            } else if (m == kBulk) {
                std::string cmd;
                if (db.pg) {
                    // The class's own login, over TCP as the class connects.
                    setenv("PGPASSWORD", db.pwd.c_str(), 1);
                    cmd = "psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " + Env("VANTOREL_PG_PORT") + " -U " +
                          Quoted(db.uid) + " -d " + Quoted(Env("VANTOREL_PG_DB")) + " -c " +
                          Quoted("\\copy " + ctx.table + " FROM " + Quoted(ctx.csv) + " WITH (FORMAT csv)");
                } else {
                    // The shell must pass the dot command as one argument, so file and table are
                    // joined before quoting.
                    cmd = "sqlite3 -batch " + Quoted(Env("VANTOREL_LITE_DB")) + " " +
                          Quoted(".import --csv " + ctx.csv + " " + ctx.table);
                }
                t0 = std::chrono::steady_clock::now();
                ok = std::system(cmd.c_str()) == 0;
            } else {
                AllocEnv();
                auto con = std::make_shared<odbccon>();
                if (!con->Connect(db.dsn, db.uid, db.pwd)) Die("class cannot connect to " + db.dsn);
                auto st = std::make_shared<odbcstmt>();
                if (!st->Make(con)) Die("Make failed");
                t0 = std::chrono::steady_clock::now();
                ok = m == kRowByRow ? ClassRowByRow(con, st, insert, ctx.rows)
                                    : ClassBlocks(con, st, insert, ctx.rows, m == kBlocks250 ? 250 : 1000);
                // The disconnect falls inside the measured time, as does the destruction of c in
                // the plain branch.
                con->Disconnect();
            }
            double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            // Counting over the setup connection, after the time is taken, sees only rows that the
            // measured method has committed.
            long long n = setup.Count(ctx.table);
            // The time is reported only if the method succeeded and the full number of rows
            // arrived; otherwise secs keeps its -1.
            if (ok && n == static_cast<long long>(ctx.rows.size())) secs = t;
            else std::fprintf(stderr, "bench_insert: %s, %s: %lld rows arrived\n", db.name.c_str(), kMethodName[m], n);
            setup.Exec("DROP TABLE " + ctx.table, true);
        }
        if (write(fd[1], &secs, sizeof secs) != sizeof secs) std::_Exit(1);
        // _Exit skips the exit handlers and stream flushing that the child inherited from the
        // parent.
        std::_Exit(0);
    }
    // The parent must close its copy of the write end, or the read below would wait forever on a
    // child that ended without writing.
    close(fd[1]);
    double secs = -1;
    if (read(fd[0], &secs, sizeof secs) != sizeof secs) secs = -1;
    close(fd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that crashed or ended with an error voids even a value it managed to send.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) secs = -1;
    return secs;
}

struct Stat {
    double median = 0, spread = 0;
    bool ok = false;
};

Stat Summary(std::vector<double> v) {
    Stat s;
    // One failed pass fails the whole method. A method with no figures, such as one left out on
    // the command line, also comes back with ok false.
    if (v.empty() || *std::min_element(v.begin(), v.end()) < 0) return s;
    std::sort(v.begin(), v.end());
    const size_t k = v.size();
    // The list is a sorted copy. Passes of 1.0, 1.1, 1.3 and 1.4 s have the median (1.1 + 1.3) / 2
    // = 1.2 and the spread 0.4 / 1.2, printed as 33%.
    s.median = k % 2 ? v[k / 2] : (v[k / 2 - 1] + v[k / 2]) / 2;
    s.spread = (v.back() - v.front()) / s.median;
    s.ok = true;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string onlyDb = argc > 3 ? argv[3] : "";
    // The default of -1 matches no method number and means that all of them run.
    const int onlyMethod = argc > 4 ? std::atoi(argv[4]) : -1;
    if (rows < 1 || passes < 1) return 2;
    Context ctx;
    ctx.rows = MakeRows(rows);
    ctx.csv = WriteCsv(ctx.rows);
    ctx.table = "bench_insert_" + std::to_string(getpid());
    const Db dbs[] = {{"PostgreSQL", Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"), true},
                      {"SQLite", Env("VANTOREL_LITE_DSN"), "", "", false}};

    std::printf("bench_insert: %d rows of (CHAR(10), INTEGER, DOUBLE PRECISION, DATE), one commit a method;\n"
                "each method in a fresh process, alternating, %d passes: median seconds and spread\n"
                "((max - min) / median)\n",
                rows, passes);
    int status = 0;
    for (const Db& db : dbs) {
        if (!onlyDb.empty() && onlyDb != (db.pg ? "pg" : "lite")) continue;
        std::vector<double> secs[kMethods];
        for (int pass = 0; pass < passes; ++pass) {
            for (int i = 0; i < kMethods; ++i) {
                // Each pass starts one method later: pass 0 runs 0 to 5, pass 1 runs 1 to 5 and
                // then 0. Slow drift of the machine or server is thereby spread over the methods
                // instead of favouring one position.
                Method m = static_cast<Method>((i + pass) % kMethods);
                if (onlyMethod >= 0 && m != onlyMethod) continue;
                double s = Measure(db, m, ctx);
                // Failures are stored as well, since Summary recognises them by their negative
                // value.
                secs[m].push_back(s);
                // Progress goes to stderr, which keeps stdout to the report itself.
                std::fprintf(stderr, "%s, %s, pass %d: %.3f s\n", db.name.c_str(), kMethodName[m], pass + 1, s);
            }
        }
        Stat st[kMethods];
        for (int m = 0; m < kMethods; ++m) {
            st[m] = Summary(secs[m]);
            if (!st[m].ok) status = 1;
        }
        std::printf("\n%s\n  %-28s %9s %8s %11s %13s %14s\n", db.name.c_str(), "method", "seconds", "spread",
                    "rows/s", "x row by row", "plain / class");
        for (int m = 0; m < kMethods; ++m) {
            std::string name = kMethodName[m];
            if (m == kBulk) name = db.pg ? "bulk: psql \\copy (TCP)" : "bulk: sqlite3 .import";
            if (!st[m].ok) {
                std::printf("  %-28s %9s\n", name.c_str(), "FAILED");
                continue;
            }
            std::printf("  %-28s %9.3f %7.0f%% %11.0f", name.c_str(), st[m].median, st[m].spread * 100,
                        rows / st[m].median);
            // Above 1 means faster than row by row: 10 s there against 2.5 s here prints 4.00.
            if (st[kRowByRow].ok) std::printf(" %13.2f", st[kRowByRow].median / st[m].median);
            // Adding 2 leads from a class method to the plain loop of the same block size. The
            // quotient is plain time over class time, so below 1 the class is the slower.
            if ((m == kBlocks250 || m == kBlocks1000) && st[m + 2].ok)
                std::printf(" %14.2f", st[m + 2].median / st[m].median);
            std::printf("\n");
        }
        if (st[kBlocks1000].ok && st[kRowByRow].ok && st[kPlain1000].ok) {
            const double vsRow = st[kRowByRow].median / st[kBlocks1000].median;
            // This is class time over plain time, the reverse of the table's last column, so here
            // a smaller figure is better. The goals are printed for the reader and do not affect
            // the exit status.
            const double vsPlain = st[kBlocks1000].median / st[kPlain1000].median;
            if (db.pg)
                std::printf("  blocks of 1000 / row by row: %.2f (goal at least 5)\n", vsRow);
            else
                std::printf("  blocks of 1000 / row by row: %.2f (goal at least 1.0); class time / plain loop "
                            "time: %.2f (goal at most 1.2)\n",
                            vsRow, vsPlain);
        }
        // With stdout sent to a file, the flush makes this table readable before the next data
        // source starts its runs.
        std::fflush(stdout);
    }
    std::remove(ctx.csv.c_str());
    return status;
}
