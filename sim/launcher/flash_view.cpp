/*
 * Works out each flash device's window in the image and a hash of its bytes, so a run's report can
 * tell which windows changed. Windows come from the flash driver's layout file, and HashWindows
 * reads each one from the image. WindowsOf returns cached windows when the cache file's first
 * record matches a key built from the image's size, its modification time and a hash of the layout
 * text. Otherwise it parses, hashes and then calls CacheWindows, which rewrites the cache file
 * only when its text differs.
 */
#include "launcher/flash_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "common/records.h"
#include "common/settings.h"

namespace quor::sim {

// Text after '#' is dropped. "base ADDR" sets the base for the lines after it, and a line whose
// first word starts with "mtd" and has at least three words defines a window. An ADDR of "-"
// places the window right after the previous one. Example: base 0x1000000, then "mtd0 0x1000000
// 0x40000" and "mtd1 - 0x20000", give mtd0 at offset 0 with size 0x40000 and mtd1 at offset
// 0x40000. A repeated name replaces its earlier window.
std::map<std::string, Window> ReadLayoutWindows(const std::string &layoutPath)
{
    std::map<std::string, Window> out;
    std::istringstream in(ReadFile(layoutPath));
    std::string line;
    uint64_t base = 0, next = 0;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find('#'));
        auto w = SplitWords(line);
        if (w.size() >= 2 && w[0] == "base")
            base = static_cast<uint64_t>(ParseNumber(w[1]));
        if (w.size() < 3 || w[0].rfind("mtd", 0) != 0)
            continue;
        Window win;
        uint64_t addr = w[1] == "-" ? base + next : static_cast<uint64_t>(ParseNumber(w[1]));
        win.offset = addr - base;
        win.size = static_cast<uint64_t>(ParseNumber(w[2]));
        next = win.offset + win.size;
        out[w[0]] = win;
    }
    return out;
}

// If the image cannot be opened, every hash keeps its old value. Each window is read in chunks of
// up to 128 KiB, mixing whole 8-byte words and then the leftover bytes of each read, with the hash
// seeded by the window size. A read returning 0 or an error ends that window, which keeps the hash
// of the bytes read so far.
void HashWindows(const std::string &imagePath, std::map<std::string, Window> *windows)
{
    int fd = open(imagePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<uint64_t> buf(1 << 14);
    for (auto &[name, w] : *windows) {
        uint64_t h = 0x9E3779B97F4A7C15ull ^ w.size;
        uint64_t done = 0;
        while (done < w.size) {
            size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size() * 8, w.size - done));
            ssize_t n = pread(fd, buf.data(), want, static_cast<off_t>(w.offset + done));
            if (n <= 0)
                break;
            size_t words = static_cast<size_t>(n) / 8;
            for (size_t i = 0; i < words; ++i)
                h = (h ^ buf[i]) * 0x100000001B3ull + (h >> 29);
            for (size_t i = words * 8; i < static_cast<size_t>(n); ++i)
                h = (h ^ reinterpret_cast<unsigned char *>(buf.data())[i]) * 0x100000001B3ull;
            done += static_cast<uint64_t>(n);
        }
        w.hash = h;
    }
    close(fd);
}

namespace {

// What the cache is valid for: the image's size and modification time, and the layout text.
std::string CacheKey(const std::string &imagePath, const std::string &layoutPath)
{
    struct stat sb;
    // When the image cannot be stat'ed the key is "", and WindowsOf then never uses the cache.
    if (stat(imagePath.c_str(), &sb) != 0)
        return "";
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : ReadFile(layoutPath))
        h = (h ^ c) * 0x100000001b3ull;
    return std::to_string(sb.st_size) + ":" + std::to_string(sb.st_mtim.tv_sec) + "." +
           std::to_string(sb.st_mtim.tv_nsec) + ":" + std::to_string(h);
}

} // namespace

std::map<std::string, Window> WindowsOf(const std::string &imagePath, const std::string &layoutPath,
                                        const std::string &cachePath)
{
    std::string key = CacheKey(imagePath, layoutPath);
    auto records = ReadRecords(cachePath);
    // The cache's first record holds only the key, and each later record holds device, offset,
    // size and hash. Reading stops at the first record without exactly four fields and returns the
    // windows read so far.
    if (!key.empty() && !records.empty() && records[0].size() == 1 && records[0][0] == key) {
        std::map<std::string, Window> cached;
        for (size_t i = 1; i < records.size(); ++i) {
            const auto &r = records[i];
            if (r.size() != 4)
                break;
            cached[r[0]] = Window{std::stoull(r[1]), std::stoull(r[2]), std::stoull(r[3])};
        }
        return cached;
    }
    auto windows = ReadLayoutWindows(layoutPath);
    HashWindows(imagePath, &windows);
    CacheWindows(imagePath, layoutPath, cachePath, windows);
    return windows;
}

void CacheWindows(const std::string &imagePath, const std::string &layoutPath, const std::string &cachePath,
                  const std::map<std::string, Window> &windows)
{
    std::string text = FormatRecord({CacheKey(imagePath, layoutPath)});
    for (const auto &[dev, w] : windows)
        text += FormatRecord({dev, std::to_string(w.offset), std::to_string(w.size), std::to_string(w.hash)});
    // Most runs leave the flash as it was: the cache stands and is not written again.
    if (ReadFile(cachePath) != text)
        WriteFile(cachePath, text);
}

} // namespace quor::sim
