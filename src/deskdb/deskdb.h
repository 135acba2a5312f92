// The desktop-database engine: DBEngine, Database, TableDef, Field and
// Recordset over one backend per kind of desktop file (text, dBASE, Paradox,
// Excel, Lotus, HTML, Access, ODBC).
//
// A kind is chosen by the connect text given to OpenDatabase: its part up to
// the first ";" ("Text;", "dBASE IV;", "Excel 5.0;", ...), compared without
// regard to case; an empty text (or "Access;") is an Access database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/errors.h"
#include "common/variant.h"
#include "deskdb/dberrors.h"

namespace vt::deskdb {

// Field type codes.
enum FieldType : int16_t {
    dbBoolean = 1,
    dbByte = 2,
    dbInteger = 3,
    dbLong = 4,
    dbCurrency = 5,
    dbSingle = 6,
    dbDouble = 7,
    dbDate = 8,
    dbBinary = 9,
    dbText = 10,
    dbLongBinary = 11,
    dbMemo = 12,
    dbChar = 18,
    dbDecimal = 20,
    dbFloat = 21,
    dbTime = 22,
    dbTimeStamp = 23,
};

// OpenDatabase options of an ODBC source, and the Update kind.
enum : int { dbDriverNoPrompt = 1, dbDriverPrompt = 2, dbDriverComplete = 0, dbDriverCompleteRequired = 3 };
enum : int { dbUpdateRegular = 1, dbUpdateBatch = 4 };

class Backend;
class TableCursor;
class TableSink;

// A column of a table definition or of a recordset.
struct Field {
    std::string Name;
    int16_t Type = dbText;
    int32_t Size = 0;  // characters for text, bytes for numbers; 0 for memo and binary
    bool AllowZeroLength = false;
    bool Required = false;
    Variant Value;     // the recordset's current value; Null when none
};

// An ordered list of fields, reached by 0-based position or by name (without
// regard to case). A missing one raises errItemNotFound.
class FieldList {
public:
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    Field& operator()(int32_t index);
    Field& operator()(const std::string& name);
    const Field& operator()(int32_t index) const;
    void Append(const std::shared_ptr<Field>& f);
    // Position of a field by name, or -1.
    int32_t IndexOf(const std::string& name) const;

private:
    friend class Recordset;
    friend class Database;
    std::vector<std::shared_ptr<Field>> items_;
};

class TableDef {
public:
    explicit TableDef(std::string name) : Name(std::move(name)) {}
    std::string Name;
    FieldList& Fields() { return fields_; }
    const FieldList& Fields() const { return fields_; }
    // A new field, not yet part of the definition (append it to Fields).
    std::shared_ptr<Field> CreateField(const std::string& name, int type, const Variant& size = Variant());

private:
    FieldList fields_;
};

class Database;

// The table definitions of a database, in the engine's order.
class TableDefs {
public:
    int32_t Count() const;
    // The entry at a 0-based position: its Name and (where the backend tells
    // without reading the data) its fields.
    TableDef& operator()(int32_t index);
    // Creates the table in the database.
    void Append(const std::shared_ptr<TableDef>& def);

private:
    friend class Database;
    explicit TableDefs(Database* db) : db_(db) {}
    void Load() const;
    Database* db_;
    mutable bool loaded_ = false;
    mutable std::vector<TableDef> defs_;
};

class Recordset {
public:
    ~Recordset();
    Recordset(const Recordset&) = delete;
    Recordset& operator=(const Recordset&) = delete;

    const std::string Name;
    FieldList& Fields() { return fields_; }
    Field& Fields(int32_t index) { return fields_(index); }
    Field& Fields(const std::string& name) { return fields_(name); }

    void MoveFirst();
    void MoveNext();
    // True when no current record (after the last one, or an empty table).
    // (EOF itself is a macro of the C library.)
    bool Eof() const { return eof_; }
    // Starts a new record: every field Null until set.
    void AddNew();
    // Writes the new record: values are checked and converted for their fields.
    void Update(int type = dbUpdateRegular, bool force = false);
    void Close();

private:
    friend class Database;
    Recordset(std::shared_ptr<Database> db, std::string name);
    void Load(bool ok);
    void CheckOpen() const;

    std::shared_ptr<Database> db_;
    std::unique_ptr<TableCursor> cursor_;
    std::unique_ptr<TableSink> sink_;
    FieldList fields_;
    std::vector<Variant> row_;
    std::vector<Variant> out_;  // the record Update writes
    bool eof_ = true;
    bool adding_ = false;
    bool closed_ = false;
};

class Database : public std::enable_shared_from_this<Database> {
public:
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string Name;
    const std::string Connect;
    bool ReadOnly() const { return readOnly_; }

    deskdb::TableDefs& TableDefs() { return tableDefs_; }
    std::shared_ptr<TableDef> CreateTableDef(const std::string& name);
    // Opens the table (its name as the kind takes it); errObjectNotFound when
    // there is none.
    std::shared_ptr<Recordset> OpenRecordset(const std::string& name);
    // Runs "DROP TABLE name"; nothing else is understood. A name in
    // brackets, double quotes or backquotes is the text between them as it
    // stands; a bare name loses the blanks around it and a trailing ";".
    void Execute(const std::string& query);
    void Close();

private:
    friend class DBEngine;
    friend class Recordset;
    friend class deskdb::TableDefs;
    Database(std::string name, std::string connect, bool readOnly, std::unique_ptr<Backend> backend);
    Backend& backend();

    bool readOnly_;
    std::unique_ptr<Backend> backend_;
    deskdb::TableDefs tableDefs_;
    // Tables created through this object, with the fields that must hold a
    // value: the desktop files keep no such mark, so a recordset opened on
    // one of these tables takes it from here.
    struct CreatedTable {
        std::string name;
        std::vector<std::string> required;
    };
    std::vector<CreatedTable> created_;
    std::vector<std::weak_ptr<Recordset>> open_;  // closed before the backend
};

class DBEngine {
public:
    // The engine, created on first use and shared by all its users.
    static std::shared_ptr<DBEngine> Get();

    // Opens a desktop database. Name is the folder (Text, dBASE, Paradox;
    // a file in the folder names its folder too) or the file (Excel, Lotus,
    // HTML, Access); empty for ODBC. Options: for ODBC the prompt kind, else
    // exclusive use (not enforced). Raises a ProgramError with a description.
    std::shared_ptr<Database> OpenDatabase(const std::string& Name, const Variant& Options = Variant(false),
                                           bool ReadOnly = false, const std::string& Connect = {});
};

}  // namespace vt::deskdb
