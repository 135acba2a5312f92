#include "transfer/import_engine.h"

#include <sql.h>
#include <sqlext.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "common/busy.h"
#include "common/clock.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/host.h"
#include "deskdb/deskdb.h"
#include "odbc/odbccon.h"
#include "odbc/odbcd.h"
#include "odbc/odbcstmt.h"

namespace vt {

ImportRowsPerBind ImportReadRowsPerBind(const std::string& text) {
    ImportRowsPerBind out;
    double v = 0;
    try {
        v = Val(text);
    } catch (const ProgramError&) {
        // Too large for a double: far above the limit (or far below it).
        std::string t = Trim(text);
        out.tooMany = t.empty() || t[0] != '-';
        return out;
    }
    // The limit holds for the number typed: 1000.4 is above it.
    if (v > 1000) {
        out.tooMany = true;
        return out;
    }
    v = RoundHalfEven(v);
    out.rows = v < -1e9 ? -1000000000 : static_cast<int32_t>(v);
    return out;
}

// Decides two things: whether ImportConvertValue sends a number or Null to a numeric parameter,
// and whether ImportErrorLine may write a value without quotes.
bool ImportIsNumeric(const Variant& v) {
    if (v.IsArray()) return false;
    switch (v.VarType()) {
    case vInteger: case vLong: case vSingle: case vDouble: case vCurrency: case vByte: case vBoolean: return true;
    case vString: return IsNumericText(v.Text());
    default: return false;
    }
}

namespace {

// The number a value passing the numeric test stands for.
double NumberOf(const Variant& v) {
    if (v.IsText()) return ParseNumber(v.Text()).value_or(0.0);
    // True goes into a numeric column as -1, not 1.
    if (v.VarType() == vBoolean) return v.BoolValue() ? -1.0 : 0.0;
    return v.DoubleValue();
}

}  // namespace

Variant ImportConvertValue(const Variant& value, int16_t ptype, bool& refused) {
    refused = false;
    // A text with a zero byte inside would reach the data source cut short
    // at it (the drivers take the byte as the text's end): its record fails.
    if (value.IsText() && value.Text().find('\0') != std::string::npos) {
        refused = true;
        return value;
    }
    switch (ptype) {
    case SQL_CHAR:
        return value;
    case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: case SQL_VARCHAR:
        return value.IsNull() ? Variant(std::string()) : value;
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE:
        if (!ImportIsNumeric(value)) return Variant::Null();
        return Variant(NumberOf(value));
    case SQL_INTEGER: case SQL_SMALLINT: case SQL_BIT: case SQL_TINYINT: {
        // BIT and TINYINT go as INTEGER: the layer binds them as 32-bit
        // integers, and the data source takes or refuses the number.
        if (!ImportIsNumeric(value)) return Variant::Null();
        double d = RoundHalfEven(NumberOf(value));
        const bool small = ptype == SQL_SMALLINT;
        const double lo = small ? -32768.0 : -2147483648.0;
        const double hi = small ? 32767.0 : 2147483647.0;
        if (!(d >= lo && d <= hi)) {
            // No 32-bit (16-bit) value stands for it: the record fails.
            refused = true;
            return value;
        }
        if (!small) return Variant(static_cast<int32_t>(d));
        return Variant(static_cast<int16_t>(d));
    }
    case SQL_BIGINT: {
        if (!ImportIsNumeric(value)) return Variant::Null();
        // A whole number written out keeps every digit (a double holds 53
        // bits); the layer binds digit texts to a BIGINT exactly.
        if (value.IsText()) {
            const std::string t = Trim(value.Text());
            const size_t first = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
            if (t.size() > first && t.find_first_not_of("0123456789", first) == std::string::npos) return Variant(t);
        }
        const double d = RoundHalfEven(NumberOf(value));
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
            refused = true;
            return value;
        }
        return Variant(std::to_string(static_cast<int64_t>(d)));
    }
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP:
        if (value.IsNull()) return value;
        if (value.VarType() == vDate) return value;
        if (value.IsText()) {
            if (auto d = ParseDate(value.Text())) return Variant::Date(*d);
        }
        return Variant::Null();
    default:
        return Variant();
    }
}

// A record of 12, a"b and Empty gives 12,"a""b", with the last comma standing for the empty field.
std::string ImportErrorLine(const std::vector<Variant>& record) {
    std::string line;
    for (size_t i = 0; i < record.size(); ++i) {
        if (i) line += ',';
        const Variant& v = record[i];
        // The separator is already written, so skipping the value keeps the later fields in their
        // columns.
        if (v.IsEmpty()) continue;
        std::string text;
        try {
            text = GeneralText(v);
        } catch (const ProgramError&) {
            // A value that has no text form must not cost the rest of the record its line.
            text.clear();
        }
        // A number whose text holds a comma, as 1,5 does under some locales, would read back as
        // two fields if it were left bare.
        if (ImportIsNumeric(v) && text.find(',') == std::string::npos && text.find('"') == std::string::npos) {
            line += text;
            continue;
        }
        line += '"';
        for (char c : text) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    return line;
}

bool ImportWriteErrorFile(const ImportRun& run, bool fresh) {
    if (fresh) std::remove(kImportErrorFile);  // a missing file is no error
    // Binary mode keeps the CR LF written below as it is; text mode on Windows would add a second
    // CR.
    std::ofstream out(kImportErrorFile, std::ios::binary | std::ios::app);
    if (!out) return false;
    for (const auto& rec : run.failed) {
        out << ImportErrorLine(rec) << "\r\n";
    }
    // Closing flushes the buffer, so a write error such as a full disk may show only now; the
    // state is tested afterwards for that reason.
    out.close();
    return !out.fail();
}

// ---------------------------------------------------------------- transactions

namespace {

// When the state cannot be read, autocommit is taken to be on, the ODBC default. The transaction
// then commits no pending work at its start and leaves autocommit on at its end.
bool AutoCommitOn(odbccon& con) {
    SQLUINTEGER v = SQL_AUTOCOMMIT_ON;
    if (con.Free()) return true;
    SQLRETURN rc = SQLGetConnectOption(con.Handle(), SQL_AUTOCOMMIT, &v);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) return true;
    return v == SQL_AUTOCOMMIT_ON;
}

// In lower case, so that the constructor's search for "sqlite" matches any spelling. A driver that
// does not give its name yields an empty text and is handled like the non-SQLite ones.
std::string DriverName(odbccon& con) {
    Variant name;
    int16_t size = 0;
    try {
        con.GetInfoChar_XX(SQL_DRIVER_NAME, name, size);
    } catch (const ProgramError&) {
        return {};
    }
    return name.IsText() ? LCase(name.Text()) : std::string();
}

// One name is enough for the whole copy, since AfterExecute releases each savepoint before the
// next is set.
constexpr const char* kSavepoint = "vt_import_unit";

}  // namespace

ImportTransaction::ImportTransaction(std::shared_ptr<odbccon> con, bool blocks)
    : con_(std::move(con)), blocks_(blocks) {
    if (!con_ || con_->Free()) {
        // Marks the object as done, so that Restore and the destructor return before they touch
        // con_, which may be null here.
        restored_ = true;
        return;
    }
    // Must be read before the mode is switched below, because Restore goes back to this value.
    hadAutoCommit_ = AutoCommitOn(*con_);
    // Work left open on the connection would go with a rolled-back unit.
    if (!hadAutoCommit_) con_->Commit();
    savepoints_ = DriverName(*con_).find("sqlite") != std::string::npos;
    // Autocommit stays on only for record-by-record copies without savepoints, where each
    // execution is a transaction already.
    autoCommit_ = !savepoints_ && !blocks_;
    if (autoCommit_ != hadAutoCommit_) {
        if (autoCommit_) con_->SetACOn();
        else con_->SetACOff();
    }
    if (savepoints_) {
        // The savepoint commands run on a statement of their own, leaving the prepared insert and
        // its bound parameters alone.
        ctl_ = std::make_shared<odbcstmt>();
        ctl_->Make(con_);
    }
}

// Matters when a copy loop is left by an exception before ImportClosing; after a normal closing
// Restore has run and this does nothing.
ImportTransaction::~ImportTransaction() { Restore(); }

void ImportTransaction::BeforeExecute() {
    if (savepoints_) ctl_->CEX(std::string("SAVEPOINT ") + kSavepoint);
}

bool ImportTransaction::AfterExecute(bool ok, int32_t rows) {
    if (savepoints_) {
        if (!ok) ctl_->CEX(std::string("ROLLBACK TO SAVEPOINT ") + kSavepoint);
        ctl_->CEX(std::string("RELEASE SAVEPOINT ") + kSavepoint);
        if (ok) {
            ++pendingUnits_;
            pendingRows_ += rows;
        }
        return ok;
    }
    if (autoCommit_) return ok;
    if (ok) ok = con_->Commit();
    if (!ok) con_->Rollback();
    return ok;
}

void ImportTransaction::Restore() {
    if (restored_) return;
    // Set before the work, so that a second call, from the destructor for instance, does nothing
    // even if a step below throws.
    restored_ = true;
    if (ctl_) {
        ctl_->Kill();
        ctl_.reset();
    }
    if (con_->Free()) return;
    if (autoCommit_ != hadAutoCommit_) {
        if (hadAutoCommit_) con_->SetACOn();
        else con_->SetACOff();
    }
}

// ---------------------------------------------------------------- copy loops

namespace {

// Field positions of the source columns (-1: no such field, read as Null).
std::vector<int32_t> FieldPositions(ImportSource& src) {
    std::vector<int32_t> pos;
    pos.reserve(src.columns.size());
    for (const auto& c : src.columns) pos.push_back(src.rs->Fields().IndexOf(c));
    return pos;
}

// Reads the current record into row, converted for the parameters of stmt.
// False when a value cannot stand for itself in its parameter.
bool ReadRecord(deskdb::Recordset& rs, const std::vector<int32_t>& pos, const std::vector<int16_t>& ptypes,
                std::vector<Variant>& row) {
    bool ok = true;
    // Goes on after a refused value, so that row holds the complete record for the error file.
    for (size_t i = 0; i < pos.size(); ++i) {
        const Variant& v = pos[i] >= 0 ? rs.Fields(pos[i]).Value : Variant::Null();
        bool refused = false;
        row[i] = ImportConvertValue(v, ptypes[i], refused);
        if (refused) ok = false;
    }
    return ok;
}

std::vector<int16_t> ParameterTypes(odbcstmt& stmt, size_t n) {
    std::vector<int16_t> t(n, 0);
    // ODBC numbers parameters from 1, the vector from 0.
    for (size_t i = 0; i < n; ++i) t[i] = stmt.Ptype(static_cast<int>(i + 1));
    return t;
}

// A source that cannot be read to its end: the records read so far are
// copied and committed, and the user is told why the copy stopped.
void ReportReadError(const std::string& what) {
    if (what.empty()) return;
    MsgBox("The following error occured whilst reading the table\r" + what, vbOKOnly | vbQuestion, "Program Error");
}

// MoveFirst (first) or MoveNext; a source that cannot be read further
// leaves its message in readError.
void Move(deskdb::Recordset& rs, bool first, std::string& readError) {
    try {
        if (first) rs.MoveFirst();
        else rs.MoveNext();
    } catch (const ProgramError& e) {
        readError = e.what();
    }
}

// Every record of the source, up to the run's count of records read, into
// the failed records: the copy's one transaction was lost.
void RelistAll(deskdb::Recordset& rs, const std::vector<int32_t>& pos, const std::vector<int16_t>& ptypes,
               ImportRun& run) {
    run.failed.clear();
    std::vector<Variant> row(pos.size());
    std::string readError;
    Move(rs, true, readError);
    while (readError.empty() && !rs.Eof() && static_cast<int32_t>(run.failed.size()) < run.read) {
        ReadRecord(rs, pos, ptypes, row);
        run.failed.push_back(row);
        Move(rs, false, readError);
    }
}

// Copies row into args, the one parameter array of a copy, made once.
const Variant& RowArray(const std::vector<Variant>& row, Variant& args) {
    for (size_t i = 0; i < row.size(); ++i) args.At(static_cast<int32_t>(i)) = row[i];
    return args;
}

}  // namespace

void ImportCopyRecords(const std::shared_ptr<odbcstmt>& stmt, ImportSource& src, ImportStatusView* view,
                       bool freshErrorFile, ImportRun& run) {
    const size_t n = src.columns.size();
    std::vector<Variant> row(n);
    Variant args = Variant::Array(vVariant, 0, static_cast<int32_t>(n) - 1);
    const std::vector<int32_t> pos = FieldPositions(src);
    const std::vector<int16_t> ptypes = ParameterTypes(*stmt, n);
    run = ImportRun{};
    run.start = Timer();
    BusyOn();
    ImportTransaction tx(stmt->Connection(), false);
    if (view) view->SetPhase("Importing Records...");
    std::string readError;
    Move(*src.rs, true, readError);
    while (readError.empty() && !src.rs->Eof()) {
        ++run.read;
        bool ok = ReadRecord(*src.rs, pos, ptypes, row);
        // A value the statement refuses to bind fails its record: the
        // buffer would hold another record's value in its place.
        if (ok) ok = stmt->BindV(RowArray(row, args));
        if (ok) {
            tx.BeforeExecute();
            ok = tx.AfterExecute(stmt->Execute(), 1);
        }
        if (ok) {
            ++run.written;
        } else {
            ++run.errors;
            run.failed.push_back(row);
        }
        Move(*src.rs, false, readError);
        if (view) view->ShowCounters(run.read, run.written, run.errors);
    }
    ReportReadError(readError);
    ImportClosing(stmt->Connection(), run, freshErrorFile, &tx,
                  [&](ImportRun& r) { RelistAll(*src.rs, pos, ptypes, r); });
}

void ImportCopyBlocks(const std::shared_ptr<odbcstmt>& stmt, ImportSource& src, int16_t nrb,
                      ImportStatusView* view, ImportRun& run) {
    const size_t n = src.columns.size();
    const size_t rows = static_cast<size_t>(nrb < 1 ? 1 : nrb);
    std::vector<std::vector<Variant>> buf(rows, std::vector<Variant>(n));
    std::vector<char> refused(rows, 0);
    const std::vector<int32_t> pos = FieldPositions(src);
    const std::vector<int16_t> ptypes = ParameterTypes(*stmt, n);
    const int nparms = stmt->Nparms();
    run = ImportRun{};
    run.start = Timer();
    BusyOn();
    ImportTransaction tx(stmt->Connection(), true);
    if (view) view->SetPhase("Importing Records...");

    std::vector<size_t> bound;  // buffer rows bound, in order
    bound.reserve(rows);
    // Binds rows 0..k-1 and executes them as one block. A record with a
    // value that cannot be bound leaves the block (the rows after it move
    // up) and fails alone; the rest of the block runs.
    auto flush = [&](size_t k) {
        bound.clear();
        static const Variant empty;
        for (size_t r = 0; r < k; ++r) {
            bool ok = !refused[r];
            const int w = static_cast<int>(bound.size());
            for (int c = 1; ok && c <= nparms; ++c) {
                const Variant& v = static_cast<size_t>(c - 1) < n ? buf[r][static_cast<size_t>(c - 1)] : empty;
                ok = stmt->MrBindParm(v, c, w);
            }
            if (ok) {
                bound.push_back(r);
            } else {
                ++run.errors;
                run.failed.push_back(buf[r]);
            }
        }
        if (bound.empty()) return;
        tx.BeforeExecute();
        const bool ok = tx.AfterExecute(stmt->MrExecute(static_cast<int16_t>(bound.size())),
                                         static_cast<int32_t>(bound.size()));
        if (ok) {
            run.written += static_cast<int32_t>(bound.size());
        } else {
            ++run.errors;
            for (size_t r : bound) run.failed.push_back(buf[r]);
        }
    };

    size_t p = 1;
    std::string readError;
    Move(*src.rs, true, readError);
    while (readError.empty() && !src.rs->Eof()) {
        ++run.read;
        refused[p - 1] = ReadRecord(*src.rs, pos, ptypes, buf[p - 1]) ? 0 : 1;
        if (p == rows) {
            flush(rows);
            p = 0;
        }
        Move(*src.rs, false, readError);
        ++p;
        if (p % 100 == 0 && view) view->ShowCounters(run.read, run.written, run.errors);
    }
    if (p > 1) flush(p - 1);
    ReportReadError(readError);
    ImportClosing(stmt->Connection(), run, false, &tx,
                  [&](ImportRun& r) { RelistAll(*src.rs, pos, ptypes, r); });
}

namespace {
ImportRun& LastRun() {
    static ImportRun run;
    return run;
}
}  // namespace

// The reference stays valid, but what it shows changes with the next closing.
const ImportRun& ImportLastRun() { return LastRun(); }

void ImportClosing(const std::shared_ptr<odbccon>& con, ImportRun& run, bool freshErrorFile,
                   ImportTransaction* tx, const std::function<void(ImportRun&)>& relist) {
    Variant refused;  // the diagnostic of a failed commit
    if (con && !con->Free() && !con->Commit()) {
        refused = con->ErrData();
        // Before autocommit comes back: a driver may take a rollback for
        // done while autocommit is on, and keep the transaction and its
        // locks.
        con->Rollback();
        if (tx && tx->PendingUnits() > 0) {
            run.written -= tx->PendingRows();
            run.errors += tx->PendingUnits();
            if (relist) relist(run);
        }
    }
    if (tx) tx->Restore();
    LastRun() = run;
    float elapsed = Timer() - run.start;
    double rate = elapsed > 0 && run.read > 0 ? run.read / static_cast<double>(elapsed) : 0.0;
    BusyOff();
    if (refused.IsArray()) ShowDiagnostic(refused);
    MsgBox(std::to_string(run.written) + " records imported! " + FormatPattern(Variant(rate), "##,##0.00") +
               " records per second.",
           vbOKOnly | vbQuestion, "Message");
    if (run.errors > 0) {
        if (MsgBox("There were errors during the upload, would you like the bad records writted to a file?",
                   vbOKCancel | vbQuestion, "Decision") == vbOK) {
            if (ImportWriteErrorFile(run, freshErrorFile))
                MsgBox("Errors written to Importerr.CSV in the current directory", vbOKOnly, AppTitle());
            else
                MsgBox(std::string("The error file ") + kImportErrorFile + " could not be written.",
                       vbOKOnly | vbQuestion, "Program Error");
        }
    }
}

}  // namespace vt
