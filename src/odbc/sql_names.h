// Names that come from outside the program and go into the SQL it builds:
// a source file's field names (the columns of a new table) and the column
// names a catalog lists. Each is written so that it names exactly that
// column and cannot change the statement around it: bare where the data
// source reads the bare name as that very name, else as a delimited
// identifier in the data source's quote character.
#pragma once

#include <cstdint>
#include <string>

#include "odbc/odbc_types.h"

namespace vt {

class odbccon;

// A letter or underscore, then letters, digits and underscores (ASCII).
bool IsPlainIdentifier(const std::string& name);

// A reserved word of SQL (the standard's list and the ODBC keywords), in
// any case.
bool IsSqlReservedWord(const std::string& name);

// How a data source reads names: its identifier quote character and the
// case it folds bare names to (an SQL_IC_ code).
struct IdentifierRules {
    std::string quote = "\"";
    int16_t foldCase = SQL_IC_UPPER;
};

// The rules of a connection (asked once per connection).
IdentifierRules IdentifierRulesOf(odbccon& con);

// The name between quote characters, each quote character inside doubled.
// A data source that tells of no quote character (" ") gets the standard's
// double quote: a statement it cannot read fails, where a bare name could
// have changed it.
std::string DelimitedIdentifier(const std::string& name, const std::string& quote);

// A field name of a source file: bare when plain and not reserved (the data
// source folds it as it folds any bare name), else delimited.
std::string SqlNameFromSource(const std::string& name, const IdentifierRules& rules);

// A column name as the catalog gives it: bare only when plain, not reserved
// and already in the case the data source folds bare names to (any case
// where it folds none), else delimited.
std::string SqlNameFromCatalog(const std::string& name, const IdentifierRules& rules);

}  // namespace vt
