// The live page's pieces that need no unit: text from the unit made valid UTF-8 and escaped for
// HTML, and the strip of erase blocks the flash driver's journal moves from state to state.
#include "launcher/live_watch.h"
#include "launcher/text.h"

#include <gtest/gtest.h>

#include <string>

using namespace quor::sim;

TEST(LiveText, InvalidUtf8BecomesReplacementCharacters)
{
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string in, out;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF\xFE", R + R},
        {"cut \xE2\x82", "cut " + R + R},                 // a sequence the text ends inside
        {"\xC0\xAF", R + R},                               // an overlong "/"
        {"\xED\xA0\x80", R + R + R},                       // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R},               // past U+10FFFF
        {"\x80 lone continuation", R + " lone continuation"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

TEST(LiveText, HtmlTextLeavesNoMarkup)
{
    EXPECT_EQ(HtmlText("<script>alert('x')</script> & \"q\"\xFF"),
              "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;q&quot;\xEF\xBF\xBD");
    EXPECT_EQ(HtmlText(std::string("a\0b", 3)), "a\xEF\xBF\xBD" "b");
}

namespace {

// Four erase blocks of 16 bytes; mtd1 is blocks 1 and 2, mtd3 block 3 (the directory).
struct Strip {
    std::string before = std::string(16, 'a') + std::string(32, 'b') + std::string(16, 'd');
    std::string image = before;
    FlashStrip strip{64, 16, 0x1000, {{"mtd1", {16, 32}}, {"mtd3", {48, 16}}}, before};
    void Apply(const std::string &line)
    {
        strip.Apply(line, [&](uint64_t off, uint64_t len) { return image.substr(off, len); });
    }
    void Finish(bool updated)
    {
        strip.Finish(updated, [&](uint64_t off, uint64_t len) { return image.substr(off, len); });
    }
    std::string States() const
    {
        std::string s;
        for (size_t b = 0; b < strip.Blocks(); ++b)
            s += std::string(s.empty() ? "" : " ") + BlockStateName(strip.State(b));
        return s;
    }
};

} // namespace

TEST(LiveFlashStrip, AnUpdateGoesFromOldToNew)
{
    Strip s;
    s.Apply(R"({"seq":1,"ms":1,"dev":"mtd1","op":"fault-set","fault":"fail write mtd1 9 EIO","ret":0})");
    s.Apply(R"({"seq":2,"ms":2,"dev":"mtd1","op":"read","off":0,"len":32,"ret":32})");
    EXPECT_EQ(s.States(), "old old old old");
    s.Apply(R"({"seq":3,"ms":3,"dev":"mtd1","op":"erase","off":0,"len":32,"ret":0})");
    EXPECT_EQ(s.States(), "old erasing erasing old");
    s.image.replace(16, 32, std::string(32, '\xFF'));
    s.image.replace(16, 8, std::string(8, 'N'));
    s.Apply(R"({"seq":4,"ms":4,"dev":"mtd1","op":"write","off":0,"len":8,"ret":8})");
    EXPECT_EQ(s.States(), "old writing erased old");
    s.image.replace(24, 16, std::string(16, 'N'));
    s.Apply(R"({"seq":5,"ms":5,"dev":"mtd1","op":"write","off":8,"len":16,"ret":16})");
    EXPECT_EQ(s.States(), "old writing writing old");
    s.Apply(R"({"seq":6,"ms":6,"dev":"mtd1","op":"read","off":0,"len":16,"ret":16})");
    EXPECT_EQ(s.States(), "old verified new old");
    // The driver rewrites a directory entry in its block itself.
    s.Apply(R"({"seq":7,"ms":7,"dev":"mtd3","op":"fis","name":"zImage","entry":0,"ret":0})");
    EXPECT_EQ(s.States(), "old verified new new");
    s.Finish(true);
    EXPECT_EQ(s.States(), "old new new new");
    EXPECT_EQ(s.strip.Verdict(true), "new");
}

TEST(LiveFlashStrip, ARollbackEndsRestoredOrMixed)
{
    for (bool complete : {true, false}) {
        SCOPED_TRACE(complete ? "rolled back" : "left mixed");
        Strip s;
        s.Apply(R"({"seq":1,"ms":1,"dev":"mtd1","op":"erase","off":0,"len":32,"ret":0})");
        s.image.replace(16, 32, std::string(32, '\xFF'));
        s.Apply(R"({"seq":2,"ms":2,"dev":"mtd1","op":"write","off":0,"len":16,"ret":-1,"errno":"EIO","fault":"fail"})");
        EXPECT_EQ(s.States(), "old erasing erasing old");
        // Back from the backup: the first block gets its old bytes again.
        s.image.replace(16, 16, std::string(16, 'b'));
        s.Apply(R"({"seq":3,"ms":3,"dev":"mtd1","op":"write","off":0,"len":16,"ret":16})");
        s.Apply(R"({"seq":4,"ms":4,"dev":"mtd1","op":"read","off":0,"len":16,"ret":16})");
        EXPECT_EQ(s.States(), "old restored erased old");
        if (complete)
            s.image.replace(32, 16, std::string(16, 'b'));
        s.Finish(false);
        EXPECT_EQ(s.States(), complete ? "old restored restored old" : "old restored erased old");
        EXPECT_EQ(s.strip.Verdict(false), complete ? "old" : "mixed");
    }
}

TEST(LiveFlashStrip, ChangesComeAsRunsOfBlocks)
{
    Strip s;
    EXPECT_EQ(DumpJson(s.strip.TakeChanges()), R"([[0,4,"old"]])");
    EXPECT_EQ(DumpJson(s.strip.TakeChanges()), "[]");
    // A partition moved by the driver: its later operations land at the new place.
    s.Apply(R"({"seq":1,"ms":1,"dev":"mtd1","op":"geometry","addr":4128,"size":16,"ret":0})");
    s.Apply(R"({"seq":2,"ms":2,"dev":"mtd1","op":"erase","off":0,"len":16,"ret":0})");
    EXPECT_EQ(s.States(), "old old erasing old");
    EXPECT_EQ(DumpJson(s.strip.TakeChanges()), R"([[2,1,"erasing"]])");
}
