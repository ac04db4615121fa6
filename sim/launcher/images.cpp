/*
 * Generates built profiles and update packages from small text descriptions. BuildProfile merges a
 * profile's unit.conf over its chain of bases, copies each root tree base first, then writes
 * flash.layout and a flash.img: all erased bytes, overwritten by each partition's filler or, in
 * redboot mode, by an encoded FIS directory. BuildPackage writes VERSION, one filler image per
 * file_ key and the package digests. All filler comes from ImageBytes, seeded by a hash of a seed
 * text, so equal seed texts give equal bytes. Writing goes through FillRegion and WriteAt, which
 * loop over partial pwrite calls.
 */
#include "launcher/images.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/settings.h"
#include "launcher/package_digests.h"
#include "mtd/mtd.h"

namespace fs = std::filesystem;

namespace quor::sim {

namespace {

// FNV-1a over the seed text's bytes; the result becomes the filler's starting state, so it only
// has to be stable across hosts.
uint64_t Fnv1a(const std::string &text)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

// Upper-case hexadecimal with a 0x prefix, for example 65536 gives "0x10000"; used for the numbers
// in the layout file.
std::string Hex(uint64_t v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// One partition from a part_ key. device is the N of mtdN, size is the partition's extent in
// flash, and length is how many of those bytes hold filler (ParseParts accepts no length above
// size); the rest stays erased.
struct Part {
    int device = -1;
    std::string name;
    uint64_t address = 0; // redboot: flash address; msys: computed offset
    uint64_t size = 0;
    uint64_t length = 0;
    bool locked = false;
};

// Empty fields between commas are kept, so "a,,b" gives three items, while a trailing comma adds
// no empty item because getline stops at the end of the text.
std::vector<std::string> SplitComma(const std::string &text)
{
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(text);
    while (std::getline(in, item, ','))
        out.push_back(item);
    return out;
}

// Sets *error when one is given and returns false, so callers can write return Fail(...).
bool Fail(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
    return false;
}

// Settings of a profile with its bases' settings underneath.
bool LoadProfileSettings(const std::string &profilesDir, const std::string &name, Settings *out,
                         std::vector<std::string> *chain, std::string *error)
{
    if (chain->size() > 8)
        return Fail(error, "profile bases nest too deep at " + name);
    auto s = Settings::Load(profilesDir + "/" + name + "/unit.conf", error);
    if (!s)
        return false;
    std::string base = s->Get("base");
    // The base is applied to out before this profile's own keys, so a key set in both ends with
    // the derived profile's value, and chain ends up listing names base first.
    if (!base.empty() && !LoadProfileSettings(profilesDir, base, out, chain, error))
        return false;
    chain->push_back(name);
    for (const auto &[k, v] : s->All())
        if (k != "base")
            out->Set(k, v);
    return true;
}

// The RedBoot FIS directory, encoded as the update program decodes it: one entry per
// partition, then erased flash.
std::vector<uint8_t> FisDirectory(const std::vector<Part> &parts, uint64_t size)
{
    // The buffer starts erased; an entry that would run past size is dropped with all after it, so
    // a directory partition too small for every entry lists only the first ones.
    std::vector<uint8_t> dir(size, 0xFF);
    size_t at = 0;
    for (const Part &p : parts) {
        if (at + QUOR_FIS_ENTRY_SIZE > size)
            break;
        QUORFISEntry e{};
        // e is zero-initialised and the copy stops one byte short of the field, so the name always
        // ends in a zero byte.
        std::memcpy(e.szName, p.name.data(), std::min<size_t>(p.name.size(), QUOR_FIS_NAME_SIZE - 1));
        e.ulFlashBase = static_cast<uint32_t>(p.address);
        e.ulSize = static_cast<uint32_t>(p.size);
        e.ulDataLength = static_cast<uint32_t>(p.length);
        QUORFISEntryEncode(&e, dir.data() + at);
        at += QUOR_FIS_ENTRY_SIZE;
    }
    return dir;
}

// Repeats pwrite at the advancing offset until every byte is out; EINTR is retried, while an error
// or a zero-byte write returns false.
bool WriteAt(int fd, const uint8_t *data, size_t size, uint64_t offset)
{
    while (size) {
        ssize_t n = pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Writes size bytes at offset in 64 KiB chunks, the first length of them filler and the rest 0xFF.
// Example: length 0x18000 and size 0x20000 give one full filler chunk, then 0x8000 filler bytes
// followed by 0x8000 bytes of 0xFF. The generator advances only for filler bytes, so the same seed
// and length give the same data whatever size is.
bool FillRegion(int fd, const std::string &seed, uint64_t offset, uint64_t length, uint64_t size)
{
    ImageBytes bytes(seed);
    std::vector<uint8_t> chunk(1 << 16);
    for (uint64_t done = 0; done < size;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - done));
        size_t data = done < length ? static_cast<size_t>(std::min<uint64_t>(n, length - done)) : 0;
        bytes.Fill(chunk.data(), data);
        std::memset(chunk.data() + data, 0xFF, n - data);
        if (!WriteAt(fd, chunk.data(), n, offset + done))
            return false;
        done += n;
    }
    return true;
}

} // namespace

ImageBytes::ImageBytes(const std::string &seed) : state_(Fnv1a(seed)) {}

void ImageBytes::Fill(uint8_t *data, size_t size)
{
    // splitmix64: fast, and good enough that images never look alike by accident.
    size_t i = 0;
    while (i < size) {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        // Each 64-bit output gives up to eight bytes, lowest byte first; a tail shorter than eight
        // drops the rest of that output, so the stream depends on how the sizes of successive Fill
        // calls split it.
        for (int b = 0; b < 8 && i < size; ++b, ++i)
            data[i] = static_cast<uint8_t>(z >> (8 * b));
    }
}

bool WriteImage(const std::string &path, const std::string &seed, uint64_t length, uint64_t size)
{
    // The file is created or truncated; it is closed even when filling failed, and both the fill
    // and the close must succeed.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = FillRegion(fd, seed, 0, length, size);
    return close(fd) == 0 && ok;
}

bool CopyTree(const std::string &from, const std::string &to, std::string *error)
{
    std::error_code ec;
    fs::create_directories(to, ec);
    // overwrite_existing lets a later copy into the same target replace files of an earlier one,
    // which BuildProfile relies on when layering root trees.
    fs::copy(from, to,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing, ec);
    if (ec)
        return Fail(error, "copy " + from + " to " + to + ": " + ec.message());
    return true;
}

namespace {

// The profile's "part_" keys: "mtdN,name,address,size,length[,locked]" ("-" as the address:
// right after the previous partition).
bool ParseParts(const Settings &s, const std::string &name, uint64_t base, uint64_t size, uint64_t erase,
                std::vector<Part> *parts, std::string *error)
{
    // next is the end of the previous accepted partition relative to base, so "-" places a
    // partition right after the one before it in key order.
    uint64_t next = 0;
    for (const std::string &key : s.KeysWithPrefix("part_")) {
        if (s.Get(key).empty())
            continue; // a base profile's partition this one does not have
        auto f = SplitComma(s.Get(key));
        // The first field must begin with "mtd"; the number after those three letters is the
        // device.
        if (f.size() < 5 || f[0].rfind("mtd", 0) != 0)
            return Fail(error, name + ": " + key + " must be \"mtdN,name,address,size,length[,locked]\"");
        Part p;
        bool o1 = true, o2 = true, o3 = true, o4 = true;
        p.device = static_cast<int>(ParseNumber(f[0].substr(3), &o1));
        p.name = f[1];
        if (f[2] == "-") {
            p.address = base + next;
        } else {
            p.address = static_cast<uint64_t>(ParseNumber(f[2], &o2));
        }
        p.size = static_cast<uint64_t>(ParseNumber(f[3], &o3));
        p.length = static_cast<uint64_t>(ParseNumber(f[4], &o4));
        p.locked = f.size() > 5 && f[5] == "locked";
        // Rejects unparsed numbers, a partition outside the flash window, an offset or size that
        // is not a multiple of the erase size, filler longer than the partition and names over 15
        // characters. Example: with base 0 and erase size 0x10000, an address of 0x28000 fails the
        // alignment test.
        if (!o1 || !o2 || !o3 || !o4 || p.address < base || p.address - base + p.size > size ||
            (p.address - base) % erase || p.size % erase || p.length > p.size || p.name.size() > 15)
            return Fail(error,
                        name + ": " + key +
                            " lies outside the flash, is not erase-block aligned or its image is larger than it");
        next = p.address - base + p.size;
        parts->push_back(p);
    }
    return true;
}

// The flash driver's layout file of the profile's partitions.
std::string LayoutText(const std::string &name, bool msys, uint64_t base, uint64_t size, uint64_t erase,
                       const std::vector<Part> &parts)
{
    // Redboot layouts carry base, size, erasesize and each partition's absolute address; msys
    // layouts write "-" as the address and add datalen. The map orders lines by device number, and
    // two parts on the same device leave only the later one.
    std::string layout = "# flash of profile " + name + ", generated\n";
    layout += std::string("mode ") + (msys ? "msys" : "redboot") + "\n";
    if (!msys)
        layout += "base " + Hex(base) + "\nsize " + Hex(size) + "\nerasesize " + Hex(erase) + "\n";
    std::map<int, const Part *> byDevice;
    for (const Part &p : parts)
        byDevice[p.device] = &p;
    for (const auto &[dev, p] : byDevice) {
        layout += "mtd" + std::to_string(dev) + " ";
        layout += msys ? std::string("-") : Hex(p->address);
        layout += " " + Hex(p->size);
        if (msys)
            layout += " datalen=" + std::to_string(p->length);
        if (p->locked)
            layout += " locked";
        layout += "\n";
    }
    return layout;
}

} // namespace

bool BuildProfile(const std::string &profilesDir, const std::string &name, const std::string &out, std::string *error)
{
    Settings s;
    std::vector<std::string> chain;
    if (!LoadProfileSettings(profilesDir, name, &s, &chain, error))
        return false;
    std::error_code ec;
    // out is removed first so that files from an earlier build never linger in the result.
    fs::remove_all(out, ec);
    fs::create_directories(out + "/root", ec);
    if (ec)
        return Fail(error, "cannot create " + out + ": " + ec.message());
    for (const std::string &p : chain)
        if (fs::exists(profilesDir + "/" + p + "/root") &&
            !CopyTree(profilesDir + "/" + p + "/root", out + "/root", error))
            return false;
    // profile records the name that was asked for, not the base it inherited from.
    s.Set("profile", name);

    std::string mode = s.Get("flash_mode", "redboot");
    // Mode none ends with settings and root tree only; no flash layout or image is written.
    if (mode == "none") {
        if (!WriteFile(out + "/unit.conf", s.Format()))
            return Fail(error, "cannot write unit.conf");
        return true;
    }
    bool msys = mode == "msys";
    if (!msys && mode != "redboot")
        return Fail(error, name + ": flash_mode must be redboot, msys or none");
    s.Set("msys", msys ? "yes" : "no");
    bool ok = true, good = true;
    // Msys mode ignores flash_base, flash_size and flash_erasesize and uses its fixed base 0,
    // erase size 16384 and flash size.
    uint64_t base = msys ? 0 : static_cast<uint64_t>(s.Number("flash_base", 0, &ok));
    good &= ok;
    uint64_t size = msys ? 967ull * 16384 : static_cast<uint64_t>(s.Number("flash_size", 0, &ok));
    good &= ok;
    uint64_t erase = msys ? 16384 : static_cast<uint64_t>(s.Number("flash_erasesize", 0x10000, &ok));
    good &= ok;
    if (!good || size == 0 || erase == 0 || size % erase)
        return Fail(
            error, name + ": flash_base, flash_size and flash_erasesize must be numbers, size a multiple of erasesize");
    // Without flash_seed the seed is model/buildnumber, so builds of the same model and build
    // number get the same flash contents.
    std::string seed = s.Get("flash_seed", s.Get("model") + "/" + s.Get("buildnumber"));

    std::vector<Part> parts;
    if (!ParseParts(s, name, base, size, erase, &parts, error))
        return false;
    if (parts.empty())
        return Fail(error, name + ": no part_ keys for the flash");

    std::string layout = LayoutText(name, msys, base, size, erase, parts);
    if (!WriteFile(out + "/flash.layout", layout))
        return Fail(error, "cannot write flash.layout");

    std::string image = out + "/flash.img";
    int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Fail(error, "cannot create " + image);
    // The whole image is written erased first; partitions then overwrite their own windows, so
    // gaps between partitions stay 0xFF.
    bool written = FillRegion(fd, "", 0, 0, size); // erased flash
    for (const Part &p : parts) {
        uint64_t off = p.address - base;
        // In redboot mode a partition named exactly "FIS Directory" receives the encoded directory
        // of all parts instead of filler.
        if (!msys && p.name == "FIS Directory") {
            auto dir = FisDirectory(parts, p.size);
            written &= WriteAt(fd, dir.data(), dir.size(), off);
        } else {
            // Each partition's seed is the image seed plus its name, so partitions differ from one
            // another but repeat across builds.
            written &= FillRegion(fd, seed + "/" + p.name, off, p.length, p.size);
        }
    }
    // written collects every step, so all partitions are attempted and the file is closed before a
    // single error is reported.
    if (close(fd) != 0 || !written)
        return Fail(error, "cannot write " + image);
    if (!WriteFile(out + "/unit.conf", s.Format()))
        return Fail(error, "cannot write unit.conf");
    return true;
}

bool BuildPackage(const std::string &src, const std::string &out, std::string *error)
{
    auto s = Settings::Load(src + "/package.conf", error);
    if (!s)
        return false;
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directories(out, ec);
    if (ec)
        return Fail(error, "cannot create " + out);
    if (fs::exists(src + "/files") && !CopyTree(src + "/files", out, error))
        return false;
    std::string version;
    // VERSION holds only the listed keys the package sets, as key="value" lines in this fixed
    // order; when none is set no VERSION file is written.
    for (const char *key : {"majorversion", "minorversion", "buildphase", "buildnumber", "unique", "extractsize"})
        if (s->Has(key))
            version += std::string(key) + "=\"" + s->Get(key) + "\"\n";
    if (!version.empty() && !WriteFile(out + "/VERSION", version))
        return Fail(error, "cannot write VERSION");
    std::string seed = s->Get("seed", s->Get("unique") + "/" + s->Get("buildnumber"));
    std::vector<std::string> images;
    for (const std::string &key : s->KeysWithPrefix("file_")) {
        // "name,size[,seed]": a seed of its own makes an image equal to one of another
        // package or profile (the same seed text there).
        auto f = SplitComma(s->Get(key));
        bool ok = false;
        // ok stays false when there are fewer than two fields, so that case reaches the error
        // below.
        uint64_t size = f.size() >= 2 ? static_cast<uint64_t>(ParseNumber(f[1], &ok)) : 0;
        if (!ok || f.size() > 3 || f[0].empty() || f[0].find('/') != std::string::npos)
            return Fail(error, src + ": " + key + " must be \"name,size[,seed]\"");
        // Without a third field the seed is the package seed plus the file name, so files within a
        // package differ.
        std::string fileSeed = f.size() == 3 ? f[2] : seed + "/" + f[0];
        // length equals size, so the whole file is filler with no erased tail.
        if (!WriteImage(out + "/" + f[0], fileSeed, size, size))
            return Fail(error, "cannot write " + out + "/" + f[0]);
        images.push_back(f[0]);
    }
    return WritePackageDigests(*s, out, images, error);
}

} // namespace quor::sim
