// What the report says about the flash: each device's window before and after the run, whether
// its contents changed (the byte counters are the flash driver client's).
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace quor::sim {

struct Window {
    uint64_t offset = 0; // into the image
    uint64_t size = 0;
    uint64_t hash = 0;
};

// Device windows ("mtd0".."mtd7") of a layout file of the flash driver.
std::map<std::string, Window> ReadLayoutWindows(const std::string &layoutPath);
// Fills each window's hash from the image.
void HashWindows(const std::string &imagePath, std::map<std::string, Window> *windows);

// The windows of a layout with their hashes, from the cache file when it was written for this
// very image (size and modification time) and layout, else hashed now. Reading a whole flash
// image at every start would cost more than the rest of a unit's start.
std::map<std::string, Window> WindowsOf(const std::string &imagePath, const std::string &layoutPath,
                                        const std::string &cachePath);
void CacheWindows(const std::string &imagePath, const std::string &layoutPath, const std::string &cachePath,
                  const std::map<std::string, Window> &windows);

} // namespace quor::sim
