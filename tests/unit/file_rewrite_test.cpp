// The line reader under every rewrite: lines and runs of lines come back whole and in order
// whatever the sizes in which the data arrives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "internal/file_rewrite.h"

namespace {

// Feeds data through a pipe in pieces of random size, so that lines and needles straddle
// every kind of read boundary.
class Feed {
public:
    // Moves the data in before starting the writer thread, which reads data_ through this; data_
    // is declared first, so it is set up before the thread can touch it.
    Feed(std::string data, unsigned seed) : data_(std::move(data))
    {
        // Throws before any thread exists, so a failed pipe never leaves a writer running.
        if (pipe(fds_) != 0)
            throw std::runtime_error("pipe");
        writer_ = std::thread([this, seed] {
            std::mt19937 rng(seed);
            std::size_t done = 0;
            while (done < data_.size()) {
                // Each write is 1 to 9000 bytes, capped at what is left: rng() % 9000 == 0 gives a
                // one-byte write, so boundaries fall inside line ends, NULs and long lines alike.
                std::size_t n = std::min<std::size_t>(data_.size() - done, 1 + rng() % 9000);
                ssize_t w = write(fds_[1], data_.data() + done, n);
                if (w <= 0)
                    break;
                // Adds what write() really took, so a short write is resumed from the right byte.
                done += static_cast<std::size_t>(w);
            }
            // Closing the write end is what gives the reader end of data, so next() and
            // nextPiece() can return 0.
            close(fds_[1]);
        });
    }
    // Joins before closing the read end; the tests read to the end first, so the writer has
    // already finished.
    ~Feed()
    {
        writer_.join();
        close(fds_[0]);
    }
    int fd() const { return fds_[0]; }

private:
    std::string data_;
    int fds_[2];
    std::thread writer_;
};

// kind = rng() % 40 gives a long run of 'x' at 1 in 40, key lines at 7 in 40, lines with embedded
// NULs (11 bytes) at 4 in 40, empty lines at 3 in 40 and CRLF lines for the rest.
std::string sample(unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s;
    for (int i = 0; i < 1500; ++i) {
        unsigned kind = rng() % 40;
        if (kind == 0)
            s += std::string(rng() % 150000, 'x') + "\n"; // longer than one read
        else if (kind < 8)
            s += "key=" + std::to_string(i) + "\n";
        else if (kind < 12)
            s += std::string("nul\0key\0=1\n", 11);
        else if (kind < 15)
            s += "\n";
        else
            s += "other" + std::to_string(i) + "=value\r\n";
    }
    // Seeds 1 and 3 end without a line end, so a last line without one is covered.
    if (seed % 2)
        s += "key=no final line end";
    return s;
}

TEST(LineReader, GivesBackEveryLineWholeAcrossReadBoundaries)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string data = sample(seed);
        Feed feed(data, seed);
        quor::file::LineReader reader(feed.fd());
        std::string joined;
        std::string_view line;
        int r;
        while ((r = reader.next(line)) > 0) {
            ASSERT_FALSE(line.empty());
            // Only the final piece of the data may lack a line end.
            EXPECT_TRUE(line.back() == '\n' || joined.size() + line.size() == data.size());
            // A line holds exactly one line end, and it is the last byte.
            EXPECT_EQ(line.find('\n'), line.back() == '\n' ? line.size() - 1 : std::string_view::npos);
            joined.append(line);
        }
        EXPECT_EQ(r, 0);
        // Joining the lines must give the input back, so nothing is lost, doubled or reordered.
        EXPECT_EQ(joined, data) << "seed " << seed;
    }
}

TEST(LineReader, PiecesAreCandidateLinesOrRunsWithoutTheNeedle)
{
    for (unsigned seed = 1; seed <= 4; ++seed) {
        const std::string data = sample(seed);
        // The needles cover text inside a line, text that spans a line end, the empty needle and a
        // needle that never occurs.
        for (std::string_view needle : {"key", "=1\n", "", "not there at all"}) {
            Feed feed(data, seed);
            quor::file::LineReader reader(feed.fd());
            std::string joined;
            std::string_view piece;
            bool candidate;
            int r, candidates = 0;
            while ((r = reader.nextPiece(needle, piece, candidate)) > 0) {
                ASSERT_FALSE(piece.empty());
                // Whole lines only: a piece ends with a line end unless it ends the data.
                EXPECT_TRUE(piece.back() == '\n' || joined.size() + piece.size() == data.size());
                if (candidate) {
                    ++candidates;
                    EXPECT_EQ(piece.find('\n'), piece.back() == '\n' ? piece.size() - 1 : std::string_view::npos);
                    // The containment check is only made for a needle that fits within one line.
                    if (!needle.empty() && needle.find('\n') == std::string_view::npos) {
                        EXPECT_NE(piece.find(needle), std::string_view::npos);
                    }
                } else {
                    // A run without the needle must not hold it anywhere, even across its line
                    // ends; find("") returns 0, so for the empty needle this passes only if no
                    // piece is a run.
                    EXPECT_EQ(piece.find(needle), std::string_view::npos);
                }
                joined.append(piece);
            }
            EXPECT_EQ(r, 0);
            EXPECT_EQ(joined, data) << "seed " << seed << " needle " << needle;
            if (needle == "not there at all") {
                EXPECT_EQ(candidates, 0);
            }
        }
    }
}

} // namespace
