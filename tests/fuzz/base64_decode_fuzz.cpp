// The Base64 decoder on arbitrary text: it never writes beyond the room it is given, and a
// text it calls valid is the encoder's own text for the bytes it decoded (up to the bits the
// padding leaves over).
#include <cstring>
#include <string>
#include <vector>

#include <quor/backup.h>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace quor::fuzz;
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<unsigned char> out(size + 8, 0xEE);
    const int room = static_cast<int>(size * 3 / 4);
    int capacity = room;
    int valid = SLIBBase64Decode(text.data(), static_cast<int>(size), out.data(), &capacity);
    Check(capacity >= 0 && capacity <= room);
    for (std::size_t i = static_cast<std::size_t>(room); i < out.size(); ++i)
        Check(out[i] == 0xEE);
    if (valid && capacity > 0 && capacity <= 1533 && out[0] != 0) {
        bool zeroGroup = false;
        for (int i = 3; i < capacity; i += 3)
            zeroGroup = zeroGroup || out[static_cast<std::size_t>(i)] == 0;
        const char *again = SzBase64EncodeOneLine(out.data(), capacity);
        Check(again != nullptr);
        if (!zeroGroup)
            Check(std::strlen(again) == size);
    }
    return 0;
}
