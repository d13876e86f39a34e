// The harness's check that a display or a sound server is the test's own: a socket that another
// process serves is foreign, whether it is the abstract name a client tries first or the file.
// The scripts' check (scripts/socketOwner.py) is held to the same rows. And an X server that
// does not start fails the test at once.
#include "tests/e2e/harness.h"

#include <gtest/gtest-spi.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// A listening Unix socket at `name` ('@' for an abstract one); its descriptor, or -1.
int listenAt(const std::string& name) {
    bool abstract = name[0] == '@';
    std::string path = abstract ? name.substr(1) : name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), path.size());
    auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, SOMAXCONN) != 0) return -1;
    return fd;
}

} // namespace

TEST(OwnServer, OnlySocketsThatTheServerItselfServesCount) {
    std::filesystem::path folder = makeScratchFolder("own-server");
    std::string tag = std::to_string(getpid());
    const std::string serverFile = (folder / "server").string(), serverAbstract = "@garnove-own-" + tag + "-server";
    const std::string otherAbstract = "@garnove-own-" + tag + "-other", nothing = (folder / "nothing").string();
    // The "server": a child that listens at its two sockets until the pipe closes.
    int ready[2], hold[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(hold), 0);
    pid_t server = fork();
    if (server == 0) {
        close(ready[0]);
        close(hold[1]);
        char ok = listenAt(serverFile) >= 0 && listenAt(serverAbstract) >= 0 ? 1 : 0;
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        char c;
        while (read(hold[0], &c, 1) > 0) {}
        _exit(0);
    }
    close(ready[1]);
    close(hold[0]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, 1) << "the child cannot listen";
    // This process serves another abstract name: someone else's server on the same network.
    int other = listenAt(otherAbstract);
    ASSERT_GE(other, 0);

    struct Row {
        const char* what;
        std::vector<std::string> sockets;
        pid_t claimed;
        bool own;
    };
    const Row rows[] = {
        {"its file", {serverFile}, server, true},
        {"its file, claimed for another", {serverFile}, getpid(), false},
        {"its abstract name and its file", {serverAbstract, serverFile}, server, true},
        {"its file, no abstract name answering", {"@garnove-own-" + tag + "-none", serverFile}, server, true},
        {"another's abstract name before its file", {otherAbstract, serverFile}, server, false},
        {"nothing answers", {nothing}, server, false},
    };
    for (const Row& row : rows) {
        std::vector<std::pair<std::string, bool>> named;
        for (const std::string& s : row.sockets) named.emplace_back(s, s[0] == '@');
        std::string problems = foreignListener(named, row.claimed);
        EXPECT_EQ(problems.empty(), row.own) << row.what << ": " << problems;
        std::vector<std::string> argv = {"python3", std::string(GARNOVE_SOURCE_DIR) + "/scripts/socketOwner.py",
                                         std::to_string(row.claimed)};
        argv.insert(argv.end(), row.sockets.begin(), row.sockets.end());
        pid_t check = spawn(argv, childEnvironment("", {}), "", "", "");
        EXPECT_EQ(awaitExit(check, 20), row.own ? 0 : 1) << "socketOwner.py: " << row.what;
    }
    close(other);
    close(hold[1]);
    int status = 0;
    waitpid(server, &status, 0);
    std::filesystem::remove_all(folder);
}

// An X server that does not start (here a stand-in that says what Xvfb says of a display that
// another server holds, and ends) fails the test at once, with the server's own words.
class XServerThatFails : public EndToEnd {
protected:
    void SetUp() override { folder = makeScratchFolder("e2e").string(); } // no server yet
    static inline XServerThatFails* self = nullptr;
    static void startIt() { self->startXServer(); }
};

TEST_F(XServerThatFails, FailsAtOnceWithTheServersLog) {
    std::filesystem::create_directory(path("bin"));
    std::string script =
        "#!/bin/sh\necho 'Fatal server error: (EE) Server is already active for display 0' >&2\nexit 1\n";
    writeFile(path("bin/Xvfb"), Bytes(script.begin(), script.end()));
    std::filesystem::permissions(path("bin/Xvfb"), std::filesystem::perms::owner_all);
    const std::string before = std::getenv("PATH");
    setenv("PATH", (path("bin") + ":" + before).c_str(), 1);
    self = this;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FATAL_FAILURE(startIt(), "Server is already active for display 0");
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    setenv("PATH", before.c_str(), 1);
    EXPECT_LT(took, 5) << "the failure waited for the time-out";
    EXPECT_EQ(xserver, -1) << "the ended server is still to be signalled";
    EXPECT_EQ(display, "") << "a display was taken from a server that did not start";
}
