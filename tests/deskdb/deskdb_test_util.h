// Shared pieces of the engine tests: a private folder, a table of every
// field type, and reading a table back.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deskdb/deskdb.h"
#include "deskdb/util.h"
#include "support/variant_print.h"

namespace dbt {

using namespace vt;
using namespace vt::deskdb;

// A folder that lives as long as the object and is deleted with everything in it. Declare it
// before the databases opened inside it: locals are destroyed in reverse order, so the folder goes
// last.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the six X's in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "deskdbXXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The temporary stream is closed at the end of the statement, so the bytes can be read back once
// this returns. Earlier content is replaced.
inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, so check the size before indexing.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Col {
    const char* name;
    int type;
    int size;
};

// The columns of the table every writable kind is tried with.
inline const std::vector<Col>& AllTypes() {
    // The order must match the values in AllTypesRows, because WriteTable assigns them by
    // position.
    static const std::vector<Col> cols = {
        {"flag", dbBoolean, 1}, {"tiny", dbByte, 1},      {"small", dbInteger, 2}, {"big", dbLong, 4},
        {"money", dbCurrency, 8}, {"single", dbSingle, 4}, {"dbl", dbDouble, 8},  {"day", dbDate, 8},
        {"name", dbText, 20},   {"notes", dbMemo, 0},
    };
    return cols;
}

// Rows of AllTypes: ordinary values, all Null, and edge values.
inline std::vector<std::vector<Variant>> AllTypesRows() {
    // Currency 1234567 stands for 123.4567. The text literal is split before "e" because a hex
    // escape would otherwise take that letter as another digit.
    return {
        {Variant(true), Variant(uint8_t{200}), Variant(int16_t{-32767}), Variant(int32_t{2147483647}),
         Variant::Currency(1234567), Variant(1.5f), Variant(3.25), Variant::Date(45000.0), Variant("Gr\xC3\xBC\xC3\x9F" "e, \"quoted\""),
         Variant("line one")},
        std::vector<Variant>(10, Variant::Null()),
        {Variant(false), Variant(uint8_t{0}), Variant(int16_t{7}), Variant(int32_t{-5}), Variant::Currency(-50000),
         Variant(-0.25f), Variant(-1e-3), Variant::Date(36526.0), Variant("x"), Variant("a<b> & c")},
    };
}

inline std::shared_ptr<Database> Open(const std::string& name, const std::string& connect, bool readOnly = false) {
    return DBEngine::Get()->OpenDatabase(name, Variant(false), readOnly, connect);
}

// Creates table on db with the columns and appends the rows.
inline void WriteTable(Database& db, const std::string& table, const std::vector<Col>& cols,
                       const std::vector<std::vector<Variant>>& rows) {
    // The definition is filled with its fields first and only then appended to the database, which
    // creates the table.
    auto td = db.CreateTableDef(table);
    for (const Col& c : cols) {
        auto f = td->CreateField(c.name, c.type, Variant(int32_t{c.size}));
        f->AllowZeroLength = c.type == dbText || c.type == dbMemo;
        td->Fields().Append(f);
    }
    db.TableDefs().Append(td);
    auto rs = db.OpenRecordset(table);
    for (auto& r : rows) {
        rs->AddNew();
        // Values go in by position, so a row may not be longer than the column list.
        for (size_t i = 0; i < r.size(); ++i) rs->Fields(static_cast<int32_t>(i)).Value = r[i];
        rs->Update(dbUpdateRegular, false);
    }
}

inline std::vector<std::vector<Variant>> ReadAll(Recordset& rs) {
    std::vector<std::vector<Variant>> out;
    // Starts from the first row wherever rs stood before, and leaves it at the end.
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
        std::vector<Variant> row;
        for (int32_t i = 0; i < rs.Fields().Count(); ++i) row.push_back(rs.Fields(i).Value);
        out.push_back(row);
    }
    return out;
}

// The description of the engine error f raises ("" when none).
template <class F>
std::string ErrorOf(F&& f, int32_t* number = nullptr) {
    // Only ProgramError is caught; other exceptions pass through. number is untouched when nothing
    // is raised, so callers preset it to 0 to tell that from an error with an empty description.
    try {
        f();
    } catch (const ProgramError& e) {
        if (number) *number = e.number();
        return e.description();
    }
    return "";
}

}  // namespace dbt
