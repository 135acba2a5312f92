// Insert benchmark: 100,000 rows of (CHAR(10), INTEGER, DOUBLE, DATE) into
// PostgreSQL and SQLite through the statement class (parameter arrays of 250
// and 1000 rows, and row by row with BindV) and through each server's bulk
// path (psql \copy from a CSV file; the sqlite3 shell's .import, which runs
// one prepared insert in one transaction). Every method commits once.
//
// Run against the test servers:
//   scripts/with-servers.sh build/bench/bench_insert [rows]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/convert.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

using namespace vt;

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) {
        std::fprintf(stderr, "bench_insert: %s is not set; run it through scripts/with-servers.sh\n", name);
        std::exit(2);
    }
    return v;
}

// Single quotes for a shell word.
std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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
    double d0 = *OleDateFromParts(base);
    char buf[16];
    for (int i = 0; i < count; ++i) {
        Row& r = rows[static_cast<size_t>(i)];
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

double Seconds(const std::function<bool()>& work, bool& ok) {
    auto t0 = std::chrono::steady_clock::now();
    ok = work();
    auto t1 = std::chrono::steady_clock::now();
    return std::chrono::duration<double>(t1 - t0).count();
}

struct Result {
    std::string method;
    double seconds = 0;
    bool ok = false;
};

class Target {
public:
    Target(std::string name, std::shared_ptr<odbccon> con, std::string table)
        : name_(std::move(name)), con_(std::move(con)), table_(std::move(table)) {
        st_ = std::make_shared<odbcstmt>();
        if (!st_->Make(con_)) {
            std::fprintf(stderr, "%s: cannot make a statement\n", name_.c_str());
            std::exit(1);
        }
    }

    const std::string& name() const { return name_; }
    const std::string& table() const { return table_; }

    void Recreate() {
        con_->SetACOn();
        st_->CEX("DROP TABLE " + table_);
        if (!st_->CEX("CREATE TABLE " + table_ + " (c CHAR(10), n INTEGER, x DOUBLE PRECISION, d DATE)")) {
            st_->Errd();
            std::exit(1);
        }
        st_->Cancel();
    }

    bool Blocks(const std::vector<Row>& rows, int16_t per) {
        con_->SetACOff();
        if (!st_->MrPrep(Insert(), per)) return Fail("MrPrep");
        const int total = static_cast<int>(rows.size());
        for (int first = 0; first < total; first += per) {
            int n = std::min<int>(per, total - first);
            for (int r = 0; r < n; ++r) {
                const Row& row = rows[static_cast<size_t>(first + r)];
                if (!st_->MrBindParm(Variant(row.c), 1, r) || !st_->MrBindParm(Variant(row.n), 2, r) ||
                    !st_->MrBindParm(Variant(row.x), 3, r) || !st_->MrBindParm(Variant::Date(row.d), 4, r))
                    return Fail("MrBindParm");
            }
            if (!st_->MrExecute(static_cast<int16_t>(n))) return Fail("MrExecute");
        }
        return Commit();
    }

    bool RowByRow(const std::vector<Row>& rows) {
        con_->SetACOff();
        if (!st_->Prep(Insert())) return Fail("Prep");
        Variant v = Variant::Array(vVariant, 0, 3);
        for (const Row& row : rows) {
            v.At(0) = Variant(row.c);
            v.At(1) = Variant(row.n);
            v.At(2) = Variant(row.x);
            v.At(3) = Variant::Date(row.d);
            if (!st_->BindV(v)) return Fail("BindV");
            if (!st_->Execute()) return Fail("Execute");
        }
        return Commit();
    }

    int64_t Count() {
        con_->SetACOn();
        if (!st_->Prep("SELECT COUNT(*) FROM " + table_) || !st_->Execute() || !st_->Fetch()) return -1;
        int64_t n = CLng(st_->Getc(1));
        st_->Cancel();
        return n;
    }

    void Drop() {
        con_->SetACOn();
        st_->CEX("DROP TABLE " + table_);
        st_->Cancel();
    }

private:
    std::string Insert() const { return "INSERT INTO " + table_ + " VALUES (?, ?, ?, ?)"; }
    bool Commit() {
        bool ok = con_->Commit();
        st_->Cancel();
        con_->SetACOn();
        return ok;
    }
    bool Fail(const char* what) {
        std::fprintf(stderr, "%s: %s failed\n", name_.c_str(), what);
        st_->Errd();
        con_->Rollback();
        st_->Cancel();
        con_->SetACOn();
        return false;
    }

    std::string name_;
    std::shared_ptr<odbccon> con_;
    std::shared_ptr<odbcstmt> st_;
    std::string table_;
};

// The rows as CSV: the text, the integer, the double, the ISO date.
std::string WriteCsv(const std::vector<Row>& rows) {
    char path[] = "/tmp/bench_insert_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        std::perror("mkstemp");
        std::exit(1);
    }
    FILE* f = fdopen(fd, "w");
    for (const Row& r : rows)
        std::fprintf(f, "%s,%d,%.17g,%04d-%02d-%02d\n", r.c.c_str(), r.n, r.x, r.y, r.m, r.day);
    std::fclose(f);
    chmod(path, 0644);
    return path;
}

void Report(const std::string& db, const std::vector<Result>& results, int rows) {
    const Result* byRow = nullptr;
    const Result* bulk = nullptr;
    for (const auto& r : results) {
        if (r.method == "row by row") byRow = &r;
        if (r.method.rfind("bulk", 0) == 0) bulk = &r;
    }
    std::printf("\n%s, %d rows, one commit each\n", db.c_str(), rows);
    std::printf("  %-26s %9s %12s %14s %10s\n", "method", "seconds", "rows/s", "x row by row", "bulk / x");
    for (const auto& r : results) {
        if (!r.ok) {
            std::printf("  %-26s %9s\n", r.method.c_str(), "FAILED");
            continue;
        }
        double rps = rows / r.seconds;
        std::printf("  %-26s %9.3f %12.0f", r.method.c_str(), r.seconds, rps);
        if (byRow && byRow->ok) std::printf(" %14.2f", byRow->seconds / r.seconds);
        else std::printf(" %14s", "-");
        if (bulk && bulk->ok) std::printf(" %10.2f", r.seconds / bulk->seconds);
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (rows < 1) return 2;
    if (!AllocEnv().BoolValue()) {
        std::fprintf(stderr, "bench_insert: no ODBC environment\n");
        return 1;
    }
    const std::vector<Row> data = MakeRows(rows);
    const std::string csv = WriteCsv(data);
    const std::string table = "bench_insert_" + std::to_string(getpid());

    auto pgCon = std::make_shared<odbccon>();
    if (!pgCon->Connect(Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"))) {
        std::fprintf(stderr, "bench_insert: cannot connect to PostgreSQL\n");
        return 1;
    }
    auto liteCon = std::make_shared<odbccon>();
    if (!liteCon->Connect(Env("VANTOREL_LITE_DSN"), "", "")) {
        std::fprintf(stderr, "bench_insert: cannot connect to SQLite\n");
        return 1;
    }
    const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -h " + Quoted(Env("VANTOREL_PG_SOCKET_DIR")) + " -p " +
                             Env("VANTOREL_PG_PORT") + " -U postgres -d " + Quoted(Env("VANTOREL_PG_DB"));
    const std::string liteDb = Env("VANTOREL_LITE_DB");

    int status = 0;
    for (int which = 0; which < 2; ++which) {
        Target t(which == 0 ? "PostgreSQL" : "SQLite", which == 0 ? pgCon : liteCon, table);
        std::vector<Result> results;
        auto run = [&](const std::string& method, const std::function<bool()>& work) {
            t.Recreate();
            Result r;
            r.method = method;
            r.seconds = Seconds(work, r.ok);
            int64_t n = t.Count();
            if (r.ok && n != rows) {
                std::fprintf(stderr, "%s, %s: %lld rows arrived\n", t.name().c_str(), method.c_str(),
                             static_cast<long long>(n));
                r.ok = false;
            }
            if (!r.ok) status = 1;
            results.push_back(r);
            std::fprintf(stderr, "%s, %s: %.3f s\n", t.name().c_str(), method.c_str(), r.seconds);
        };
        run("MrExecute, blocks of 250", [&] { return t.Blocks(data, 250); });
        run("MrExecute, blocks of 1000", [&] { return t.Blocks(data, 1000); });
        run("row by row", [&] { return t.RowByRow(data); });
        if (which == 0) {
            std::string cmd = psql + " -c " + Quoted("\\copy " + table + " FROM " + Quoted(csv) + " WITH (FORMAT csv)");
            run("bulk: psql \\copy", [&] { return std::system(cmd.c_str()) == 0; });
        } else {
            std::string cmd = "sqlite3 -batch " + Quoted(liteDb) + " " + Quoted(".import --csv " + csv + " " + table);
            run("bulk: sqlite3 .import", [&] { return std::system(cmd.c_str()) == 0; });
        }
        t.Drop();
        Report(t.name(), results, rows);
    }
    std::remove(csv.c_str());
    pgCon->Disconnect();
    liteCon->Disconnect();
    return status;
}
