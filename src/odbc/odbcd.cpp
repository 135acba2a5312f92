#include "odbc/odbc_errors.h"
#include "odbc/odbcd.h"

#include <vector>

#include "common/errors.h"
#include "common/host.h"
#include "common/shared.h"
#include "odbc/odbccon.h"

namespace vt {

SQLHENV gEnv = nullptr;

Collection& gConnections() {
    // Never destroyed: connections still open when the process ends are
    // left to it, not disconnected while the drivers go away.
    static Collection* c = new Collection;
    return *c;
}

Variant AllocEnv() {
    if (gEnv != nullptr) FreeEnv();
    SQLHENV env = nullptr;
    int32_t r = Rc(SQLAllocEnv(&env));
    if (!SqlOk(r)) {
        host().MsgBox("SqlAlloc returned: " + std::to_string(r), vbOKOnly, "ODBC ERROR");
        return Variant(false);
    }
    gEnv = env;
    return Variant(true);
}

bool FreeEnv() {
    if (gEnv == nullptr) return true;
    // Each disconnect removes its connection from the registry.
    std::vector<std::shared_ptr<odbccon>> cons;
    for (int32_t i = 1; i <= gConnections().Count(); ++i)
        if (auto c = gConnections().Item(i).AsObject<odbccon>()) cons.push_back(c);
    for (auto& c : cons) {
        if (c->Disconnect() || c->Free()) continue;
        // A driver refuses to disconnect in the middle of a transaction,
        // and SQLite ODBC takes a rollback for done while autocommit is on
        // (a transaction a failed commit left open stays so): the
        // transaction is rolled back with autocommit off.
        c->SetACOff();
        c->Rollback();
        c->Disconnect();
    }
    int32_t r = Rc(SQLFreeEnv(gEnv));
    if (!SqlOk(r)) RaiseErr(errFreeEnv);
    gEnv = nullptr;
    return true;
}

Variant DataSources() {
    struct Source {
        std::string name, description;
    };
    std::vector<Source> found;
    if (gEnv != nullptr) {
        SQLUSMALLINT direction = SQL_FETCH_FIRST;
        for (;;) {
            unsigned char name[33] = {0};
            unsigned char desc[257] = {0};
            SQLSMALLINT nameLen = 0, descLen = 0;
            SQLRETURN r = SQLDataSources(gEnv, direction, name, 33, &nameLen, desc, 256, &descLen);
            if (r != SQL_SUCCESS) break;
            // The reported lengths can exceed the buffers when a text was cut, hence the caps.
            found.push_back({BytesToString(name, 0, Min(nameLen, 32)), BytesToString(desc, 0, Min(descLen, 256))});
            direction = SQL_FETCH_NEXT;
        }
    }
    if (found.empty()) return Variant::Null();
    // Two sources give rows 0..1.
    Variant arr = Variant::Array2(vVariant, 0, static_cast<int32_t>(found.size()) - 1, 0, 2);
    for (size_t i = 0; i < found.size(); ++i) {
        int32_t row = static_cast<int32_t>(i);
        arr.At(row, 0) = Variant(found[i].name);
        arr.At(row, 1) = Variant(found[i].description);
    }
    return arr;
}

}  // namespace vt
