// The import's copy engine, shared by the new-table and the existing-table
// steps: rows per bind, the value conversion by parameter type, the
// record-by-record and the block copy loops with their counters, the one
// commit, the closing report and the error file IMPORTERR.CSV.
//
// A failed execution never leaves part of its rows in the table: the copy
// runs every execution as a unit of its own (see ImportTransaction), so a
// failed block is failed whole, as the counters and the error file say.
// No Qt here: the status window reaches the engine as an ImportStatusView.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"

namespace vt {

class odbccon;
class odbcstmt;
namespace deskdb {
class Recordset;
}

// What the copy shows while it runs: the status window, or nothing.
class ImportStatusView {
public:
    virtual ~ImportStatusView() = default;
    virtual void SetPhase(const std::string& caption) {}
    // Shows the three counters and repaints at once.
    virtual void ShowCounters(int32_t read, int32_t written, int32_t errors) {}
};

// The rows per bind of a text: its leading numeric part (0 when there is
// none), made whole once, half to even ("2.5" gives 2). tooMany: the number
// above 1000 before it is made whole ("1000.4"; also a number too large for
// a double).
struct ImportRowsPerBind {
    int32_t rows = 0;
    bool tooMany = false;
};
ImportRowsPerBind ImportReadRowsPerBind(const std::string& text);

// The numeric test of a value: numbers and Booleans pass, a text passes when
// the locale reads it as a number; Null, dates and other kinds fail.
bool ImportIsNumeric(const Variant& v);

// The value put into the row buffer for a parameter of the ODBC SQL type
// ptype. refused is set when the value cannot stand for itself in that
// parameter (a number outside the range of INTEGER or SMALLINT, a text
// holding a zero byte); the value returned is then the source value, for
// the error file.
Variant ImportConvertValue(const Variant& value, int16_t ptype, bool& refused);

// One line of the error file, without its CR LF: values that pass the
// numeric test bare (unless their text holds a comma), all others between
// double quotes with inner quotes doubled; Empty gives nothing.
std::string ImportErrorLine(const std::vector<Variant>& record);

// The error file: the bare name, in the current directory.
inline constexpr const char* kImportErrorFile = "IMPORTERR.CSV";

// Counters and failed records of one copy.
struct ImportRun {
    int32_t read = 0, written = 0, errors = 0;
    float start = 0;
    // The failed records, in the order of the failures (a failed block gives
    // all its rows in row order).
    std::vector<std::vector<Variant>> failed;
};

// The counters and failed records of the last copy that reached its closing.
const ImportRun& ImportLastRun();

// Writes the failed records to the error file: appended, or (fresh) to a
// file deleted first. False when the file cannot be written.
bool ImportWriteErrorFile(const ImportRun& run, bool fresh);

// The source side of a copy: the recordset and, for each parameter marker
// (1..n), the name of the source field that feeds it.
struct ImportSource {
    std::shared_ptr<deskdb::Recordset> rs;
    std::vector<std::string> columns;
};

// Runs every execution of a copy as a unit of its own and gives the
// connection back in the autocommit state it had. How, by driver:
// - SQLite: autocommit off, a savepoint around each execution, rolled back
//   to when the execution fails; the copy's one commit at the end.
// - Others (psqlODBC whatever its Protocol, DB2): record by record with
//   autocommit on, each record its own transaction; blocks with autocommit
//   off, each block committed when it succeeds and rolled back when it
//   fails (psqlODBC keeps the batches before a failing one otherwise, or
//   loses the whole transaction, or leaves it aborted, by its Protocol).
// Work pending on the connection is committed before the copy starts, as
// the copy's closing commit would have committed it anyway.
// A unit committed by itself fails whole when its commit fails (a
// constraint checked at commit time, a serialization failure); the units
// kept in the copy's one transaction (SQLite) stay only when the closing
// commit succeeds.
class ImportTransaction {
public:
    ImportTransaction(std::shared_ptr<odbccon> con, bool blocks);
    ~ImportTransaction();
    ImportTransaction(const ImportTransaction&) = delete;
    ImportTransaction& operator=(const ImportTransaction&) = delete;
    void BeforeExecute();
    // Ends the unit of rows just executed (ok: the execution succeeded).
    // True when its rows stay, so far as the closing commit is concerned.
    bool AfterExecute(bool ok, int32_t rows);
    // Puts the autocommit state back (also done by the destructor).
    void Restore();
    bool Savepoints() const { return savepoints_; }
    // The units (and their rows) that only the closing commit keeps.
    int32_t PendingUnits() const { return pendingUnits_; }
    int32_t PendingRows() const { return pendingRows_; }

private:
    std::shared_ptr<odbccon> con_;
    std::shared_ptr<odbcstmt> ctl_;
    bool blocks_;
    bool savepoints_ = false;
    bool hadAutoCommit_ = false;
    bool restored_ = false;
    bool autoCommit_ = false;
    int32_t pendingUnits_ = 0;
    int32_t pendingRows_ = 0;
};

// The copy loops, each from MoveFirst to the closing report. The statement
// is prepared: for the record-by-record copy with Prep, for the blocks with
// MrPrep for nrb rows. freshErrorFile: the error file is written anew
// (else appended to). view may be nullptr.
void ImportCopyRecords(const std::shared_ptr<odbcstmt>& stmt, ImportSource& src, ImportStatusView* view,
                       bool freshErrorFile, ImportRun& run);
void ImportCopyBlocks(const std::shared_ptr<odbcstmt>& stmt, ImportSource& src, int16_t nrb,
                      ImportStatusView* view, ImportRun& run);

// The closing, common to every copy: the commit (then tx, when given, puts
// the autocommit state back), the report box, and on errors the question
// and the error file. A commit that fails is rolled back, so that the
// connection holds no lock for it, and its diagnostic is shown before the
// report; the units of tx that only it would have kept are failed, and
// relist then puts every record read into the failed records, in the
// source's order.
void ImportClosing(const std::shared_ptr<odbccon>& con, ImportRun& run, bool freshErrorFile,
                   ImportTransaction* tx = nullptr, const std::function<void(ImportRun&)>& relist = {});

}  // namespace vt
