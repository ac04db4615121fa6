// The md array calls, built from the host's own request macros so that a build for the unit
// (32-bit PowerPC) gets the unit's request numbers.
#pragma once

#include <cstdint>
#include <stddef.h> // the block layer's request macros name size_t unqualified
#include <linux/fs.h>
#include <linux/major.h>
#include <linux/raid/md_u.h>
#include <sys/ioctl.h>

namespace quor {

// The appliance kernel's rebuild-state call fills three 32-bit words: rebuild active, then two
// progress values.
struct MdRebuildWords {
    uint32_t w[3];
};

} // namespace quor

#define QUOR_MD_GET_REBUILD_STATUS _IOR(MD_MAJOR, 0x60, quor::MdRebuildWords)

static_assert(sizeof(mdu_array_info_t) == 72);
static_assert(sizeof(quor::MdRebuildWords) == 12);
#if defined(__powerpc__) && !defined(__powerpc64__)
static_assert(GET_ARRAY_INFO == 0x40480911);
static_assert(BLKGETSIZE64 == 0x40041272);
static_assert(QUOR_MD_GET_REBUILD_STATUS == 0x400C0960);
#endif
