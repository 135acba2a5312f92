// Backends not yet available in this build.
#include "deskdb/backend.h"
#include "deskdb/util.h"

namespace vt::deskdb {
[[noreturn]] static void NotBuilt(const char* k) {
    Fail(errNoInstallableIsam, std::string("Could not find installable ISAM: the ") + k + " driver is not built.");
}
std::unique_ptr<Backend> MakeOdbcBackend(const std::string&, const std::string&, const Variant&, bool) { NotBuilt("ODBC"); }
}  // namespace vt::deskdb
