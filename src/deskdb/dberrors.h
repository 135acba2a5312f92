// Error numbers of the desktop-database engine. Every failure of the engine
// is a vt::ProgramError carrying one of these numbers and a description that
// names the file, table or field concerned and what is wrong.
#pragma once

#include <cstdint>
#include <string>

namespace vt::deskdb {

enum DbErr : int32_t {
    errFieldTooSmall = 3163,      // a text longer than its field, a number wider than its column
    errNoCurrentRecord = 3021,    // a value read at EOF, MoveNext past the end
    errUpdateWithoutAddNew = 3020,
    errTableExists = 3010,
    errObjectNotFound = 3011,     // no such table
    errFileNotFound = 3024,
    errInvalidPath = 3044,
    errDiskIO = 3040,             // a read or write of a file failed
    errInvalidName = 3125,        // a table or field name the format cannot hold or that names another place
    errInvalidSql = 3129,         // Execute of anything but DROP TABLE
    errNoInstallableIsam = 3170,  // an unknown connect prefix
    errDuplicateField = 3191,
    errReadOnly = 3027,           // writing to a database opened read-only
    errNotSupported = 3251,       // an operation this kind of file cannot do
    errFieldType = 3259,          // a field type the format has no column for
    errNoFields = 3264,
    errItemNotFound = 3265,       // a field name or position not in the collection
    errBadFormat = 3274,          // a malformed, truncated or wrongly typed file
    errRequired = 3314,           // Null in a required field
    errZeroLength = 3315,         // "" in a field that does not allow it
    errClosed = 3420,             // a closed database or recordset used again
    errConversion = 3421,         // a value that cannot become the field's type
    errOdbc = 3146,               // a call of the ODBC data source failed
};

[[noreturn]] void Fail(int32_t number, const std::string& description);

}  // namespace vt::deskdb
