// The recovery file's name: the first of recovered.lll, recovered-1.lll ... at which nothing
// stands, never a name taken by a file, a link (dangling or not), a FIFO or a folder.
#include "songFixture.h"

#include <cerrno>

#include <sys/stat.h>

#include "song/recovery.h"

namespace {

namespace fs = std::filesystem;

// A record that is no fresh song: every byte from a ramp.
Song rampRecord() {
    Song record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (std::size_t i = 0; i < songBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    return record;
}

class RecoveryFile : public SongFolderTest {};

} // namespace

TEST_F(RecoveryFile, TakesTheFirstFreeNameAndLeavesWhatStandsAtTheOthers) {
    struct Row {
        const char* what;
        std::vector<std::string> standing; // "f:name" a file, "p:name" a FIFO, "d:name" a folder,
                                           // "l:name>target" a link
        const char* written;
    };
    const Row rows[] = {
        {"nothing there", {}, "recovered.lll"},
        {"a FIFO (never opened)", {"p:recovered.lll"}, "recovered-1.lll"},
        {"a dangling link (never followed)", {"l:recovered.lll>target.lll"}, "recovered-1.lll"},
        {"a link to a file (never followed)", {"f:mine.lll", "l:recovered.lll>mine.lll"}, "recovered-1.lll"},
        {"a folder and a file", {"d:recovered.lll", "f:recovered-1.lll"}, "recovered-2.lll"},
    };
    const Song record = rampRecord();
    const Bytes mine(100, 0x5A);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        for (const std::string& entry : folderEntries()) fs::remove_all(entry);
        for (const std::string& item : row.standing) {
            std::string name = item.substr(2);
            if (item[0] == 'f') writeBytes(name, mine);
            if (item[0] == 'p') {
                ASSERT_EQ(mkfifo(name.c_str(), 0644), 0);
            }
            if (item[0] == 'd') fs::create_directory(name);
            if (item[0] == 'l') fs::create_symlink(name.substr(name.find('>') + 1), name.substr(0, name.find('>')));
        }
        char name[recoveryNameBytes] = {};
        ASSERT_TRUE(writeRecoveryFile(record, name));
        EXPECT_STREQ(name, row.written);
        Bytes written = readBytes(row.written);
        ASSERT_EQ(written.size(), songBytes);
        EXPECT_EQ(std::memcmp(written.data(), &record, songBytes), 0);
        // Everything that stood there is as it was, and no temporary file is left.
        for (const std::string& item : row.standing) {
            std::string entry =
                item.substr(2, item.find('>') == std::string::npos ? std::string::npos : item.find('>') - 2);
            fs::file_status status = fs::symlink_status(entry);
            if (item[0] == 'f') {
                EXPECT_EQ(readBytes(entry), mine) << entry;
            }
            if (item[0] == 'p') {
                EXPECT_TRUE(fs::is_fifo(status)) << entry;
            }
            if (item[0] == 'd') {
                EXPECT_TRUE(fs::is_directory(status)) << entry;
            }
            if (item[0] == 'l') {
                EXPECT_TRUE(fs::is_symlink(status)) << entry;
            }
        }
        EXPECT_FALSE(fs::exists("target.lll")) << "a dangling link was followed";
        EXPECT_EQ(folderEntries().size(), row.standing.size() + 1) << "a temporary file is left";
    }
}

TEST_F(RecoveryFile, FailsWhenEveryNameIsTaken) {
    writeBytes("recovered.lll", {1});
    for (int number = 1; number <= maxRecoveryNumber; ++number)
        writeBytes("recovered-" + std::to_string(number) + ".lll", {1});
    char name[recoveryNameBytes] = {};
    errno = 0;
    EXPECT_FALSE(writeRecoveryFile(rampRecord(), name));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(folderEntries().size(), static_cast<std::size_t>(maxRecoveryNumber + 1)) << "a file was added";
    EXPECT_EQ(readBytes("recovered-999.lll"), Bytes{1});
}
