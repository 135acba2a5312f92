// Import benchmark: 100,000 CSV records of (CHAR(10), INTEGER, DOUBLE, DATE)
// read through the desktop engine's text backend and copied into PostgreSQL
// by the import wizard's copy engine, in blocks of 1000 and record by
// record, against the same values bound straight into parameter arrays of
// 1000 rows (what the insert benchmark measures) and against psql's \copy of
// the same file. One run; records per second and the ratios.
//
// Run against the test servers:
//   scripts/with-servers.sh build/bench/bench_import [records]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "bench_util.h"
#include "common/convert.h"
#include "deskdb/deskdb.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"
#include "session/globals.h"
#include "transfer/import_engine.h"

using namespace vt;

namespace {

using bench::Env;
using bench::Quoted;

// The verdict of work comes back through ok and its elapsed time as the result. One ok variable in
// main serves all the measurements, so each caller copies it into its Line before the next call
// overwrites it.
double Seconds(const std::function<bool()>& work, bool& ok) {
    auto t0 = std::chrono::steady_clock::now();
    ok = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (!AllocEnv().BoolValue()) return 1;
    auto con = gCon();
    if (!con->Connect(Env("VANTOREL_PG_DSN"), Env("VANTOREL_PG_UID"), Env("VANTOREL_PG_PWD"))) {
        std::fprintf(stderr, "cannot connect\n");
        return 1;
    }
    gQualSep = Variant(".");
    gUniversal = 1;
    auto st = std::make_shared<odbcstmt>();
    st->Make(con);
    // The process id in the table and folder names keeps two runs on one machine from working on
    // the same table or files.
    const std::string table = "bench_import_" + std::to_string(::getpid());

    // The source file: a header and the records, as a user's export would be.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vt-bench-import-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = "records.csv";
    {
        // Binary mode writes the \r\n line ends exactly as given on any platform.
        std::ofstream out(folder / file, std::ios::binary);
        out << "c,n,x,d\r\n";
        char buf[96];
        for (int i = 0; i < records; ++i) {
            // The date is built so that it is valid without a calendar: the month stays within 1
            // to 12 and the day within 1 to 28. For i = 400 the year is 2000 + 400 / 365 = 2001,
            // the month 35 / 31 + 1 = 2 and the day 400 % 28 + 1 = 9, giving 2001-02-09. The
            // arrays loop below repeats this formula and must change with it.
            int day = i % 3650;
            std::snprintf(buf, sizeof buf, "v%09d,%d,%.2f,%04d-%02d-%02d\r\n", i, i, i * 0.25, 2000 + day / 365,
                          day % 365 / 31 + 1, day % 28 + 1);
            out << buf;
        }
    }
    std::filesystem::path csvNoHeader = folder / "copy.csv";
    {
        std::ifstream in(folder / file, std::ios::binary);
        std::ofstream out(csvNoHeader, std::ios::binary);
        std::string line;
        // Reading one line moves the stream past the header, and rdbuf then copies the rest
        // unchanged. The \copy command below names no header option, so a header left in would be
        // read as a record.
        std::getline(in, line);
        out << in.rdbuf();
    }
    auto recreate = [&] {
        // With autocommit on, the DROP may fail on a table that does not exist yet without
        // spoiling the CREATE; inside one PostgreSQL transaction a failed statement makes the
        // following ones fail too. That is why the result of the DROP is ignored.
        con->SetACOn();
        st->CEX("DROP TABLE " + table);
        if (!st->CEX("CREATE TABLE " + table + " (c CHAR(10), n INTEGER, x DOUBLE PRECISION, d DATE)")) {
            st->Errd();
            std::exit(1);
        }
    };
    auto count = [&] {
        // A statement of its own leaves st and the insert prepared on it untouched.
        auto q = std::make_shared<odbcstmt>();
        q->Make(con);
        q->Prep("SELECT COUNT(*) FROM " + table);
        q->Execute();
        q->Fetch();
        long n = static_cast<long>(CDbl(q->Getc(1)));
        q->Kill();
        return n;
    };
    auto source = [&] {
        // The folder is opened as the database and the CSV file as a table in it. Each call opens
        // a new recordset, and the database object is handed back beside the source so that the
        // caller holds it while reading.
        auto db = deskdb::DBEngine::Get()->OpenDatabase(folder.string(), Variant(true), true, "Text;");
        ImportSource src;
        src.rs = db->OpenRecordset(file);
        src.columns = {"c", "n", "x", "d"};
        return std::make_pair(db, src);
    };
    const std::string insert = "insert into " + table + " values (?,?,?,?)";

    struct Line {
        const char* what;
        double s;
        bool ok;
    };
    std::vector<Line> lines;
    // The block size also selects the path: above 1 the insert is prepared with MrPrep and copied
    // by ImportCopyBlocks, while 1 takes Prep and ImportCopyRecords. The preparation and the copy
    // must be of the same kind. Recreating the table, opening the source and the final count all
    // fall inside the measured time.
    auto engine = [&](int16_t nrb) {
        recreate();
        auto [db, src] = source();
        bool ok = nrb > 1 ? st->MrPrep(insert, nrb) : st->Prep(insert);
        if (!ok) {
            st->Errd();
            return false;
        }
        ImportRun run;
        if (nrb > 1) ImportCopyBlocks(st, src, nrb, nullptr, run);
        else ImportCopyRecords(st, src, nullptr, false, run);
        // The run's own tally and the number of rows in the table must both match, so a record
        // reported as written but absent from the table fails the measurement.
        return run.written == records && count() == records;
    };
    bool ok = false;
    // The source alone: every record read and every value converted as the
    // copy does, nothing sent.
    double reading = Seconds(
        [&] {
            auto [db, src] = source();
            const int16_t types[] = {1, 4, 8, 9};  // CHAR, INTEGER, DOUBLE, DATE
            long n = 0;
            // One refused value ends the measurement as failed, and so does a record count that
            // differs from what was written to the file.
            for (src.rs->MoveFirst(); !src.rs->Eof(); src.rs->MoveNext(), ++n)
                for (int i = 0; i < 4; ++i) {
                    bool refused = false;
                    Variant v = ImportConvertValue(src.rs->Fields(i).Value, types[i], refused);
                    if (refused) return false;
                }
            return n == records;
        },
        ok);
    lines.push_back({"reading and converting alone", reading, ok});
    double blocks = Seconds([&] { return engine(1000); }, ok);
    lines.push_back({"copy engine, blocks of 1000", blocks, ok});
    double single = Seconds([&] { return engine(1); }, ok);
    lines.push_back({"copy engine, record by record", single, ok});

    // The same values bound straight into parameter arrays of 1000 rows.
    recreate();
    // The texts are formatted ahead of the timed part, so that it covers binding and sending
    // rather than building strings.
    std::vector<std::string> c(static_cast<size_t>(records));
    for (int i = 0; i < records; ++i) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "v%09d", i);
        c[static_cast<size_t>(i)] = buf;
    }
    double arrays = Seconds(
        [&] {
            con->SetACOff();
            if (!st->MrPrep(insert, 1000)) return false;
            for (int first = 0; first < records; first += 1000) {
                // The last block may be short: 2500 records give blocks of 1000, 1000 and 500.
                // Passing n to MrExecute matters there, because the slots above n still hold rows
                // of the block before.
                int n = std::min(1000, records - first);
                for (int r = 0; r < n; ++r) {
                    int i = first + r, day = i % 3650;
                    DateParts p;
                    p.year = 2000 + day / 365, p.month = day % 365 / 31 + 1, p.day = day % 28 + 1;
                    // Parameters are numbered from 1 but rows within the block from 0.
                    st->MrBindParm(Variant(c[static_cast<size_t>(i)]), 1, r);
                    st->MrBindParm(Variant(int32_t{i}), 2, r);
                    st->MrBindParm(Variant(i * 0.25), 3, r);
                    // The result is dereferenced unchecked, which relies on the formula above
                    // yielding existing dates.
                    st->MrBindParm(Variant::Date(*OleDateFromParts(p)), 4, r);
                }
                if (!st->MrExecute(static_cast<int16_t>(n))) return false;
            }
            con->Commit();
            con->SetACOn();
            return count() == records;
        },
        ok);
    lines.push_back({"parameter arrays of 1000 (no reading)", arrays, ok});

    recreate();
    const std::string psql = "psql -X -q -v ON_ERROR_STOP=1 -h " + Quoted(Env("VANTOREL_PG_SOCKET_DIR")) + " -p " +
                             Env("VANTOREL_PG_PORT") + " -U postgres -d " + Quoted(Env("VANTOREL_PG_DB"));
    // Quoted is applied twice: first to the path inside the \copy command, then to the whole
    // command as one shell argument.
    std::string cmd = psql + " -c " + Quoted("\\copy " + table + " FROM " + Quoted(csvNoHeader.string()) + " WITH (FORMAT csv)");
    // The time includes starting psql and its login. The count is skipped when the command reports
    // failure.
    double copy = Seconds([&] { return std::system(cmd.c_str()) == 0 && count() == records; }, ok);
    lines.push_back({"bulk: psql \\copy", copy, ok});

    std::printf("%d records of (CHAR(10), INTEGER, DOUBLE, DATE) from a CSV file into PostgreSQL\n", records);
    for (const auto& l : lines)
        std::printf("  %-40s %8.3f s  %10.0f records/s%s\n", l.what, l.s, records / l.s, l.ok ? "" : "  FAILED");
    std::printf("ratios:\n");
    // The first ratio divides by the block time, so above 1 means blocks are faster; the other two
    // have it on top, so above 1 means blocks are slower. With 20 s record by record, 2 s in
    // blocks and 1.6 s for the arrays, they print 10.0 and 1.25.
    std::printf("  blocks of 1000 vs record by record:      %6.1f x faster\n", single / blocks);
    std::printf("  blocks of 1000 vs parameter arrays 1000: %6.2f x the time\n", blocks / arrays);
    std::printf("  blocks of 1000 vs \\copy:                 %6.1f x the time\n", blocks / copy);
    std::remove(kImportErrorFile);
    // The table has to go while the connection is still open, and the environment is freed last,
    // after the disconnect.
    st->CEX("DROP TABLE " + table);
    std::filesystem::remove_all(folder);
    con->Disconnect();
    FreeEnv();
    return 0;
}
