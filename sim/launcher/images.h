// Build-time generation of profiles (settings, root tree, flash image and layout) and of
// update packages (VERSION and image files), so that no large binary is kept in the sources.
#pragma once

#include <cstdint>
#include <string>

namespace quor::sim {

// Deterministic filler for images: the same seed text gives the same bytes on every host.
class ImageBytes {
public:
    explicit ImageBytes(const std::string &seed);
    void Fill(uint8_t *data, size_t size);

private:
    uint64_t state_;
};

// Writes size bytes: length bytes of filler from seed, the rest 0xFF (erased flash).
bool WriteImage(const std::string &path, const std::string &seed, uint64_t length, uint64_t size);

// src: sim/profiles/<name> (unit.conf, root/); the profile named by its "base" key is laid
// down first. out: the built profile with unit.conf, root/, flash.img and flash.layout.
bool BuildProfile(const std::string &profilesDir, const std::string &name, const std::string &out, std::string *error);

// src: sim/packages/<name> (package.conf, files/); out: VERSION and the image files.
bool BuildPackage(const std::string &src, const std::string &out, std::string *error);

// Copies a directory tree (files, directories, symlinks, modes).
bool CopyTree(const std::string &from, const std::string &to, std::string *error);

} // namespace quor::sim
