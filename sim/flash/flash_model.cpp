// The simulated flash chip: its image mapped from a file, its devices as windows onto it, and
// the erase blocks the lock calls hold.
#include "sim/flash/flash_model.h"
#include "sim/flash/flash_model_parts.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quor::sim::flash {

namespace {

// Indexed by static_cast<int>(Op), so the entries must stay in the enum's order; OpName and the
// journal records use these names.
constexpr const char *kOpNames[] = {"read",     "write", "erase",      "lock",        "unlock",        "getinfo",
                                    "geometry", "fis",   "msys-table", "msys-format", "msys-partition"};

} // namespace

const char *OpName(Op op)
{
    return kOpNames[static_cast<int>(op)];
}

FlashModel::~FlashModel()
{
    Close();
}

bool FlashModel::Open(const std::string &image, const Layout &layout, const std::string &stateDir, std::string *error)
{
    std::lock_guard lock(mu_);
    layout_ = layout;
    stateDir_ = stateDir;
    written_ = false;
    closed_ = false;
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    // The file is created with mode 0644 when missing; an empty file counts as fresh, whether it
    // was just created or was already empty.
    fd_.reset(open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd_)
        return fail(image + ": " + std::strerror(errno));
    struct stat st {};
    if (fstat(fd_.get(), &st) != 0)
        return fail(image + ": " + std::strerror(errno));
    bool fresh = st.st_size == 0;
    if (fresh) {
        // A fresh image is grown to the layout's size. An existing image of any other size is
        // refused rather than resized, so this code never cuts or extends an image.
        if (ftruncate(fd_.get(), static_cast<off_t>(layout_.size)) != 0)
            return fail(image + ": " + std::strerror(errno));
    } else if (static_cast<uint64_t>(st.st_size) != layout_.size) {
        return fail(image + ": image is " + std::to_string(st.st_size) + " bytes, the layout says " +
                    std::to_string(layout_.size));
    }
    void *p = mmap(nullptr, layout_.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
    if (p == MAP_FAILED)
        return fail(image + ": mmap: " + std::strerror(errno));
    flash_ = static_cast<unsigned char *>(p);
    if (fresh) {
        // Erased NOR reads as all ones. The fill counts as a change, so Close syncs it.
        std::memset(flash_, 0xFF, layout_.size);
        written_ = true;
    }

    // There is one flag per physical erase block over the whole chip, and partitions marked locked
    // in the layout start locked. For example, with base 0 and erase size 0x10000, a partition at
    // 0x20000 of 0x40000 bytes locks blocks 2 to 5.
    locked_.assign(layout_.size / layout_.erase_size, false);
    for (const auto &[n, part] : layout_.devices)
        if (part.locked) {
            uint64_t first = (part.address - layout_.base) / layout_.erase_size;
            for (uint64_t b = 0; b < part.size / layout_.erase_size; ++b)
                locked_[first + b] = true;
        }

    std::string journal = stateDir_ + "/journal.jsonl";
    // Mode "w" empties any journal already in the state directory; the glibc "e" flag opens it
    // close-on-exec.
    journal_.reset(std::fopen(journal.c_str(), "we"));
    if (!journal_)
        return fail(journal + ": " + std::strerror(errno));
    return true;
}

void FlashModel::Close()
{
    {
        std::lock_guard lock(mu_);
        // Because of closed_, a second Close returns at once, including the destructor's call
        // after an explicit one.
        if (closed_)
            return;
    }
    // mu_ is released around Flush(true), another public entry, and taken again for the teardown.
    Flush(true);
    std::lock_guard lock(mu_);
    closed_ = true;
    // An image this server never changed has nothing to write back: the sync would only
    // cost the stop its time.
    if (flash_) {
        if (written_)
            msync(flash_, layout_.size, MS_SYNC);
        munmap(flash_, layout_.size);
        flash_ = nullptr;
    }
    if (fd_ && written_)
        fsync(fd_.get());
    fd_.reset();
    journal_.reset();
}

bool FlashModel::HasDevice(int dev) const
{
    std::lock_guard lock(mu_);
    return layout_.devices.count(dev) != 0;
}

uint64_t FlashModel::DeviceSize(int dev) const
{
    std::lock_guard lock(mu_);
    auto it = layout_.devices.find(dev);
    return it == layout_.devices.end() ? 0 : it->second.size;
}

std::vector<int> FlashModel::Devices() const
{
    std::lock_guard lock(mu_);
    std::vector<int> out;
    for (const auto &[n, p] : layout_.devices)
        out.push_back(n);
    return out;
}

bool FlashModel::Blocks(int dev, uint64_t off, uint64_t len, uint64_t *first, uint64_t *count) const
{
    const Partition &p = layout_.devices.at(dev);
    // The device offset becomes a chip offset: the partition's address minus the chip base, plus
    // off. The caller holds mu_.
    uint64_t start = p.address - layout_.base + off;
    uint64_t eb = layout_.erase_size;
    if (len == 0) {
        *first = 0;
        *count = 0;
        return true;
    }
    *first = start / eb;
    *count = (start + len - 1) / eb - *first + 1;
    return true;
}

bool FlashModel::AnyLocked(uint64_t firstBlock, uint64_t count) const
{
    // Blocks past the end of the chip are not treated as locked.
    for (uint64_t b = firstBlock; b < firstBlock + count && b < locked_.size(); ++b)
        if (locked_[b])
            return true;
    return false;
}

void FlashModel::Blank()
{
    std::memset(flash_, 0xFF, layout_.size);
    written_ = true;
    // Callers hold mu_. The lock flags are cleared along with the contents.
    std::fill(locked_.begin(), locked_.end(), false);
}

} // namespace quor::sim::flash
