/*
 * Keeps a durable record, in the backup directory, of how far an update run has got: its phase, an
 * optional settings digest, the packed FIS directory bytes, a size and digest for each partition
 * backup, and the partitions the run may change. Encode and Decode turn a RunMark into line-based
 * text and back, and DecodeRunMark adds the rule a flash-phase mark must meet. WriteRunMark stores
 * the text through a temporary file, fsync, rename and directory syncs. ReadRunMark and
 * ClearRunMark read the same path back and remove it. MarkFlashBegun builds the flash-phase mark
 * from the plan and the backups before any partition is rewritten.
 */
#include "updater/flash/flash_internal.h"
#include "updater/run/run_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

// The mark is text, one fact a line, ending with "end" so that a cut one is never taken for a
// whole one:
//   quor-update-mark 1
//   state settings|flash|ended
//   settings <size> <sha256>
//   directory <hex of the packed entries>
//   file <size> <sha256> <partition name>
//   change <partition name>
//   end

namespace {

// Decode rejects the whole mark unless its first line equals this text exactly.
constexpr const char *kMagicLine = "quor-update-mark 1";
// Cap on the mark text ReadRunMark will collect: 256 KiB.
constexpr size_t kMaxMark = 256 * 1024;

// Loops until every byte is written and retries on EINTR; a zero-byte write counts as failure so
// the loop cannot spin forever.
bool WriteAll(int fd, std::string_view s)
{
    while (!s.empty()) {
        ssize_t w = write(fd, s.data(), s.size());
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        s.remove_prefix((size_t)w);
    }
    return true;
}

// Any state other than kFlash or kEnded is written as "settings".
const char *StateName(updt::RunMark::State s)
{
    return s == updt::RunMark::kFlash ? "flash" : s == updt::RunMark::kEnded ? "ended" : "settings";
}

// Lines come out in a fixed order: magic, state, then settings only when hasSettings, directory
// only when non-empty, one file line per backup, one change line per name, then "end". Each
// directory byte becomes two lowercase hex digits, so 0xA7 is written as "a7".
std::string Encode(const updt::RunMark &m)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out = std::string(kMagicLine) + "\nstate " + StateName(m.state) + "\n";
    if (m.hasSettings)
        out += "settings " + std::to_string(m.settings.size) + " " + updt::DigestHex(m.settings) + "\n";
    if (!m.dir.empty()) {
        out += "directory ";
        for (unsigned char c : m.dir) {
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
        out += "\n";
    }
    for (const auto &[name, d] : m.files)
        out += "file " + std::to_string(d.size) + " " + updt::DigestHex(d) + " " + name + "\n";
    for (const auto &name : m.changes)
        out += "change " + name + "\n";
    out += "end\n";
    return out;
}

// Accepts 1 to 19 decimal digits, so even 9999999999999999999 fits in uint64_t without overflow;
// an empty field, a sign or any other character fails and leaves *p untouched.
bool ParseSize(std::string_view s, uint64_t *p)
{
    if (s.empty() || s.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (uint64_t)(c - '0');
    }
    *p = v;
    return true;
}

// "<size> <sha256>" and what follows it.
bool ParseDigest(std::string_view s, updt::FileDigest *d, std::string_view *rest)
{
    // The size needs a space after it; a line holding only a size is rejected.
    size_t sp = s.find(' ');
    if (sp == s.npos || !ParseSize(s.substr(0, sp), &d->size))
        return false;
    s.remove_prefix(sp + 1);
    sp = s.find(' ');
    // The digest runs up to the next space, or to the end of the line; rest is empty when nothing
    // follows it.
    if (!updt::DigestFromHex(std::string(s.substr(0, sp)), d))
        return false;
    *rest = sp == s.npos ? std::string_view() : s.substr(sp + 1);
    return true;
}

// Resets *m first, so a failed decode never leaves fields from an earlier mark. Every line must
// end in '\n'. Success comes only at a bare "end" line that is the last line and follows a state
// line; text that runs out without "end" falls through to return false, and an unknown key rejects
// the mark.
bool Decode(std::string_view text, updt::RunMark *m)
{
    *m = updt::RunMark();
    bool first = true, haveState = false;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        if (nl == text.npos)
            return false;
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        if (first) {
            if (line != kMagicLine)
                return false;
            first = false;
            continue;
        }
        size_t sp = line.find(' ');
        std::string_view key = line.substr(0, sp), value = sp == line.npos ? std::string_view() : line.substr(sp + 1);
        std::string_view rest;
        // "end" with anything after it is not the end marker; it reaches the unknown-key branch
        // and fails.
        if (key == "end" && sp == line.npos) {
            return text.empty() && haveState;
        } else if (key == "state") {
            if (value == "settings")
                m->state = updt::RunMark::kSettings;
            else if (value == "flash")
                m->state = updt::RunMark::kFlash;
            else if (value == "ended")
                m->state = updt::RunMark::kEnded;
            else
                return false;
            // A repeated state line is allowed, and the last one wins.
            haveState = true;
        } else if (key == "settings") {
            // A second settings line is rejected, and so is anything after the digest.
            if (m->hasSettings || !ParseDigest(value, &m->settings, &rest) || !rest.empty())
                return false;
            m->hasSettings = true;
        } else if (key == "directory") {
            // Only whole entries are accepted: each entry takes 2 * QUOR_FIS_ENTRY_SIZE hex
            // characters. A second directory line is rejected, and nib refuses uppercase digits.
            if (!m->dir.empty() || value.empty() || value.size() % (2 * QUOR_FIS_ENTRY_SIZE) != 0)
                return false;
            for (size_t i = 0; i < value.size(); i += 2) {
                auto nib = [](char c) {
                    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                };
                int hi = nib(value[i]), lo = nib(value[i + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                m->dir.push_back((unsigned char)(hi << 4 | lo));
            }
        } else if (key == "file") {
            updt::FileDigest d;
            // A file line must carry a name that passes IsSafePartitionName and fits in
            // QUOR_FIS_NAME_SIZE bytes.
            if (!ParseDigest(value, &d, &rest) || rest.empty() ||
                !updt::IsSafePartitionName(std::string(rest).c_str()) || rest.size() > QUOR_FIS_NAME_SIZE)
                return false;
            m->files.emplace_back(std::string(rest), d);
        } else if (key == "change") {
            // For a change line, only the name's length is checked.
            if (value.empty() || value.size() > QUOR_FIS_NAME_SIZE)
                return false;
            m->changes.emplace_back(value);
        } else {
            return false;
        }
    }
    return false;
}

} // namespace

namespace updt {

std::string BackupDir()
{
    return std::string(UPDTRunState().szUpdateDir) + "/" UPDT_BACKUP_DIR;
}

std::string MarkPath()
{
    return BackupDir() + "/" UPDT_FLASH_MARK;
}

// Fsyncs the directory itself so that a rename or unlink inside it survives power loss; O_NOFOLLOW
// refuses a symlink in place of the directory.
int SyncDir(const char *szDir)
{
    UniqueFd dir(open(szDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0 || fsync(dir.get()) != 0)
        return -1;
    return 0;
}

// Writes the full text to "<path>.new", fsyncs and closes it, renames it over the mark, then syncs
// the mark's directory and the update directory. Any failed step logs, removes the temporary file
// and returns -1. Because the rename replaces the file in one step, the mark on disk is either the
// old text or the new one.
int WriteRunMark(const RunMark &mark, const std::string &dir)
{
    std::string path = dir + "/" UPDT_FLASH_MARK;
    std::string tmp = path + ".new";
    // A leftover .new file from a cut-short write is removed so the O_EXCL create can succeed.
    unlink(tmp.c_str());
    UniqueFd fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.get() >= 0 && WriteAll(fd.get(), Encode(mark)) && fsync(fd.get()) == 0 && fd.close() == 0 &&
              rename(tmp.c_str(), path.c_str()) == 0 && SyncDir(dir.c_str()) == 0 &&
              SyncDir(UPDTRunState().szUpdateDir) == 0;
    if (!ok) {
        syslog(LOG_ERR, "%s(%d): cannot mark [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno, strerror(errno));
        unlink(tmp.c_str());
        return -1;
    }
    return 0;
}

int ClearRunMark()
{
    std::string path = MarkPath();
    if (unlink(path.c_str()) != 0) {
        // A mark that is already gone counts as cleared.
        if (errno == ENOENT)
            return 0;
        syslog(LOG_ERR, "%s(%d): cannot remove [%s]: (%d) %s.", __func__, __LINE__, path.c_str(), errno,
               strerror(errno));
        return -1;
    }
    // Without this sync the removal could be undone by a power loss.
    if (SyncDir(BackupDir().c_str()) != 0) {
        syslog(LOG_ERR, "%s(%d): cannot sync [%s]: (%d) %s.", __func__, __LINE__, BackupDir().c_str(), errno,
               strerror(errno));
        return -1;
    }
    return 0;
}

// Returns 0 when there is no mark, 1 when one was read and decoded, and -1 for any other failure,
// including a mark that does not decode.
int ReadRunMark(RunMark *pMark)
{
    std::string path = MarkPath();
    UniqueFd fd(OpenSource(path.c_str()));
    if (fd.get() < 0)
        return errno == ENOENT ? 0 : -1;
    std::string text;
    char buf[8192];
    if (!ReadToEnd(::read, fd.get(), buf, sizeof buf, [&](size_t n) {
            text.append(buf, n);
            // The callback answers false once the collected text is larger than kMaxMark.
            return text.size() <= kMaxMark;
        }))
        return -1;
    return DecodeRunMark(text, pMark) ? 1 : -1;
}

std::string EncodeRunMark(const RunMark &mark)
{
    return Encode(mark);
}

// On top of Decode, a flash mark needs a directory and exactly one file line per entry: a
// directory of 3 entries needs 3 file lines.
bool DecodeRunMark(std::string_view text, RunMark *pMark)
{
    if (!Decode(text, pMark))
        return false;
    // A flash mark names the directory and the backup of each of its entries.
    return pMark->state != RunMark::kFlash ||
           (!pMark->dir.empty() && pMark->files.size() == pMark->dir.size() / QUOR_FIS_ENTRY_SIZE);
}

// Settings are carried over only when the current mark reads back in the settings state with a
// digest. Every backup named by the directory is digested before anything is written, so a backup
// that cannot be read leaves the existing mark unchanged.
int MarkFlashBegun(const UPDT_PLAN &plan, QUORFISDirectory dir)
{
    RunMark mark;
    RunMark before;
    if (ReadRunMark(&before) == 1 && before.state == RunMark::kSettings && before.hasSettings) {
        mark.hasSettings = true;
        mark.settings = before.settings;
    }
    mark.state = RunMark::kFlash;
    // Copies nEntries * QUOR_FIS_ENTRY_SIZE raw bytes, the same length Decode later checks against
    // the entry size.
    mark.dir.assign(dir.pRaw, dir.pRaw + (size_t)dir.nEntries * QUOR_FIS_ENTRY_SIZE);
    for (int i = 0; i < dir.nEntries; ++i) {
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        FileDigest d;
        if (DigestFile(BackupPath(name), &d) != 0) {
            syslog(LOG_ERR, "%s(%d): cannot read [%s]: (%d) %s.", __func__, __LINE__, BackupPath(name).c_str(), errno,
                   strerror(errno));
            return -1;
        }
        mark.files.emplace_back(name, d);
    }
    // The rows the plan rewrites, and when the layout has to make room, every partition it may
    // move.
    bool relayout = HasNegativeBalance(plan.rows, plan.nRows) != 0;
    // The plan's rows end at the first row with a null name.
    for (int i = 0; plan.rows[i].szPartName; ++i)
        if (plan.rows[i].fNeedUpdate || (relayout && !IsFixedPartition(plan.rows[i].szPartName)))
            mark.changes.emplace_back(plan.rows[i].szPartName);
    return WriteRunMark(mark);
}

} // namespace updt
