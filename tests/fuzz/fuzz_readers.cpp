// libFuzzer target for the desktop-file readers: the input becomes a file of
// one kind, which is opened read-only and read to its end. Engine errors are
// expected; crashes, hangs and sanitizer reports are faults.
//
// Not part of the default build or of ctest: tests/fuzz/CMakeLists.txt builds one
// target per kind with -DVANTOREL_FUZZ=ON. By hand, with
// clang from the repository root, for example:
//   KIND='dBASE IV;' FILE=t.dbf; clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined \
//     -DFUZZ_KIND="\"$KIND\"" -DFUZZ_FILE="\"$FILE\"" -Isrc $(pkg-config --cflags libmdb minizip) \
//     tests/fuzz/fuzz_readers.cpp src/deskdb/*.cpp src/odbc/*.cpp src/common/*.cpp -o fuzz_dbf \
//     $(pkg-config --libs shapelib pxlib freexl xlsxwriter libmdb minizip expat odbc)
//   ./fuzz_dbf -max_total_time=60 -rss_limit_mb=1024
// Kinds and files: "Text;" t.csv, "dBASE IV;" t.dbf, "Paradox 4.x;" t.db, "Excel 8.0;" t.xls,
// "Lotus WK1;" t.wk1, "HTML Export;" t.html, "Access;" t.mdb. Seed corpora: files the
// tests write (run tests_deskdb with a breakpoint, or copy from a TempDir).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "deskdb/deskdb.h"

#ifndef FUZZ_KIND
#define FUZZ_KIND "dBASE IV;"
#define FUZZ_FILE "t.dbf"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir = [] {
        char tmpl[] = "/tmp/vtfuzzXXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    std::string path = dir + "/" FUZZ_FILE;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string kind = FUZZ_KIND;
    bool fileKind = kind.rfind("Excel", 0) == 0 || kind.rfind("Lotus", 0) == 0 || kind.rfind("HTML", 0) == 0 ||
                    kind.rfind("Access", 0) == 0;
    try {
        auto db = vt::deskdb::DBEngine::Get()->OpenDatabase(fileKind ? path : dir, vt::Variant(false), true, kind);
        for (int32_t t = 0; t < db->TableDefs().Count() && t < 8; ++t) {
            auto rs = db->OpenRecordset(db->TableDefs()(t).Name);
            long n = 0;
            for (rs->MoveFirst(); !rs->Eof() && n < 100000; rs->MoveNext(), ++n)
                for (int32_t i = 0; i < rs->Fields().Count(); ++i) (void)rs->Fields(i).Value;
        }
    } catch (const vt::ProgramError&) {
    }
    std::remove(path.c_str());
    return 0;
}
