/*
 * Records a unit's configuration files before and after a run and reports how they differ.
 * SnapshotSettings walks a fixed set of directories under the unit's root, opening them with
 * openat2 so links inside the unit resolve within that root. It stores each regular file or
 * symbolic link by its unit path, with mode, owner and, up to a size bound, its content.
 * DiffSettings compares two snapshots and yields one change per created, removed or altered path.
 * UnifiedDiff adds a diff for text files not marked secret, running Myers's algorithm on the lines
 * between the common head and tail, with a bounded search.
 */
#include "launcher/config_diff.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "internal/owned.h"

namespace quor::sim {

namespace {

// Bounds that keep a unit which fills its /etc from filling the launcher's memory.
constexpr uint64_t kMaxKept = 1 << 20; // bytes of one file kept for the diff
// Files past this count are dropped without notice.
constexpr size_t kMaxFiles = 20000;    // files in one snapshot
// Directory levels entered below each walked path; deeper directories are skipped.
constexpr int kMaxDepth = 12;
// Unchanged lines shown around each change.
constexpr int kContext = 3;
// Beyond this many differing lines the changed region is shown as removed and added whole.
constexpr long kMaxEdit = 1000;

// Walk state passed by reference through the recursion.
struct Walk {
    SettingsSnapshot *out;
    // Only files of this name are taken ("" for all).
    const char *onlyName;
};

// Leading slashes are stripped because openat2 resolves relative to root, and "/" becomes ".".
// RESOLVE_IN_ROOT keeps absolute links and ".." within root, and RESOLVE_NO_MAGICLINKS refuses
// /proc-style links. The call is retried on EINTR and returns -1 on failure.
int OpenInRoot(int root, const std::string &unitPath, int flags)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
    size_t first = unitPath.find_first_not_of('/');
    std::string relative = first == std::string::npos ? "." : unitPath.substr(first);
    long fd;
    do
        fd = syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Links keep only their target text. Files larger than kMaxKept keep size and modification time in
// nanoseconds instead of content, e.g. 10 s and 5 ns give 10000000005, so a change still shows.
void TakeFile(int dir, const char *name, const struct stat &sb, const std::string &path, Walk &w)
{
    if (w.out->size() >= kMaxFiles)
        return;
    SettingsFile f;
    f.mode = sb.st_mode & 07777;
    f.uid = sb.st_uid;
    f.gid = sb.st_gid;
    f.size = static_cast<uint64_t>(sb.st_size);
    if (S_ISLNK(sb.st_mode)) {
        char target[4096];
        ssize_t n = readlinkat(dir, name, target, sizeof target);
        if (n < 0)
            return;
        f.link = true;
        f.text.assign(target, static_cast<size_t>(n));
        (*w.out)[path] = std::move(f);
        return;
    }
    if (f.size > kMaxKept) {
        f.large = true;
        f.mtimeNs = static_cast<long long>(sb.st_mtim.tv_sec) * 1000000000LL + sb.st_mtim.tv_nsec;
        (*w.out)[path] = std::move(f);
        return;
    }
    // O_NOFOLLOW and the second fstat reject an entry that changed kind since fstatat; O_NONBLOCK
    // keeps the open of a FIFO from blocking.
    quor::UniqueFd fd(openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat now;
    if (fd.get() < 0 || fstat(fd.get(), &now) != 0 || !S_ISREG(now.st_mode))
        return;
    char buf[65536];
    // Reading stops at end of file, on an error other than EINTR, or once more than kMaxKept bytes
    // are held. A file that grew past the bound is then treated as large. The stored size comes
    // from the open file, not the listing.
    for (ssize_t n;
         f.text.size() <= kMaxKept && ((n = read(fd.get(), buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR));)
        if (n > 0)
            f.text.append(buf, static_cast<size_t>(n));
    if (f.text.size() > kMaxKept) {
        f.text.clear();
        f.large = true;
        f.mtimeNs = static_cast<long long>(now.st_mtim.tv_sec) * 1000000000LL + now.st_mtim.tv_nsec;
    }
    f.size = static_cast<uint64_t>(now.st_size);
    (*w.out)[path] = std::move(f);
}

// dir is owned by the walk from here on.
void WalkDirectory(int dirFd, const std::string &path, int depth, Walk &w)
{
    DIR *d = fdopendir(dirFd);
    if (!d) {
        close(dirFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
            names.emplace_back(e->d_name);
    for (const std::string &name : names) {
        struct stat sb;
        // Entries that vanish before fstatat are skipped. Only directories, regular files and
        // symbolic links are considered, so devices, sockets and FIFOs never appear, and
        // directories are not recorded themselves.
        if (fstatat(dirfd(d), name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        std::string child = path + "/" + name;
        if (S_ISDIR(sb.st_mode)) {
            // Depth 0 is the walked path itself, so directories down to kMaxDepth levels below it
            // are entered.
            if (depth >= kMaxDepth)
                continue;
            int sub = openat(dirfd(d), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                WalkDirectory(sub, child, depth + 1, w);
        } else if ((S_ISREG(sb.st_mode) || S_ISLNK(sb.st_mode)) && (!*w.onlyName || name == w.onlyName)) {
            TakeFile(dirfd(d), name.c_str(), sb, child, w);
        }
    }
    closedir(d);
}

// A path that is missing or cannot be opened adds nothing. Recorded keys are unit paths: unitPath
// followed by each name.
void WalkUnitPath(int root, const std::string &unitPath, const char *onlyName, SettingsSnapshot *out)
{
    int fd = OpenInRoot(root, unitPath, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return;
    Walk w{out, onlyName};
    WalkDirectory(fd, unitPath, 0, w);
}

// ---- Diff ------------------------------------------------------------------------------------

// Lines with their line end, so that a missing last line end counts as a difference.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        size_t len = nl == std::string_view::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(0, len));
        text.remove_prefix(len);
    }
    return lines;
}

enum class Op { Same, Del, Add };
struct Edit {
    Op op;
    int a, b; // line index in before (Same, Del) and after (Same, Add)
};

// Shortest edit script of a[aLo, aHi) into b[bLo, bHi) by the greedy algorithm of E. Myers
// (1986), or, when more than kMaxEdit lines differ, the whole range removed and added.
void MiddleEdits(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b, int aLo, int aHi,
                 int bLo, int bHi, std::vector<Edit> *out)
{
    // v[off + k] holds the furthest x reached on diagonal k = x - y, and off shifts k, which runs
    // from -max-1 to max+1, onto the vector. Each round d either moves down from diagonal k+1 (an
    // added line) or right from k-1 (a removed line), whichever reaches further, then follows
    // equal lines. found becomes the number of edits.
    const long n = aHi - aLo, m = bHi - bLo, max = std::min(n + m, kMaxEdit);
    const long off = max + 1;
    std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
    // v[-d-1 .. d+1] before each round d, for the way back.
    std::vector<std::vector<long>> trace;
    long found = -1;
    for (long d = 0; d <= max && found < 0; ++d) {
        // Saved before round d, so it holds the round d - 1 results the way back reads.
        trace.emplace_back(v.begin() + (off - d - 1), v.begin() + (off + d + 2));
        for (long k = -d; k <= d; k += 2) {
            long x = (k == -d || (k != d && v[off + k - 1] < v[off + k + 1])) ? v[off + k + 1] : v[off + k - 1] + 1;
            long y = x - k;
            while (x < n && y < m && a[aLo + x] == b[bLo + y])
                ++x, ++y;
            v[off + k] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
    }
    // No path was found within kMaxEdit edits, so the whole range is reported removed and then
    // added.
    if (found < 0) {
        for (int i = aLo; i < aHi; ++i)
            out->push_back({Op::Del, i, -1});
        for (int j = bLo; j < bHi; ++j)
            out->push_back({Op::Add, -1, j});
        return;
    }
    // The way back starts from (n, m). Each round steps back along the diagonal as unchanged
    // lines, then records the one edit that entered it. For example, a = [x] and b = [y] end at d
    // = 2 and yield Del x then Add y after the final reversal.
    std::vector<Edit> back;
    long x = n, y = m;
    for (long d = found; d >= 0; --d) {
        const std::vector<long> &t = trace[static_cast<size_t>(d)];
        auto pv = [&](long k) { return t[static_cast<size_t>(k + d + 1)]; };
        long k = x - y;
        long prevK = (k == -d || (k != d && pv(k - 1) < pv(k + 1))) ? k + 1 : k - 1;
        // Round 0 starts at (0, 0), with no edit before it.
        long prevX = d == 0 ? 0 : pv(prevK);
        long prevY = d == 0 ? 0 : prevX - prevK;
        while (x > prevX && y > prevY) {
            --x, --y;
            back.push_back({Op::Same, static_cast<int>(aLo + x), static_cast<int>(bLo + y)});
        }
        if (d > 0) {
            // An unchanged x means the step came down from k + 1, an added line of b; otherwise it
            // came from the left, a removed line of a.
            if (x == prevX)
                back.push_back({Op::Add, -1, static_cast<int>(bLo + prevY)});
            else
                back.push_back({Op::Del, static_cast<int>(aLo + prevX), -1});
        }
        x = prevX, y = prevY;
    }
    out->insert(out->end(), back.rbegin(), back.rend());
}

// Converts a 0-based start to unified-diff form: start 4 gives "5" with count 1, "5,3" with count
// 3 and "4,0" with count 0.
std::string Range(int start, int count)
{
    // An empty range names the line before it.
    int first = count == 0 ? start : start + 1;
    return count == 1 ? std::to_string(first) : std::to_string(first) + "," + std::to_string(count);
}

// A line without its newline, which can only be the last, is followed by the standard marker line
// so the output stays unambiguous.
void PutLine(std::string *o, char mark, std::string_view line)
{
    *o += mark;
    if (!line.empty() && line.back() == '\n') {
        o->append(line);
    } else {
        o->append(line);
        *o += "\n\\ No newline at end of file\n";
    }
}

// Any NUL fails. The lead byte fixes the sequence length; for example, 0xE2 (1110xxxx) needs two
// following bytes of the form 10xxxxxx. A sequence cut off at the end fails.
bool IsText(const std::string &s)
{
    if (s.find('\0') != std::string::npos)
        return false;
    // UTF-8 only: the report is JSON, and other bytes mean a file of another kind anyway.
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0 || i + len > s.size())
            return false;
        for (size_t j = 1; j < len; ++j)
            if ((static_cast<unsigned char>(s[i + j]) >> 6) != 2)
                return false;
        i += len;
    }
    return true;
}

// Changes to these paths are still listed, but their content is never diffed.
bool HoldsSecrets(const std::string &path)
{
    return path == "/etc/shadow" || path == "/etc/gshadow" || path == "/etc/rsyncd.secrets" ||
           path.rfind("/usr/quor/etc/private/", 0) == 0;
}

// For example, 0644 gives "0644" and a setuid 04755 gives "4755".
std::string Octal(mode_t m)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(m));
    return buf;
}

// Compared across snapshots to notice mode, owner or link-target changes.
std::string Describe(const SettingsFile &f)
{
    if (f.link)
        return "symbolic link to " + f.text;
    return "mode " + Octal(f.mode) + ", owner " + std::to_string(f.uid) + ":" + std::to_string(f.gid);
}

} // namespace

SettingsSnapshot SnapshotSettings(const std::string &hostRoot)
{
    SettingsSnapshot s;
    quor::UniqueFd root(open(hostRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // A root that cannot be opened yields an empty snapshot.
    if (root.get() < 0)
        return s;
    for (const char *dir : {"/etc", "/etc.defaults", "/usr/quor/etc"})
        WalkUnitPath(root.get(), dir, "", &s);
    // "/etc/alternatives" is the host's, laid over the unit's empty directory while it runs.
    for (auto it = s.lower_bound("/etc/alternatives/"); it != s.end() && it->first.rfind("/etc/alternatives/", 0) == 0;)
        it = s.erase(it);
    // The volumes: the names are the unit's, so they are looked at without following anything.
    quor::UniqueFd rootDir(OpenInRoot(root.get(), "/", O_RDONLY | O_DIRECTORY));
    // fdopendir takes over the descriptor it is given, so it gets a dup, and closedir closes the
    // copy while rootDir closes its own. Only top-level names beginning with "volume" are walked,
    // each at its fixed subdirectory.
    if (DIR *d = rootDir.get() >= 0 ? fdopendir(dup(rootDir.get())) : nullptr) {
        std::vector<std::string> volumes;
        while (dirent *e = readdir(d))
            if (std::strncmp(e->d_name, "volume", 6) == 0)
                volumes.emplace_back(e->d_name);
        closedir(d);
        for (const std::string &v : volumes)
            WalkUnitPath(root.get(), "/" + v + "/s@vedconfig", "", &s);
    }
    // Under this directory only files with this exact name are recorded.
    WalkUnitPath(root.get(), "/var/services/NetBackup", "configbackup.dss", &s);
    return s;
}

namespace {

// The edit script from a to b: the common head and tail as they are, the middle by MiddleEdits.
std::vector<Edit> EditScript(const std::vector<std::string_view> &a, const std::vector<std::string_view> &b)
{
    // Trimming the common head and tail first keeps the search, and its kMaxEdit bound, to the
    // differing lines; e.g. [p, q, r] against [p, s, r] leaves only [q] against [s]. The tail
    // count stops where the head ends, so the two never overlap.
    int na = static_cast<int>(a.size()), nb = static_cast<int>(b.size());
    int pre = 0;
    while (pre < na && pre < nb && a[pre] == b[pre])
        ++pre;
    int suf = 0;
    while (suf < na - pre && suf < nb - pre && a[na - 1 - suf] == b[nb - 1 - suf])
        ++suf;
    std::vector<Edit> edits;
    for (int i = 0; i < pre; ++i)
        edits.push_back({Op::Same, i, i});
    MiddleEdits(a, b, pre, na - suf, pre, nb - suf, &edits);
    for (int i = suf; i > 0; --i)
        edits.push_back({Op::Same, na - i, nb - i});
    return edits;
}

// Where the hunk of the change at i ends: kContext lines after the last change that lies
// within 2 * kContext unchanged lines of the one before it.
int HunkEnd(const std::vector<Edit> &edits, int i)
{
    // Runs of up to six unchanged lines join neighbouring changes into one hunk. For example, a
    // change at index 10 followed by seven unchanged edits stops the scan at 17, backs up to 11
    // and returns 14.
    const int count = static_cast<int>(edits.size());
    int end = i;
    for (int same = 0; end < count; ++end) {
        same = edits[end].op == Op::Same ? same + 1 : 0;
        if (same > 2 * kContext)
            break;
    }
    while (end > i && edits[end - 1].op == Op::Same)
        --end;
    return std::min(count, end + kContext);
}

// Where an empty side of a hunk starts: after the last line of that side before it.
int EmptySideStart(const std::vector<Edit> &edits, int start, Op other, bool sideA)
{
    // Used when a hunk has no lines on one side, as in a pure insertion. It looks back from the
    // hunk's first edit for the nearest line of that side; with none the range starts at 0, so
    // inserting at the top gives "-0,0".
    for (int e = start; e >= 0; --e)
        if (edits[e].op != other)
            return (sideA ? edits[e].a : edits[e].b) + 1;
    return 0;
}

std::string Hunk(const std::vector<Edit> &edits, const std::vector<std::string_view> &a,
                 const std::vector<std::string_view> &b, int start, int end)
{
    // Starts and counts come from the first edit and all edits of each side. Same and Del lines
    // print from a, Add lines from b.
    int aStart = -1, bStart = -1, aCount = 0, bCount = 0;
    std::string body;
    for (int e = start; e < end; ++e) {
        const Edit &ed = edits[e];
        if (ed.op != Op::Add) {
            if (aStart < 0)
                aStart = ed.a;
            ++aCount;
        }
        if (ed.op != Op::Del) {
            if (bStart < 0)
                bStart = ed.b;
            ++bCount;
        }
        if (ed.op == Op::Same)
            PutLine(&body, ' ', a[ed.a]);
        else if (ed.op == Op::Del)
            PutLine(&body, '-', a[ed.a]);
        else
            PutLine(&body, '+', b[ed.b]);
    }
    if (aStart < 0)
        aStart = EmptySideStart(edits, start, Op::Add, true);
    if (bStart < 0)
        bStart = EmptySideStart(edits, start, Op::Del, false);
    return "@@ -" + Range(aStart, aCount) + " +" + Range(bStart, bCount) + " @@\n" + body;
}

} // namespace

std::string UnifiedDiff(const std::string &labelBefore, const std::string &labelAfter, const std::string &before,
                        const std::string &after)
{
    // Identical texts give an empty string, with no header lines.
    if (before == after)
        return "";
    auto a = SplitLines(before), b = SplitLines(after);
    std::vector<Edit> edits = EditScript(a, b);
    std::string o = "--- " + labelBefore + "\n+++ " + labelAfter + "\n";
    const int count = static_cast<int>(edits.size());
    // Each hunk starts kContext edits before its first change, clamped at 0, and the search
    // resumes at its end. Hunks split only after more than 2 * kContext unchanged lines, so one
    // hunk's leading context never overlaps the previous hunk's trailing context.
    for (int i = 0; i < count;) {
        if (edits[i].op == Op::Same) {
            ++i;
            continue;
        }
        int end = HunkEnd(edits, i);
        o += Hunk(edits, a, b, std::max(0, i - kContext), end);
        i = end;
    }
    return o;
}

// Paths from both snapshots are merged and sorted, so changes come out in path order.
std::vector<SettingsChange> DiffSettings(const SettingsSnapshot &before, const SettingsSnapshot &after)
{
    std::vector<std::string> paths;
    for (const auto &[p, f] : before)
        paths.push_back(p);
    for (const auto &[p, f] : after)
        if (!before.count(p))
            paths.push_back(p);
    std::sort(paths.begin(), paths.end());

    std::vector<SettingsChange> changes;
    for (const std::string &p : paths) {
        auto ib = before.find(p), ia = after.find(p);
        const SettingsFile *fb = ib == before.end() ? nullptr : &ib->second;
        const SettingsFile *fa = ia == after.end() ? nullptr : &ia->second;
        SettingsChange c;
        c.path = p;
        c.secret = HoldsSecrets(p);
        if (fb && fa) {
            // Large files hold empty text on both sides, so size and modification time stand in
            // for their content.
            bool sameContent = fb->link == fa->link && fb->large == fa->large && fb->text == fa->text &&
                               (!fb->large || (fb->size == fa->size && fb->mtimeNs == fa->mtimeNs));
            std::string db = Describe(*fb), da = Describe(*fa);
            if (sameContent && db == da)
                continue;
            // A metadata-only change gets a note but no diff. Links, large files and non-UTF-8
            // content are marked binary and are never diffed.
            c.change = "changed";
            // For example, "mode 0644, owner 0:0 -> mode 0600, owner 0:0".
            if (db != da)
                c.note = db + " -> " + da;
            c.binary = fb->link || fa->link || fb->large || fa->large || !IsText(fb->text) || !IsText(fa->text);
            if (!sameContent && !c.binary && !c.secret)
                c.diff = UnifiedDiff(p + "\tbefore the run", p + "\tafter the run", fb->text, fa->text);
        } else {
            // Created and removed files are diffed against an empty text labelled /dev/null, which
            // puts the whole file in a single hunk.
            const SettingsFile &f = fb ? *fb : *fa;
            c.change = fb ? "removed" : "created";
            c.note = Describe(f);
            c.binary = f.link || f.large || !IsText(f.text);
            if (!c.binary && !c.secret)
                c.diff = fb ? UnifiedDiff(p + "\tbefore the run", "/dev/null", f.text, "")
                            : UnifiedDiff("/dev/null", p + "\tafter the run", "", f.text);
        }
        changes.push_back(std::move(c));
    }
    return changes;
}

} // namespace quor::sim
