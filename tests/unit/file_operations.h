// Every operation that changes a settings file and every one that reads it, as tables, for the
// tests that put a file in a state no operation may accept (tests/unit/file_faults_test.cpp,
// tests/appliance/file_faults_test.cpp).
#pragma once

#include <quor/error.h>
#include <quor/file.h>
#include <quor/hash.h>

#include <functional>
#include <vector>

namespace quor::test {

// Runs call with a fresh hash holding one pair.
inline int withHash(const std::function<int(PSLIBSZHASH)> &call)
{
    PSLIBSZHASH h = PshSLIBSzHashAlloc(512);
    SLIBSzHashSetValue(&h, "key", "from the hash");
    int r = call(h);
    SLIBSzHashFree(h);
    return r;
}

// One changing operation on the file at a path.
struct Change {
    const char *name;
    std::function<int(const char *)> call;
    // The code when the file may be read but not written by this process: operations that
    // open the file for writing fail at the open, the others when giving the owner.
    int notWritableCode = QUOR_ERR_FILE_WRITE_FAILED;
};

// Every changing operation of the key/value and line files, each made to change the file.
inline std::vector<Change> changes()
{
    return {
        {"SLIBFileSetKeyValue", [](const char *f) { return SLIBFileSetKeyValue(f, "key", "changed", nullptr); }},
        {"SLIBFileSetKeyValue new key", [](const char *f) { return SLIBFileSetKeyValue(f, "new", "v", nullptr); }},
        {"SLIBFileRemoveKey", [](const char *f) { return SLIBFileRemoveKey(f, "key"); }},
        {"SLIBFileReplaceSubStr", [](const char *f) { return SLIBFileReplaceSubStr(f, "line", "LINE"); }},
        {"SLIBFileAddLine at the top", [](const char *f) { return SLIBFileAddLine(f, nullptr, "top", 0); },
         QUOR_ERR_FILE_OPEN_FAILED},
        {"SLIBFileAddLine appended", [](const char *f) { return SLIBFileAddLine(f, nullptr, "end", OP_ADD_AFTER); },
         QUOR_ERR_FILE_OPEN_FAILED},
        {"SLIBFileAddLine after a line", [](const char *f) { return SLIBFileAddLine(f, "key=", "x", OP_ADD_AFTER); },
         QUOR_ERR_FILE_OPEN_FAILED},
        {"SLIBFileSetLine", [](const char *f) { return SLIBFileSetLine(f, "key=", "key=2", OP_MATCH_HEAD); }},
        {"SLIBFileSetLine delete", [](const char *f) { return SLIBFileSetLine(f, "key=", nullptr, OP_MATCH_HEAD); }},
        {"SLIBFileSetKeys",
         [](const char *f) {
             return withHash([f](PSLIBSZHASH h) { return SLIBFileSetKeys(f, h, nullptr, nullptr); });
         }},
        {"ErrSLIBFileAddSection",
         [](const char *f) {
             return withHash([f](PSLIBSZHASH h) { return ErrSLIBFileAddSection(f, "new", h, nullptr); });
         },
         QUOR_ERR_FILE_OPEN_FAILED},
        {"ErrSLIBFileSetSection",
         [](const char *f) {
             return withHash([f](PSLIBSZHASH h) { return ErrSLIBFileSetSection(f, "sect", "renamed", h, nullptr); });
         }},
        {"SLIBFileModifySection delete",
         [](const char *f) { return SLIBFileModifySection(f, "sect", nullptr, nullptr, 0, nullptr); }},
    };
}

// Every reader, which must report an unopenable file the same way.
inline std::vector<Change> reads()
{
    return {
        {"SLIBFileGetKeyValue", [](const char *f) { return SLIBFileGetKeyValue(f, "key", nullptr, 0, 0); }},
        {"SLIBFileGetLine",
         [](const char *f) {
             char b[8];
             return SLIBFileGetLine(f, "key", b, sizeof b, 0);
         }},
        {"SLIBFileGetKeys",
         [](const char *f) { return withHash([f](PSLIBSZHASH h) { return SLIBFileGetKeys(f, nullptr, &h, "="); }); }},
        {"SLIBFileGetSection",
         [](const char *f) { return withHash([f](PSLIBSZHASH h) { return SLIBFileGetSection(f, "sect", &h); }); }},
    };
}

} // namespace quor::test
