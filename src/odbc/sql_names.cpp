/*
 * Turns a column name into text for a SQL statement, either bare or between quote characters.
 * Names from a source file and names from a catalog enter by separate functions but share two
 * tests: the name has plain ASCII form, and its upper-case copy is not in a word set built once
 * from a comma-separated constant. The catalog path adds a test on letter case. A name that fails
 * a test goes to the quoting routine. Quote and folding rules are read from the connection first
 * and passed in, so the word set is the only state kept here.
 */
#include "odbc/sql_names.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "odbc/odbccon.h"

namespace vt {

namespace {

// The reserved words of standard SQL (SQL-92, whose list ODBC keeps as its
// keywords, and the later editions' additions), in upper case.
constexpr std::string_view kReservedWords =
    "ABS,ABSOLUTE,ACTION,ADA,ADD,ALL,ALLOCATE,ALTER,AND,ANY,ARE,ARRAY,ARRAY_AGG,ARRAY_MAX_CARDINALITY,AS,ASC,"
    "ASENSITIVE,ASSERTION,ASYMMETRIC,AT,ATOMIC,AUTHORIZATION,AVG,BEGIN,BEGIN_FRAME,BEGIN_PARTITION,BETWEEN,BIGINT,"
    "BINARY,BIT,BIT_LENGTH,BLOB,BOOLEAN,BOTH,BY,CALL,CALLED,CARDINALITY,CASCADE,CASCADED,CASE,CAST,CATALOG,CEIL,"
    "CEILING,CHAR,CHAR_LENGTH,CHARACTER,CHARACTER_LENGTH,CHECK,CLASSIFIER,CLOB,CLOSE,COALESCE,COLLATE,COLLATION,"
    "COLLECT,COLUMN,COMMIT,CONDITION,CONNECT,CONNECTION,CONSTRAINT,CONSTRAINTS,CONTAINS,CONTINUE,CONVERT,COPY,CORR,"
    "CORRESPONDING,COS,COSH,COUNT,COVAR_POP,COVAR_SAMP,CREATE,CROSS,CUBE,CUME_DIST,CURRENT,CURRENT_CATALOG,"
    "CURRENT_DATE,CURRENT_DEFAULT_TRANSFORM_GROUP,CURRENT_PATH,CURRENT_ROLE,CURRENT_ROW,CURRENT_SCHEMA,CURRENT_TIME,"
    "CURRENT_TIMESTAMP,CURRENT_TRANSFORM_GROUP_FOR_TYPE,CURRENT_USER,CURSOR,CYCLE,DATE,DAY,DEALLOCATE,DEC,DECFLOAT,"
    "DECIMAL,DECLARE,DEFAULT,DEFERRABLE,DEFERRED,DEFINE,DELETE,DENSE_RANK,DEREF,DESC,DESCRIBE,DESCRIPTOR,"
    "DETERMINISTIC,DIAGNOSTICS,DISCONNECT,DISTINCT,DOMAIN,DOUBLE,DROP,DYNAMIC,EACH,ELEMENT,ELSE,EMPTY,END,END_FRAME,"
    "END_PARTITION,EQUALS,ESCAPE,EVERY,EXCEPT,EXCEPTION,EXEC,EXECUTE,EXISTS,EXP,EXTERNAL,EXTRACT,FALSE,FETCH,FILTER,"
    "FIRST,FIRST_VALUE,FLOAT,FLOOR,FOR,FOREIGN,FORTRAN,FOUND,FRAME_ROW,FREE,FROM,FULL,FUNCTION,FUSION,GET,GLOBAL,GO,"
    "GOTO,GRANT,GROUP,GROUPING,GROUPS,HAVING,HOLD,HOUR,IDENTITY,IMMEDIATE,IN,INCLUDE,INDEX,INDICATOR,INITIAL,"
    "INITIALLY,INNER,INOUT,INPUT,INSENSITIVE,INSERT,INT,INTEGER,INTERSECT,INTERSECTION,INTERVAL,INTO,IS,ISOLATION,"
    "JOIN,JSON_ARRAY,JSON_ARRAYAGG,JSON_EXISTS,JSON_OBJECT,JSON_OBJECTAGG,JSON_QUERY,JSON_TABLE,"
    "JSON_TABLE_PRIMITIVE,JSON_VALUE,KEY,LAG,LANGUAGE,LARGE,LAST,LAST_VALUE,LATERAL,LEAD,LEADING,LEFT,LEVEL,LIKE,"
    "LIKE_REGEX,LISTAGG,LN,LOCAL,LOCALTIME,LOCALTIMESTAMP,LOG,LOG10,LOWER,MATCH,MATCH_NUMBER,MATCH_RECOGNIZE,"
    "MATCHES,MAX,MEASURES,MEMBER,MERGE,METHOD,MIN,MINUTE,MOD,MODIFIES,MODULE,MONTH,MULTISET,NAMES,NATIONAL,NATURAL,"
    "NCHAR,NCLOB,NEW,NEXT,NO,NONE,NORMALIZE,NOT,NTH_VALUE,NTILE,NULL,NULLIF,NUMERIC,OCCURRENCES_REGEX,OCTET_LENGTH,"
    "OF,OFFSET,OLD,OMIT,ON,ONE,ONLY,OPEN,OPTION,OR,ORDER,OUT,OUTER,OUTPUT,OVER,OVERLAPS,OVERLAY,PAD,PARAMETER,"
    "PARTIAL,PARTITION,PASCAL,PATTERN,PER,PERCENT,PERCENT_RANK,PERCENTILE_CONT,PERCENTILE_DISC,PERIOD,PLI,PORTION,"
    "POSITION,POSITION_REGEX,POWER,PRECEDES,PRECISION,PREPARE,PRESERVE,PRIMARY,PRIOR,PRIVILEGES,PROCEDURE,PTF,"
    "PUBLIC,RANGE,RANK,READ,READS,REAL,RECURSIVE,REF,REFERENCES,REFERENCING,REGR_AVGX,REGR_AVGY,REGR_COUNT,"
    "REGR_INTERCEPT,REGR_R2,REGR_SLOPE,REGR_SXX,REGR_SXY,REGR_SYY,RELATIVE,RELEASE,RESTRICT,RESULT,RETURN,RETURNS,"
    "REVOKE,RIGHT,ROLLBACK,ROLLUP,ROW,ROW_NUMBER,ROWS,RUNNING,SAVEPOINT,SCHEMA,SCOPE,SCROLL,SEARCH,SECOND,SECTION,"
    "SEEK,SELECT,SENSITIVE,SESSION,SESSION_USER,SET,SHOW,SIMILAR,SIN,SINH,SIZE,SKIP,SMALLINT,SOME,SPACE,SPECIFIC,"
    "SPECIFICTYPE,SQL,SQLCA,SQLCODE,SQLERROR,SQLEXCEPTION,SQLSTATE,SQLWARNING,SQRT,START,STATIC,STDDEV_POP,"
    "STDDEV_SAMP,SUBMULTISET,SUBSET,SUBSTRING,SUBSTRING_REGEX,SUCCEEDS,SUM,SYMMETRIC,SYSTEM,SYSTEM_TIME,SYSTEM_USER,"
    "TABLE,TABLESAMPLE,TAN,TANH,TEMPORARY,THEN,TIME,TIMESTAMP,TIMEZONE_HOUR,TIMEZONE_MINUTE,TO,TRAILING,"
    "TRANSACTION,TRANSLATE,TRANSLATE_REGEX,TRANSLATION,TREAT,TRIGGER,TRIM,TRIM_ARRAY,TRUE,TRUNCATE,UESCAPE,UNION,"
    "UNIQUE,UNKNOWN,UNNEST,UPDATE,UPPER,USAGE,USER,USING,VALUE,VALUE_OF,VALUES,VAR_POP,VAR_SAMP,VARBINARY,VARCHAR,"
    "VARYING,VERSIONING,VIEW,WHEN,WHENEVER,WHERE,WIDTH_BUCKET,WINDOW,WITH,WITHIN,WITHOUT,WORK,WRITE,YEAR,ZONE";

// The set is built on the first call and kept; C++ runs the initialiser once even when threads
// race for it. Its entries are views into the constant's text, which lives for the whole run.
// Splitting "ABS,ABSOLUTE" finds the comma at 3, stores "ABS" and goes on at 4.
const std::unordered_set<std::string_view>& ReservedWords() {
    static const std::unordered_set<std::string_view> words = [] {
        std::unordered_set<std::string_view> out;
        size_t at = 0;
        while (at < kReservedWords.size()) {
            size_t comma = kReservedWords.find(',', at);
            // The last word has no comma after it, so the end of the text stands in for one; the
            // next start then lies past the end and the loop stops.
            if (comma == std::string_view::npos) comma = kReservedWords.size();
            out.insert(kReservedWords.substr(at, comma - at));
            at = comma + 1;
        }
        return out;
    }();
    return words;
}

// Fixed ranges keep the answer independent of the locale. The bytes of a non-ASCII UTF-8 character
// fall outside them, so a name with an accented letter is not plain and gets delimited.
bool AsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool IsPlainIdentifier(const std::string& name) {
    // The empty test must come first, because the first character is looked at next. "_a1" passes,
    // "1a" does not.
    if (name.empty() || !(AsciiLetter(name[0]) || name[0] == '_')) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return AsciiLetter(c) || (c >= '0' && c <= '9') || c == '_'; });
}

bool IsSqlReservedWord(const std::string& name) {
    std::string upper = name;
    // The word set is in upper case, so the copy is raised to match. Whole words are compared:
    // "Select" is found as SELECT, "selected" is not.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ReservedWords().count(upper) > 0;
}

// The braces fill the struct by position, so the order here must follow its fields: quote, then
// foldCase.
IdentifierRules IdentifierRulesOf(odbccon& con) { return {con.IdentifierQuote(), con.IdentifierCase()}; }

std::string DelimitedIdentifier(const std::string& name, const std::string& quote) {
    // The quote must not be empty from here on: an empty one would match at every position and
    // advance by zero, and the loop below would not end.
    const std::string q = quote.empty() || quote == " " ? std::string("\"") : quote;
    std::string out = q;
    for (size_t at = 0; at < name.size();) {
        // The quote is compared as a whole text, so one of several characters works too. With a
        // double quote, a"b becomes "a""b", and an empty name becomes just the two outer quotes.
        if (name.compare(at, q.size(), q) == 0) {
            out += q + q;
            at += q.size();
        } else {
            out += name[at++];
        }
    }
    return out + q;
}

std::string SqlNameFromSource(const std::string& name, const IdentifierRules& rules) {
    // Letter case plays no part here: "Total" stays bare, while "order" (reserved) and "net price"
    // (a blank) are delimited.
    if (IsPlainIdentifier(name) && !IsSqlReservedWord(name)) return name;
    return DelimitedIdentifier(name, rules.quote);
}

// Under upper-case folding "TOTAL" stays bare, but "Total" is delimited, since the bare form would
// be read as TOTAL and miss the column.
std::string SqlNameFromCatalog(const std::string& name, const IdentifierRules& rules) {
    auto has = [&](char lo, char hi) {
        return std::any_of(name.begin(), name.end(), [&](char c) { return c >= lo && c <= hi; });
    };
    // Any other folding code leaves this true, so only the form and the reserved words decide.
    bool folded = true;
    if (rules.foldCase == SQL_IC_UPPER) folded = !has('a', 'z');
    else if (rules.foldCase == SQL_IC_LOWER) folded = !has('A', 'Z');
    if (folded && IsPlainIdentifier(name) && !IsSqlReservedWord(name)) return name;
    return DelimitedIdentifier(name, rules.quote);
}

}  // namespace vt
