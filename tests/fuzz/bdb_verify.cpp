// Berkeley DB's own verifier, kept in a file of its own: its header and the 1.85 header the
// library uses declare the same names differently.
#include <db.h>

#include "bdb_verify.h"

namespace quor::fuzz {

namespace {
void quiet(const DB_ENV *, const char *, const char *) {}
} // namespace

bool VerifiedStore(const std::string &path)
{
    DB *db = nullptr;
    if (db_create(&db, nullptr, 0) != 0)
        return false;
    db->set_errcall(db, quiet);
    // The handle is gone after verify, whatever the result.
    return db->verify(db, path.c_str(), nullptr, nullptr, 0) == 0;
}

} // namespace quor::fuzz
