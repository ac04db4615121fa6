// Steps shared by the password hashes.
#pragma once

#include <quor/encoding.h>
#include <quor/error.h>

namespace quor::encoding {

// The arguments every SMB password hash takes: a password, and an output of at least
// QUOR_SMB_HASH_SIZE bytes. false with the code set otherwise.
inline bool smb_hash_args_ok(const char *password, const unsigned char *out, int cbOut)
{
    if (!password || !out) {
        QUOR_ERR(QUOR_ERR_BAD_PARAMETER);
        return false;
    }
    if (cbOut < QUOR_SMB_HASH_SIZE) {
        QUOR_ERR(QUOR_ERR_BUFFER_TOO_SMALL);
        return false;
    }
    return true;
}

} // namespace quor::encoding
