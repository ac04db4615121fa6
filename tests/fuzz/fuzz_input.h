// Shared plumbing of the settings-file fuzz targets: an input is cut into a few text fields
// (separated by NUL bytes) and a file body that the readers take from a real file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quor::fuzz {

struct Input {
    std::vector<std::string> fields; // NUL-free texts before the body
    std::string body;                // may hold any byte, NULs included
};

// The first `nFields` NUL-terminated pieces become fields; the rest is the body.
Input Split(const uint8_t *data, size_t size, int nFields);

// A file of this process holding `body`; the same path every call so that runs stay cheap.
const std::string &WriteBody(const std::string &body);

// A second file for the operations that rewrite: a fresh copy of `body` each call.
const std::string &WriteScratch(const std::string &body);

// The folder of those files, made once a process in memory, for targets with files of their own.
const std::string &ScratchDir();

std::string ReadAll(const std::string &path);

// The body cut at each "\n" (a final piece without one included, empty or not).
std::vector<std::string> Lines(const std::string &body);

// A broken property is a crash for the fuzzer, whatever the build's assertions.
void Check(bool ok);

} // namespace quor::fuzz
