// The one error record of the process, shared by the files of this folder.
#pragma once

namespace quor::error {

struct Record {
    int code = 0;
    const char *file = nullptr;
    int line = 0;
    void *frames[64] = {};
    int frameCount = 0;
    char **symbols = nullptr;
};

Record &record();
void captureStack(Record &r);

} // namespace quor::error
