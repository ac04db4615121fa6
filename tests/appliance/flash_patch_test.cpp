// Copy and read-back of partition images, with plain files standing in for the devices.
#include "support/private_ns.h"
#include "support/temp_dir.h"
#include "updater/flash/flash_patch.h"
#include "updater/run/run_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// The byte at each position depends on the index and on the seed, so two images with different
// seeds differ, and a chunk copied to the wrong offset would not compare equal.
std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + seed) >> 3);
    return s;
}

std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FlashPatch, CopyThenVerifyInChunksWithAShortLastOne)
{
    quor::test::RunPrivate({}, [] {
        quor::test::TempDir dir;
        // Two whole write chunks plus 5 bytes, so the copy ends with a short chunk of 5 bytes. The
        // target is larger and starts filled with 0xFF.
        std::string image = Pattern(2 * UPDT_WRITE_CHUNK + 5, 1);
        dir.write("zImage", image);
        dir.write("mtd1", std::string(3 * UPDT_WRITE_CHUNK, '\xFF'));
        // The work total counts the image twice, once for the copy and once for the verify. The
        // copy adds image.size() to the done counter and the verify adds the rest.
        UPDTRunState().llWorkTotal = 2 * (int64_t)image.size();
        UPDTRunState().llWorkDone = 0;
        ASSERT_EQ(
            UPDTCopyFile(dir.file("zImage").c_str(), dir.file("mtd1").c_str(), (int64_t)image.size(), UPDT_WRITE_CHUNK),
            0);
        EXPECT_EQ(UPDTRunState().llWorkDone, (int64_t)image.size());
        EXPECT_EQ(Slurp("/tmp/update.progress").substr(0, 6), "P:80: ");
        ASSERT_EQ(UPDTVerifyFile(dir.file("zImage").c_str(), dir.file("mtd1").c_str(), (int64_t)image.size(),
                                 UPDT_VERIFY_CHUNK),
                  0);
        EXPECT_EQ(UPDTRunState().llWorkDone, UPDTRunState().llWorkTotal);
        EXPECT_EQ(Slurp("/tmp/update.progress").substr(0, 7), "P:100: ");
        // Only the first image.size() bytes of the target are compared. Whatever lies past the
        // image is not checked.
        EXPECT_EQ(dir.read("mtd1").substr(0, image.size()), image);
    });
}

TEST(FlashPatch, VerifyFailsOnAnyDifferenceAndCopyRefusesAnEmptyOrShortImage)
{
    quor::test::RunPrivate({}, [] {
        quor::test::TempDir dir;
        std::string image = Pattern(3 * UPDT_VERIFY_CHUNK, 2);
        dir.write("rd.bin", image);
        std::string flash = image;
        // One bit is flipped 100 bytes into the second verify chunk, so the first chunk matches
        // and the difference shows only in a later chunk.
        flash[UPDT_VERIFY_CHUNK + 100] ^= 0x10;
        dir.write("mtd2", flash);
        UPDTRunState().llWorkTotal = 1;
        EXPECT_EQ(UPDTVerifyFile(dir.file("rd.bin").c_str(), dir.file("mtd2").c_str(), (int64_t)image.size(),
                                 UPDT_VERIFY_CHUNK),
                  -1);
        // A device shorter than the image cannot hold it.
        dir.write("mtd3", image.substr(0, UPDT_VERIFY_CHUNK));
        // The target here holds a single verify chunk, fewer bytes than the image.
        EXPECT_EQ(UPDTVerifyFile(dir.file("rd.bin").c_str(), dir.file("mtd3").c_str(), (int64_t)image.size(),
                                 UPDT_VERIFY_CHUNK),
                  -1);

        dir.write("empty", "");
        // A size of 0, a chunk of 0 and a source that does not exist each make the copy fail.
        EXPECT_EQ(UPDTCopyFile(dir.file("empty").c_str(), dir.file("mtd2").c_str(), 0, UPDT_WRITE_CHUNK), -1);
        EXPECT_EQ(UPDTCopyFile(dir.file("rd.bin").c_str(), dir.file("mtd2").c_str(), 1, 0), -1);
        EXPECT_EQ(UPDTCopyFile(dir.file("missing").c_str(), dir.file("mtd2").c_str(), 1, 16), -1);
        // A source that ends early leaves part of an image: the attempt failed.
        dir.write("mtd4", image);
        // The size asked for is one byte more than the source holds, so both the copy and the
        // verify meet an early end and fail.
        EXPECT_EQ(UPDTCopyFile(dir.file("rd.bin").c_str(), dir.file("mtd2").c_str(), (int64_t)image.size() + 1,
                               UPDT_WRITE_CHUNK),
                  -1);
        EXPECT_EQ(UPDTVerifyFile(dir.file("rd.bin").c_str(), dir.file("mtd4").c_str(), (int64_t)image.size() + 1,
                                 UPDT_VERIFY_CHUNK),
                  -1);
    });
}

} // namespace
