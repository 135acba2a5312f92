/*
 * Turns a grid text into a field type in two stateless steps: SqlTypeCodeOf parses the code,
 * ExportFieldFor looks up its field. Both answer nullopt for what they cannot place, so a row can
 * be refused early.
 */
#include "transfer/export_types.h"

#include <charconv>

#include "deskdb/deskdb.h"
#include "odbc/odbc_types.h"

namespace vt::transfer {

using namespace vt::deskdb;

std::optional<ExportFieldType> ExportFieldFor(int code) {
    switch (code) {
    case SQL_CHAR: case SQL_VARCHAR: return ExportFieldType{dbText, true, 0};
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_DOUBLE: case SQL_FLOAT: return ExportFieldType{dbDouble, false, 0};
    case SQL_REAL: return ExportFieldType{dbSingle, false, 0};
    case SQL_INTEGER: return ExportFieldType{dbLong, false, 0};
    case SQL_SMALLINT: return ExportFieldType{dbInteger, false, 0};
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: return ExportFieldType{dbDate, false, 0};
    case SQL_LONGVARCHAR: return ExportFieldType{dbMemo, true, 0};
    case SQL_VARBINARY: case SQL_LONGVARBINARY: return ExportFieldType{dbMemo, false, 0};
    case SQL_BINARY: return ExportFieldType{dbByte, false, 0};
    // The longest value, -9223372036854775808, has 20 characters.
    case SQL_BIGINT: return ExportFieldType{dbText, false, 20};
    default: return std::nullopt;
    }
}

std::optional<int16_t> SqlTypeCodeOf(const std::string& text) {
    size_t a = text.find_first_not_of(' '), b = text.find_last_not_of(' ');
    if (a == std::string::npos) return std::nullopt;
    const char* first = text.data() + a;
    const char* last = text.data() + b + 1;
    // from_chars accepts no plus sign, so one is skipped, but only before a digit: "+12" gives 12,
    // "+-5" is refused.
    if (*first == '+' && first + 1 < last && first[1] >= '0' && first[1] <= '9') ++first;
    int v = 0;
    auto r = std::from_chars(first, last, v);
    // "12a" stops before the end; 40000 fits an int but not 16 bits.
    if (r.ec != std::errc() || r.ptr != last || v < INT16_MIN || v > INT16_MAX) return std::nullopt;
    return static_cast<int16_t>(v);
}

}  // namespace vt::transfer
