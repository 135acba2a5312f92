// "ODBC;" sources: not built yet. The engine refuses them with a clear
// description until this backend is written over the odbc/ layer.
#include "deskdb/backend.h"
#include "deskdb/util.h"

namespace vt::deskdb {
std::unique_ptr<Backend> MakeOdbcBackend(const std::string&, const std::string&, const Variant&, bool) {
    Fail(errNoInstallableIsam, "Could not find installable ISAM: ODBC data sources cannot be opened through this engine yet.");
}
}  // namespace vt::deskdb
