// A refused prepare keeps its diagnostic for the caller, whatever the
// row-set size, and leaves the handle fit for the next catalog call.
#include "odbc/odbc_test_env.h"
#include "odbc/odbcstmt.h"
#include "support/recording_host.h"

namespace odbctest {
namespace {

class PrepareDiagnostics : public BothDb {};
ODBCTEST_BOTH_DB(PrepareDiagnostics);

TEST_P(PrepareDiagnostics, RefusedPrepareKeepsItsMessageAtEveryRowSetSize) {
    for (int16_t rows : {int16_t{1}, int16_t{250}, int16_t{1000}}) {
        SCOPED_TRACE(rows);
        testsupport::RecordingHost host;
        // SQLite refuses at the prepare; psqlODBC at the description.
        ASSERT_FALSE(st->Prep("select * from no_such_table_prep", vt::Variant(rows)));
        st->Errd();
        ASSERT_EQ(host.boxes.size(), 1u);
        EXPECT_EQ(host.boxes[0].prompt.rfind("SQL error. Code = ", 0), 0u) << host.boxes[0].prompt;
        EXPECT_NE(host.boxes[0].prompt.find("no_such_table_prep"), std::string::npos) << host.boxes[0].prompt;

        // A catalog call next reads its rows one at a time into its own
        // one-row buffers.
        vt::Variant list = st->TableList(vt::Variant::Null(), vt::Variant::Null(), vt::Variant("%"), vt::Variant::Null());
        EXPECT_FALSE(list.IsError()) << "error " << (list.IsError() ? list.IntValue() : 0);
    }
}

}  // namespace
}  // namespace odbctest
