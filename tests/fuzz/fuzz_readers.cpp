// libFuzzer target for the desktop-file readers: the input becomes a file of
// one kind, which is opened read-only and read to its end. Engine errors are
// expected; crashes, hangs and sanitizer reports are faults.
//
// Not part of the default build or of ctest. tests/fuzz/run.sh builds it with
// clang (AddressSanitizer, UndefinedBehaviorSanitizer) and runs every reader
// in turn over its seed corpus in tests/fuzz/corpus/<reader>/, printing the
// executions and the result per reader; the reader is then chosen at run
// time by the environment variable FUZZ_READER: text, dbase, paradox, xls,
// xlsx, lotus, html or access. tests/fuzz/CMakeLists.txt (-DVANTOREL_FUZZ=ON)
// builds one target per kind instead, fixed by FUZZ_KIND and FUZZ_FILE.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "deskdb/deskdb.h"

namespace {

struct Reader {
    const char* name;
    const char* connect;
    const char* file;
    bool fileKind;  // the database is the file itself, not its folder
};

const Reader kReaders[] = {
    {"text", "Text;", "t.csv", false},        {"dbase", "dBASE IV;", "t.dbf", false},
    {"paradox", "Paradox 4.x;", "t.db", false}, {"xls", "Excel 8.0;", "t.xls", true},
    {"xlsx", "Excel 8.0;", "t.xlsx", true},   {"lotus", "Lotus WK1;", "t.wk1", true},
    {"html", "HTML Import;", "t.html", true}, {"access", "Access;", "t.mdb", true},
};

const Reader& Chosen() {
#ifdef FUZZ_KIND
    static const Reader fixed{"", FUZZ_KIND ";", FUZZ_FILE,
                              std::strncmp(FUZZ_KIND, "Excel", 5) == 0 || std::strncmp(FUZZ_KIND, "Lotus", 5) == 0 ||
                                  std::strncmp(FUZZ_KIND, "HTML", 4) == 0 || std::strncmp(FUZZ_KIND, "Access", 6) == 0};
    return fixed;
#endif
    static const Reader* r = [] {
        const char* want = std::getenv("FUZZ_READER");
        for (const Reader& k : kReaders)
            if (want && std::strcmp(want, k.name) == 0) return &k;
        std::fprintf(stderr, "FUZZ_READER must name a reader: text dbase paradox xls xlsx lotus html access\n");
        std::exit(2);
    }();
    return *r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Reader& k = Chosen();
    // A folder of its own for each input, removed with whatever the reader
    // left in it, so that no run leaves folders behind.
    char tmpl[] = "/tmp/vtfuzzXXXXXX";
    if (!mkdtemp(tmpl)) return 0;
    const std::string dir = tmpl;
    const std::string path = dir + "/" + k.file;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        try {
            auto db =
                vt::deskdb::DBEngine::Get()->OpenDatabase(k.fileKind ? path : dir, vt::Variant(false), true, k.connect);
            for (int32_t t = 0; t < db->TableDefs().Count() && t < 8; ++t) {
                auto rs = db->OpenRecordset(db->TableDefs()(t).Name);
                long n = 0;
                for (rs->MoveFirst(); !rs->Eof() && n < 100000; rs->MoveNext(), ++n)
                    for (int32_t i = 0; i < rs->Fields().Count(); ++i) (void)rs->Fields(i).Value;
            }
        } catch (const vt::ProgramError&) {
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
