// The interface every kind of desktop file implements for the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"
#include "deskdb/deskdb.h"

namespace vt::deskdb {

// A column as a backend describes or creates it.
struct ColumnDef {
    std::string name;
    int16_t type = dbText;
    int32_t size = 0;
    bool allowZeroLength = true;
    bool required = false;
};

// Sequential reading of one table.
class TableCursor {
public:
    virtual ~TableCursor() = default;
    virtual const std::vector<ColumnDef>& Columns() const = 0;
    // Back to before the first record.
    virtual void Rewind() = 0;
    // The next record into row (one value per column, Null for none); false at
    // the end. A malformed record raises errBadFormat.
    virtual bool Next(std::vector<Variant>& row) = 0;
};

// Appending records to a table created through the backend. The values come
// checked and converted to the column's type (Null, or the Variant kind of
// the type: bool, byte, int16, int32, currency, float, double, date, text).
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual void Append(const std::vector<Variant>& row) = 0;
    // Completes the table on disk; called once, by Close or the destructor.
    virtual void Finish() = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // The kind's own name for messages ("dBASE", "Text", ...).
    virtual std::string Kind() const = 0;
    virtual std::vector<std::string> TableNames() = 0;
    // Opens the table for reading; errObjectNotFound when there is none.
    virtual std::unique_ptr<TableCursor> OpenTable(const std::string& name) = 0;
    // Creates an empty table; errTableExists when one of that name is there.
    virtual void CreateTable(const std::string& name, const std::vector<ColumnDef>& cols) = 0;
    // A sink appending to a table created by CreateTable of this backend.
    virtual std::unique_ptr<TableSink> OpenSink(const std::string& name) = 0;
    virtual void DropTable(const std::string& name) = 0;
    // Ends pending work (a workbook still to be written); may raise.
    virtual void Close() {}
};

// Backends, one per kind. dir / file is the Name given to OpenDatabase.
std::unique_ptr<Backend> MakeTextBackend(const std::string& dir, bool readOnly);
std::unique_ptr<Backend> MakeDbaseBackend(const std::string& dir, bool readOnly, int level);
std::unique_ptr<Backend> MakeParadoxBackend(const std::string& dir, bool readOnly, int level);
std::unique_ptr<Backend> MakeExcelBackend(const std::string& file, bool readOnly);
std::unique_ptr<Backend> MakeLotusBackend(const std::string& file, bool readOnly);
std::unique_ptr<Backend> MakeHtmlBackend(const std::string& file, bool readOnly);
std::unique_ptr<Backend> MakeAccessBackend(const std::string& file, bool readOnly);
std::unique_ptr<Backend> MakeOdbcBackend(const std::string& name, const std::string& connect, const Variant& options,
                                         bool readOnly);

// A cursor over rows held in memory (tables still being written, small formats).
std::unique_ptr<TableCursor> MakeMemoryCursor(std::vector<ColumnDef> cols, std::vector<std::vector<Variant>> rows);

}  // namespace vt::deskdb
