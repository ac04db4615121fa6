/*
 * Draws the partitions of the FIS directory before and after an update as two bars over the flash
 * address range, either as terminal text made of Unicode blocks with optional 256-colour escapes
 * or as an SVG picture. Partitions are matched by name, ignoring case. Names fixes a single order
 * for them, and a partition's index in that order picks its key character and its colour in both
 * bars, in the change marks and in the table. ChangeOf compares a partition's two entries and
 * serves both forms, and FreeBytes counts the flash that no partition covers. The SVG is built by
 * SvgMap phases, each appending to one string in the order FormatMapSvg calls them.
 */
#include "launcher/flash_map.h"
#include "launcher/text.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <strings.h>

#include "mtd/mtd.h"

namespace quor::sim {

namespace {

// Uses the largest unit that divides exactly: 3145728 gives "3 MiB", 69632 gives "68 KiB" and 1000
// gives "1000 B". Zero is below 1 MiB and divisible by 1024, so it prints "0 KiB".
std::string Size(uint64_t bytes)
{
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        return Printf("%" PRIu64 " MiB", bytes >> 20);
    if (bytes % 1024 == 0)
        return Printf("%" PRIu64 " KiB", bytes >> 10);
    return Printf("%" PRIu64 " B", bytes);
}

// "Kernel" and "kernel" count as one partition. When a name appears twice, the first entry wins.
const MapPartition *Find(const std::vector<MapPartition> &parts, const std::string &name)
{
    for (const MapPartition &p : parts)
        if (strcasecmp(p.name.c_str(), name.c_str()) == 0)
            return &p;
    return nullptr;
}

// Every name of before, then those only after has, in that order.
std::vector<std::string> Names(const FlashMap &m)
{
    std::vector<std::string> names;
    for (const MapPartition &p : m.before)
        names.push_back(p.name);
    for (const MapPartition &p : m.after)
        if (!Find(m.before, p.name))
            names.push_back(p.name);
    return names;
}

// Keys run 1 to 9 and then a to z, 35 in all. The 36th name and every later one show '?'.
char Key(size_t i)
{
    static const char keys[] = "123456789abcdefghijklmnopqrstuvwxyz";
    return i < sizeof keys - 1 ? keys[i] : '?';
}

// Flags are joined with commas in a fixed order: new, removed, blocks, moved, rewritten. A
// partition that moved and shrank by two blocks reads "gave 2 blocks, moved"; one with no flags
// reads "kept".
std::string ChangeText(const MapChange &c, uint64_t erase)
{
    std::vector<std::string> words;
    if (c.added)
        words.push_back("new");
    if (c.removed)
        words.push_back("removed");
    if (c.blocks > 0)
        words.push_back(Printf("grown by %" PRId64 " block%s", c.blocks, c.blocks == 1 ? "" : "s"));
    if (c.blocks < 0)
        words.push_back(Printf("gave %" PRId64 " block%s", -c.blocks, c.blocks == -1 ? "" : "s"));
    if (c.moved)
        words.push_back("moved");
    if (c.rewritten)
        words.push_back("rewritten");
    (void)erase;
    if (words.empty())
        return "kept";
    std::string text;
    for (const std::string &w : words)
        text += (text.empty() ? "" : ", ") + w;
    return text;
}

// Each partition is clipped to [base, base + size) and the spans are sorted by start. The sweep
// then counts only the part of each span past at, so overlaps count once. Example: base 0 and size
// 0x100000, with spans [0,0x40000) and [0x30000,0x60000). The second is counted from 0x40000, so
// used is 0x60000 and free is 0xA0000. A span lying wholly outside the flash clips to b <= a and
// adds nothing.
uint64_t FreeBytes(const FlashMap &m, const std::vector<MapPartition> &parts)
{
    std::vector<std::pair<uint64_t, uint64_t>> spans;
    for (const MapPartition &p : parts)
        if (p.size)
            spans.emplace_back(std::max(p.start, m.base), std::min(p.start + p.size, m.base + m.size));
    std::sort(spans.begin(), spans.end());
    uint64_t used = 0, at = m.base;
    for (auto [a, b] : spans) {
        a = std::max(a, at);
        if (b > a) {
            used += b - a;
            at = b;
        }
    }
    return m.size - used;
}

// Both palettes are indexed by a name's position modulo 12, so the 13th partition reuses the first
// colour. Terminal entries are 256-colour indices used in "38;5;N" escapes; SVG entries are hex
// fill colours.
const int kPalette[] = {33, 208, 40, 170, 220, 45, 196, 105, 142, 201, 75, 130};
const char *const kSvgPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#d4a017", "#17becf",
                                   "#d62728", "#7f7fff", "#8c8c00", "#e377c2", "#5fafff", "#8c564b"};

} // namespace

// Each record is decoded through the mtd library's QUORFIS calls into name, flash base, size and
// data length. rewritten is left false here. The name buffer holds QUOR_FIS_NAME_SIZE characters
// plus a NUL.
std::vector<MapPartition> PartitionsOfDirectory(const std::string &raw)
{
    std::vector<MapPartition> parts;
    QUORFISDirectory dir = QUORFISDirFromImage(reinterpret_cast<const unsigned char *>(raw.data()), raw.size());
    for (int i = 0; i < dir.nEntries; ++i) {
        QUORFISEntry e;
        QUORFISEntryDecode(QUORFISDirEntry(dir, i), &e);
        char name[QUOR_FIS_NAME_SIZE + 1];
        QUORFISEntryName(QUORFISDirEntry(dir, i), name);
        parts.push_back({name, e.ulFlashBase, e.ulSize, e.ulDataLength, false});
    }
    return parts;
}

// moved, blocks and rewritten are set only when both sides have the name, and rewritten is taken
// from the after entry. Blocks count whole erase blocks, truncated: with erase 0x10000, sizes
// 0x30000 before and 0x50000 after give +2. An erase size of 0 is treated as 1, which makes blocks
// a byte difference.
MapChange ChangeOf(const FlashMap &m, const std::string &name)
{
    MapChange c;
    const MapPartition *b = Find(m.before, name), *a = Find(m.after, name);
    c.added = !b && a;
    c.removed = b && !a;
    if (a && b) {
        c.moved = a->start != b->start;
        uint64_t erase = m.erase ? m.erase : 1;
        c.blocks = static_cast<int64_t>(a->size / erase) - static_cast<int64_t>(b->size / erase);
        c.rewritten = a->rewritten;
    }
    return c;
}

// Returns "" for an empty flash or a width below 8. A cell is the bytes per column, rounded up so
// that width columns span the whole flash: 16 MiB over 64 columns gives 256 KiB per column.
std::string FormatMapTerminal(const FlashMap &m, bool colour, int width)
{
    if (m.size == 0 || width < 8)
        return "";
    std::vector<std::string> names = Names(m);
    uint64_t cell = (m.size + static_cast<uint64_t>(width) - 1) / static_cast<uint64_t>(width);
    auto paint = [&](const char *code, const std::string &text) {
        return colour ? std::string("\033[") + code + "m" + text + "\033[0m" : text;
    };
    auto colourOf = [&](size_t k) { return Printf("38;5;%d", kPalette[k % (sizeof kPalette / sizeof *kPalette)]); };

    // One bar: a cell shows the partition at its middle, its data solid and its spare room
    // light; keys under the first cell of each partition.
    auto bar = [&](const std::vector<MapPartition> &parts, std::string *keys) {
        std::string line;
        keys->assign(static_cast<size_t>(width), ' ');
        // A partition takes part in a column when it overlaps the column at all. When several do,
        // the last one covering the column's middle address is shown; if none covers the middle,
        // the first overlapping one is shown. Columns no partition overlaps show a dim middle dot.
        for (int c = 0; c < width; ++c) {
            uint64_t lo = m.base + static_cast<uint64_t>(c) * cell, mid = lo + cell / 2;
            int found = -1;
            for (size_t i = 0; i < parts.size(); ++i)
                if (parts[i].size && parts[i].start < lo + cell && lo < parts[i].start + parts[i].size &&
                    (found < 0 || (parts[i].start <= mid && mid < parts[i].start + parts[i].size)))
                    found = static_cast<int>(i);
            if (found < 0) {
                line += paint("2", "\u00B7");
                continue;
            }
            const MapPartition &p = parts[static_cast<size_t>(found)];
            size_t k = static_cast<size_t>(std::find(names.begin(), names.end(), p.name) - names.begin());
            // A column is solid when its middle lies in the data, or when the column starts inside
            // the partition before the data ends, so a data tail shorter than a cell still shows.
            // Names with an odd index use the dark-shade block and even ones the full block; spare
            // room is light shade.
            bool data = mid < p.start + p.dataLength || (p.dataLength && lo < p.start + p.dataLength && lo >= p.start);
            const char *glyph = data ? (k % 2 ? "\u2593" : "\u2588") : "\u2591";
            line += paint(colourOf(k).c_str(), glyph);
            // The key goes under the column that holds the partition's start, or under column 0
            // when it starts at or below base. It is written only when that partition is the one
            // shown there and the slot is still blank, so on a collision the first key stays.
            size_t first = static_cast<size_t>(p.start > m.base ? (p.start - m.base) / cell : 0);
            if (first == static_cast<size_t>(c) || (c == 0 && p.start <= m.base))
                if ((*keys)[static_cast<size_t>(c)] == ' ')
                    (*keys)[static_cast<size_t>(c)] = Key(k);
        }
        return line;
    };

    std::string o;
    if (!m.title.empty())
        o += m.title + "\n";
    // With erase 0 the block count prints 0 and the block size "0 KiB".
    o += Printf("flash 0x%08" PRIX64 "..0x%08" PRIX64 ", %s in %" PRIu64 " erase blocks of %s; a cell is %s\n", m.base,
                m.base + m.size - 1, Size(m.size).c_str(), m.erase ? m.size / m.erase : 0, Size(m.erase).c_str(),
                Size(cell).c_str());
    std::string keysBefore, keysAfter;
    std::string before = bar(m.before, &keysBefore), after = bar(m.after, &keysAfter);
    // Under the new layout: ~ moved, + grown, - gave blocks, = rewritten in place.
    std::string marks(static_cast<size_t>(width), ' ');
    // Each changed partition of the new layout gets one mark, chosen in the order grown, gave,
    // moved, rewritten; a partition that grew and moved shows '+'. The mark fills one column per
    // cell step from the partition's start. Later partitions overwrite earlier ones where they
    // overlap, and partitions starting below base get no marks.
    for (const MapPartition &p : m.after) {
        MapChange c = ChangeOf(m, p.name);
        char mark = c.blocks > 0 ? '+' : c.blocks < 0 ? '-' : c.moved ? '~' : c.rewritten ? '=' : ' ';
        if (mark == ' ' || p.size == 0 || p.start < m.base)
            continue;
        for (uint64_t a = p.start; a < p.start + p.size && a < m.base + m.size; a += cell)
            marks[static_cast<size_t>((a - m.base) / cell)] = mark;
    }
    o += "  before \u2502" + before + "\u2502\n";
    o += "         \u2502" + keysBefore + "\u2502\n";
    o += "  after  \u2502" + after + "\u2502\n";
    o += "         \u2502" + keysAfter + "\u2502\n";
    o += "         \u2502" + marks + "\u2502  ~ moved  + grown  - gave blocks  = rewritten in place\n";
    o += Printf("  %-3s %-15s %-24s %-24s %s\n", "key", "partition", "before", "after", "change");
    // Rows follow the Names order, so each row's key and colour match those used in the bars.
    for (size_t k = 0; k < names.size(); ++k) {
        const MapPartition *b = Find(m.before, names[k]), *a = Find(m.after, names[k]);
        auto where = [](const MapPartition *p) {
            return p ? Printf("0x%08" PRIX64 " +%s", p->start, Size(p->size).c_str()) : std::string("-");
        };
        std::string key = paint(colourOf(k).c_str(), std::string(1, Key(k)));
        o += "  " + key +
             Printf("   %-15s %-24s %-24s %s\n", names[k].c_str(), where(b).c_str(), where(a).c_str(),
                    ChangeText(ChangeOf(m, names[k]), m.erase).c_str());
    }
    o += Printf("  free space: %s before, %s after (\u00B7)\n", Size(FreeBytes(m, m.before)).c_str(),
                Size(FreeBytes(m, m.after)).c_str());
    return o;
}

namespace {

// The SVG picture's geometry and its phases: the heading, the bands from each partition's old
// place to its new one, the two bars, the address axis and the key.
struct SvgMap {
    explicit SvgMap(const FlashMap &map) : m(map) {}

    const FlashMap &m;
    // This member is initialised from m, so m must stay declared above names.
    std::vector<std::string> names = Names(m);
    // With these values the before bar starts at y 56, the after bar at 186, and the key at 282.
    const double left = 90, barWidth = 880, top = 56, barHeight = 40, gap = 90;
    const double yBefore = top, yAfter = top + barHeight + gap;
    const double legendTop = yAfter + barHeight + 56;
    std::string o;

    double X(uint64_t address) const
    {
        // The address is clamped into the flash first, so a partition that runs past either end is
        // cut at the bar's edge. A zero size is replaced by 1 to avoid dividing by zero. Example:
        // base 0, size 0x1000000 and address 0x800000 give x = 90 + 440 = 530.
        double a = static_cast<double>(std::clamp<uint64_t>(address, m.base, m.base + m.size) - m.base);
        return left + barWidth * a / static_cast<double>(m.size ? m.size : 1);
    }
    size_t Index(const std::string &name) const
    {
        return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
    }
    const char *ColourOf(const std::string &name) const
    {
        return kSvgPalette[Index(name) % (sizeof kSvgPalette / sizeof *kSvgPalette)];
    }
    // Only <, > and & are replaced. The result is placed only in element text in this picture,
    // never inside attribute values.
    static std::string Escape(const std::string &text)
    {
        std::string out;
        for (char ch : text)
            out += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
        return out;
    }

    void Heading();
    void Bands();
    void Bar(const std::vector<MapPartition> &parts, double y, const char *label, bool after);
    void Partition(const MapPartition &p, double y, bool after);
    void Axis();
    void Legend();
};

void SvgMap::Heading()
{
    // Height grows by 20 for each name plus one row for the free-space line. With 5 names it is
    // 282 + 120 + 16 = 418; the width is always 1000.
    const double height = legendTop + 20.0 * static_cast<double>(names.size() + 1) + 16;
    o += Printf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                "font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n",
                left + barWidth + 30, height);
    // Defines the hatched "free" pattern that Bar uses to fill the background.
    o += "<defs><pattern id=\"free\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
         "patternTransform=\"rotate(45)\"><rect width=\"6\" height=\"6\" fill=\"#f4f4f4\"/>"
         "<line x1=\"0\" y1=\"0\" x2=\"0\" y2=\"6\" stroke=\"#c8c8c8\" stroke-width=\"2\"/></pattern></defs>\n";
    o += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    o += Printf("<text x=\"%.0f\" y=\"24\" font-size=\"15\" font-weight=\"bold\">%s</text>\n", left,
                Escape(m.title).c_str());
    o += Printf("<text x=\"%.0f\" y=\"42\" fill=\"#555\">flash 0x%08" PRIX64 "..0x%08" PRIX64
                ", %s in erase blocks of %s; solid: image data, light: spare room, hatched: free</text>\n",
                left, m.base, m.base + m.size - 1, Size(m.size).c_str(), Size(m.erase).c_str());
}

// Where each partition went: a band from its old place to its new one.
void SvgMap::Bands()
{
    // Only partitions found on both sides with a nonzero size on each get a band. The trapezoid
    // runs from the bottom edge of the old span to the top edge of the new one.
    for (const MapPartition &a : m.after) {
        const MapPartition *b = Find(m.before, a.name);
        if (!b || !a.size || !b->size)
            continue;
        o += Printf("<polygon points=\"%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f\" fill=\"%s\" fill-opacity=\"0.18\"/>\n",
                    X(b->start), yBefore + barHeight, X(b->start + b->size), yBefore + barHeight, X(a.start + a.size),
                    yAfter, X(a.start), yAfter, ColourOf(a.name));
    }
}

// The whole bar is first painted hatched, and partitions are drawn over it, so any uncovered
// address stays hatched.
void SvgMap::Bar(const std::vector<MapPartition> &parts, double y, const char *label, bool after)
{
    o += Printf("<text x=\"%.0f\" y=\"%.1f\" text-anchor=\"end\" font-weight=\"bold\">%s</text>\n", left - 10,
                y + barHeight / 2 + 4, label);
    o += Printf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"url(#free)\" stroke=\"#999\"/>\n",
                left, y, barWidth, barHeight);
    for (const MapPartition &p : parts)
        if (p.size)
            Partition(p, y, after);
}

void SvgMap::Partition(const MapPartition &p, double y, bool after)
{
    const char *c = ColourOf(p.name);
    // xd stops at the partition's end even when dataLength exceeds its size.
    double x0 = X(p.start), x1 = X(p.start + p.size), xd = X(p.start + std::min(p.dataLength, p.size));
    MapChange ch = ChangeOf(m, p.name);
    std::string stroke = "stroke=\"#333\" stroke-width=\"1\"";
    // Outlines appear only on the after bar, chosen in the order grown (thick green), gave blocks
    // (dashed orange), moved (dotted red); anything else keeps the thin dark outline.
    if (after && ch.blocks > 0)
        stroke = "stroke=\"#0a8a0a\" stroke-width=\"3\"";
    else if (after && ch.blocks < 0)
        stroke = "stroke=\"#b35900\" stroke-width=\"3\" stroke-dasharray=\"6 3\"";
    else if (after && ch.moved)
        stroke = "stroke=\"#c00000\" stroke-width=\"3\" stroke-dasharray=\"2 2\"";
    // Three layers: an opaque white rectangle hides the hatching, a translucent colour marks spare
    // room across the whole partition, and an opaque inset rectangle marks data.
    o += Printf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"white\"/>\n", x0, y, x1 - x0,
                barHeight);
    o += Printf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\" fill-opacity=\"0.3\" "
                "%s><title>%s</title></rect>\n",
                x0, y, x1 - x0, barHeight, c, stroke.c_str(), Escape(p.name).c_str());
    // The data rectangle is inset by 1.5 px on each side, and its width never goes below zero.
    if (xd > x0)
        o += Printf("<rect x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" fill=\"%s\"/>\n", x0 + 1.5, y + 1.5,
                    std::max(0.0, xd - x0 - 3), barHeight - 3, c);
    // The key letter is drawn only when the partition is at least 12 px wide.
    if (x1 - x0 >= 12)
        o += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" fill=\"white\" font-weight=\"bold\" "
                    "stroke=\"#000\" stroke-width=\"0.6\">%c</text>\n",
                    (x0 + x1) / 2, y + barHeight / 2 + 4, Key(Index(p.name)));
    // The tag under the after bar shows +N or -N blocks, "moved", or "new image" when the
    // partition is only rewritten.
    if (after && (ch.moved || ch.blocks || ch.rewritten)) {
        std::string tag = ch.blocks > 0   ? Printf("+%" PRId64, ch.blocks)
                          : ch.blocks < 0 ? Printf("%" PRId64, ch.blocks)
                          : ch.moved      ? std::string("moved")
                                          : std::string("new image");
        o += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"middle\" font-size=\"10\" fill=\"#333\">%s</text>\n",
                    (x0 + x1) / 2, y + barHeight + 13, tag.c_str());
    }
}

// The address axis: eight steps across the flash.
void SvgMap::Axis()
{
    for (int i = 0; i <= 8; ++i) {
        // Nine ticks at base + i * (size / 8). The division truncates, so the last tick can fall
        // up to 7 bytes short of the end. Ticks sit above the before bar, and their labels go
        // below the after bar.
        uint64_t a = m.base + m.size / 8 * static_cast<uint64_t>(i);
        double xi = X(a);
        o += Printf("<line x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#999\"/>\n", xi, yBefore - 4, xi,
                    yBefore);
        o += Printf("<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\" font-size=\"9\" fill=\"#777\">0x%08" PRIX64
                    "</text>\n",
                    xi, yAfter + barHeight + 30,
                    i == 0   ? "start"
                    : i == 8 ? "end"
                             : "middle",
                    a);
    }
}

void SvgMap::Legend()
{
    // Columns sit at left, left + 230, left + 420 and left + 610, with rows 20 apart; the coloured
    // square beside each row serves as the key.
    double y = legendTop;
    o += Printf("<text x=\"%.0f\" y=\"%.1f\" font-weight=\"bold\">key  partition</text>"
                "<text x=\"%.0f\" y=\"%.1f\" font-weight=\"bold\">before</text>"
                "<text x=\"%.0f\" y=\"%.1f\" font-weight=\"bold\">after</text>"
                "<text x=\"%.0f\" y=\"%.1f\" font-weight=\"bold\">change</text>\n",
                left, y, left + 230, y, left + 420, y, left + 610, y);
    auto where = [](const MapPartition *p) {
        return p ? Printf("0x%08" PRIX64 " +%s", p->start, Size(p->size).c_str()) : std::string("-");
    };
    for (size_t k = 0; k < names.size(); ++k) {
        y += 20;
        const MapPartition *b = Find(m.before, names[k]), *a = Find(m.after, names[k]);
        o += Printf("<rect x=\"%.0f\" y=\"%.1f\" width=\"14\" height=\"14\" fill=\"%s\"/>", left, y - 11,
                    ColourOf(names[k]));
        o += Printf("<text x=\"%.0f\" y=\"%.1f\">%c   %s</text><text x=\"%.0f\" y=\"%.1f\">%s</text>"
                    "<text x=\"%.0f\" y=\"%.1f\">%s</text><text x=\"%.0f\" y=\"%.1f\">%s</text>\n",
                    left + 20, y, Key(k), Escape(names[k]).c_str(), left + 230, y, where(b).c_str(), left + 420, y,
                    where(a).c_str(), left + 610, y, ChangeText(ChangeOf(m, names[k]), m.erase).c_str());
    }
    y += 20;
    o += Printf("<text x=\"%.0f\" y=\"%.1f\" fill=\"#555\">free space: %s before, %s after</text>\n", left, y,
                Size(FreeBytes(m, m.before)).c_str(), Size(FreeBytes(m, m.after)).c_str());
}

} // namespace

std::string FormatMapSvg(const FlashMap &m)
{
    // The phase order matters. Heading opens <svg> and defines the pattern, Bands come before the
    // Bars so the bars paint over them, and the closing tag is added here.
    SvgMap svg{m};
    svg.Heading();
    svg.Bands();
    svg.Bar(m.before, svg.yBefore, "before", false);
    svg.Bar(m.after, svg.yAfter, "after", true);
    svg.Axis();
    svg.Legend();
    return svg.o + "</svg>\n";
}

} // namespace quor::sim
