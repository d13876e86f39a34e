// The desktop icon drawn by tools/makeIcon: read back at every installed size by a PNG reader of
// the test's own (chunks, CRCs, header, scanlines; zlib inflates); drawn again, the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Reads the installed icons back without help from the code that drew them, then has them drawn a
// second time. The configured size list drives the first two tests: a size becomes a path, the
// file's bytes go through the decoder, and the resulting Image is checked pixel by pixel. The
// decoder reports problems as test failures and still returns an Image, perhaps without pixels.
// The drawing tool runs through the shell, and only its exit status and the file it leaves are
// looked at. A file that cannot be opened reads as no bytes at all, which the decoder reports as a
// missing signature.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG stores its integers with the most significant byte first: 00 00 00 30 gives 48. Four bytes
// must be readable at p.
uint32_t bigEndian(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Pixels are four bytes each, rows from the top, without the filter bytes. After a failed decode
// the width and height may be set while rgba is empty, so callers check its size before indexing.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

// A minimal PNG reader for 8-bit RGBA without interlace; every check it makes is a test failure.
Image decodePng(const std::vector<uint8_t>& png) {
    Image image;
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_GE(png.size(), 8u);
    if (png.size() < 8 || !std::equal(signature, signature + 8, png.begin())) {
        ADD_FAILURE() << "no PNG signature";
        return image;
    }
    // The zlib stream may be split over several IDAT chunks at any byte, so the pieces are joined
    // before inflating.
    std::vector<uint8_t> idat;
    bool sawEnd = false;
    for (size_t at = 8; at < png.size() && !sawEnd;) {
        // An empty chunk still takes 12 bytes: length, type and CRC. With this check passed, the
        // subtraction of 12 further down cannot wrap.
        if (png.size() - at < 12) {
            ADD_FAILURE() << "truncated chunk at " << at;
            return image;
        }
        const uint32_t len = bigEndian(&png[at]);
        if (png.size() - at - 12 < len) {
            ADD_FAILURE() << "chunk longer than the file at " << at;
            return image;
        }
        const std::string type(png.begin() + at + 4, png.begin() + at + 8);
        const uint8_t* data = &png[at + 8];
        // The CRC covers the type and the data but not the length field, hence the start at `at +
        // 4` and the four extra bytes. The stored value follows the data directly.
        EXPECT_EQ(crc32(0, &png[at + 4], len + 4), bigEndian(data + len)) << "bad CRC of " << type;
        if (type == "IHDR") {
            EXPECT_EQ(len, 13u);
            image.width = bigEndian(data);
            image.height = bigEndian(data + 4);
            EXPECT_EQ(data[8], 8) << "bit depth";
            EXPECT_EQ(data[9], 6) << "colour type RGBA";
            EXPECT_EQ(data[12], 0) << "interlace";
        } else if (type == "IDAT") {
            idat.insert(idat.end(), data, data + len);
        } else if (type == "IEND") {
            sawEnd = true;
        }
        // A header with 13 bytes of data moves on by 25, from offset 8 to 33.
        at += 12 + len;
    }
    EXPECT_TRUE(sawEnd) << "no IEND";
    const size_t rowBytes = size_t(image.width) * 4;
    // Each row is preceded by one filter byte: 48 pixels take 1 + 192 bytes, so 48 rows inflate to
    // 9264.
    std::vector<uint8_t> raw(image.height * (rowBytes + 1));
    uLongf rawLen = raw.size();
    // rawLen goes in as the room available and comes back as the bytes written, so a stream that
    // is too short returns Z_OK and is caught by the comparison after it.
    EXPECT_EQ(uncompress(raw.data(), &rawLen, idat.data(), idat.size()), Z_OK);
    EXPECT_EQ(rawLen, raw.size());
    if (rawLen != raw.size()) return image;
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* row = &raw[y * (rowBytes + 1)];
        // Filter 0 means the bytes are stored as they are, which is why the row can be copied
        // without undoing anything.
        EXPECT_EQ(row[0], 0) << "row " << y << " uses a filter";
        image.rgba.insert(image.rgba.end(), row + 1, row + 1 + rowBytes);
    }
    return image;
}

std::vector<int> iconSizes() {
    std::istringstream in(GARNOVE_ICON_SIZES);
    std::vector<int> sizes;
    for (int s; in >> s;) sizes.push_back(s);
    return sizes;
}

std::string iconPath(int size) {
    return std::string(GARNOVE_ICON_DIR) + "/" + std::to_string(size) + "x" + std::to_string(size) + "/garnove.png";
}

int runTool(const std::string& args) {
    // The quotes keep a tool path with spaces in one piece. The arguments reach the shell as
    // given, so callers quote their own paths.
    const int status = std::system((std::string("'") + GARNOVE_ICON_TOOL + "' " + args + " 2>/dev/null").c_str());
    // -1 is no possible exit status, so an abnormal end matches neither the 0 nor the 1 the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(Icon, EveryInstalledSizeIsAValidSquareRgbaPng) {
    // With an empty list the loop would pass without having checked a single icon.
    ASSERT_FALSE(iconSizes().empty());
    for (int size : iconSizes()) {
        SCOPED_TRACE(iconPath(size));
        const Image image = decodePng(readFile(iconPath(size)));
        ASSERT_EQ(image.width, uint32_t(size));
        ASSERT_EQ(image.height, uint32_t(size));
        ASSERT_EQ(image.rgba.size(), size_t(size) * size * 4);
        // Indexes without a range check, relying on the size assertions above.
        auto pixel = [&](int x, int y) { return &image.rgba[(size_t(y) * size + x) * 4]; };
        EXPECT_EQ(pixel(0, 0)[3], 0) << "the corners are transparent";
        EXPECT_EQ(pixel(size - 1, size - 1)[3], 0);
        EXPECT_EQ(pixel(size / 2, size / 2)[3], 255) << "the middle is opaque";
        // The grid shows its six row colours, set and unset steps and the background.
        std::set<uint32_t> opaqueColours;
        // Only fully opaque pixels count, and the shift drops their alpha: 0x112233FF is entered
        // as 0x112233.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (pixel(x, y)[3] == 255) opaqueColours.insert(bigEndian(pixel(x, y)) >> 8);
        EXPECT_GE(opaqueColours.size(), 12u);
    }
}

TEST(Icon, DrawingAgainGivesTheSameBytes) {
    for (int size : iconSizes()) {
        const std::string again = ::testing::TempDir() + "icon" + std::to_string(size) + ".png";
        ASSERT_EQ(runTool(std::to_string(size) + " '" + again + "'"), 0);
        EXPECT_EQ(readFile(again), readFile(iconPath(size))) << size;
        std::remove(again.c_str());
    }
}

TEST(Icon, ToolRefusesBadArguments) {
    const std::string out = "'" + ::testing::TempDir() + "refused.png'";
    const std::string cases[] = {"",
                                 "48",
                                 "8 " + out,
                                 "2000 " + out,
                                 "48x " + out,
                                 "abc " + out,
                                 "48 " + out + " extra",
                                 "48 /nonexistent/dir/icon.png"};
    for (const std::string& args : cases) EXPECT_EQ(runTool(args), 1) << "arguments: " << args;
    // The refused cases share this one output path, so a single look after the loop covers them.
    EXPECT_NE(access((::testing::TempDir() + "refused.png").c_str(), F_OK), 0) << "nothing is written";
}
