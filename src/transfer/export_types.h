// The export's field type table: which field of the desktop engine an ODBC
// SQL type code of the export wizard's grid becomes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt::transfer {

struct ExportFieldType {
    int16_t type = 0;             // the engine's field type (deskdb::FieldType)
    bool allowZeroLength = false;  // text fields take empty strings
    int32_t fixedSize = 0;         // a size that replaces the grid's length (0: the grid's)
};

// The field for an SQL type code; nullopt for a code the table does not hold.
//   1 CHAR, 12 VARCHAR                 text, empty strings allowed
//   2 NUMERIC, 3 DECIMAL, 8 DOUBLE     double
//   6 FLOAT                            double (ODBC's FLOAT is double precision)
//   7 REAL                             single
//   4 INTEGER                          long
//   5 SMALLINT                         integer
//   9 DATE, 10 TIME, 11 TIMESTAMP      date
//   -1 LONGVARCHAR                     memo, empty strings allowed
//   -3 VARBINARY, -4 LONGVARBINARY     memo
//   -2 BINARY                          byte
//   -5 BIGINT                          text of 20 characters: every value exact
std::optional<ExportFieldType> ExportFieldFor(int code);

// The SQL type code a grid text stands for: a whole number in the 16-bit
// range, blanks around it allowed; nullopt otherwise.
std::optional<int16_t> SqlTypeCodeOf(const std::string& text);

}  // namespace vt::transfer
