// Packing a song: the files it names found as a render finds them, only real WAV samples among
// them taken, names that reach outside the song's folder given a place inside the pack, every
// clash checked before anything is copied, the copies made inside DIR without following a link,
// then the song rendered from both places and compared byte for byte. A failed pack takes
// away what it made.
#include "cli/songPack.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/loops.h"
#include "cli/renderFiles.h"
#include "cli/songReport.h"
#include "song/regularFile.h"
#include "song/songInfo.h"
#include "song/targetFolder.h"
#include "song/wavLoad.h"

const std::string packUsage =
    "Usage: garnove-song pack SONG.lll DIR\n"
    "Copies the song and every file it needs into the folder DIR (made when missing), so that\n"
    "the folder can be handed on whole: the song file, the sample files its four slots name and\n"
    "drum_sample.wav, each found as render finds it (beside the song first, then in the current\n"
    "folder). Only files that load as WAV samples are copied, the very files a render would\n"
    "play; a slot that names any other file is listed as left out, never copied. A sample named\n"
    "with a folder outside the song's (\"../beat.wav\", \"/home/me/beat.wav\") is copied into DIR\n"
    "under its own name, and the packed song names it so. A file already in DIR with the same\n"
    "bytes is kept; a different one is never written over (exit 2, naming it), and nothing is\n"
    "copied then; nor is anything written through a symbolic link, or where a FIFO or device\n"
    "stands, inside DIR. It prints what it copied and from where, and what it left out. A pack\n"
    "that fails leaves none of its copies, nor a folder it made.\n"
    "\n"
    "A sample that a track playing in the song needs must be found, as for render; one that no\n"
    "playing track needs may be missing, and is listed as missing. Once copied, the song is\n"
    "rendered from DIR and from where it was, through the last step any track uses; the two\n"
    "must be identical byte for byte, or pack exits with status 2.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text\n";

namespace {

constexpr std::size_t namesBytes = slotCount * nameBytes; // the record's first field

// One file of the song, and what pack does with it.
struct PackFile {
    std::string name;    // as the song names it; the song file's own name for the song
    std::string source;  // where it was found; empty when nowhere
    bool needed = false; // a track playing in the song needs it
    bool isSong = false;
    int fd = -1;        // the source, opened once: tested, compared and copied from the same file
    bool sample = true; // it loads as a WAV sample (always true for the song itself)
    std::string packed; // its name inside DIR
    int at = -1;        // the folder inside DIR it goes into, and its name there
    std::string leaf;
    bool kept = false; // DIR holds it already, byte for byte
    bool copied = false;
};

PackFile packFile(const std::string& name, const std::string& source, bool needed, bool isSong) {
    PackFile file;
    file.name = name;
    file.source = source;
    file.needed = needed;
    file.isSong = isSong;
    return file;
}

// A name that stays inside DIR as it stands: relative, without "..".
bool staysInside(const std::string& name) {
    const std::filesystem::path path(name);
    if (path.empty() || path.is_absolute()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

bool slotNeeded(int slot, RenderRange range) {
    for (int t = 0; t < sampleTrackCount; ++t)
        if (song.tracks[t].sample == slot && trackPlaysIn(t, range)) return true;
    return false;
}

// The song's files in the order they are listed: the song, the four slots, the drum sample;
// a name two slots share comes once.
std::vector<PackFile> songFiles(const std::string& songPath, RenderRange range) {
    std::vector<PackFile> files;
    files.push_back(packFile(std::filesystem::path(songPath).filename().string(), songPath, true, true));
    auto add = [&](const std::string& name, bool needed) {
        if (name.empty()) return;
        for (PackFile& f : files)
            if (!f.isSong && f.name == name) {
                f.needed = f.needed || needed;
                return;
            }
        FoundIn where = foundNowhere;
        files.push_back(packFile(name, findBesideSong(songPath.c_str(), name, where), needed, false));
    };
    for (int s = 0; s < slotCount; ++s) add(nameText(song.sampleNames[s]), slotNeeded(s, range));
    add(drumSampleFile, trackPlaysIn(drumTrack, range));
    return files;
}

std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Opens the file found and runs the loader's own test on that very opening.
void openSource(PackFile& file) {
    file.fd = openRegularFile(file.source.c_str());
    if (file.isSong) return;
    uint8_t* data = nullptr;
    uint32_t len = 0;
    file.sample = file.fd >= 0 && loadWavFile(procPath(file.fd).c_str(), &data, &len);
    std::free(data);
}

bool taken(const std::vector<PackFile>& files, const std::string& name) {
    return std::any_of(files.begin(), files.end(), [&](const PackFile& f) { return f.packed == name; });
}

// A name inside DIR for a sample named outside the song's folder: its own file name, or with
// "-2" to "-9" before the suffix when another file of the pack has that name. Empty when none
// fits a name field.
std::string nameInside(const std::vector<PackFile>& files, const std::string& name) {
    const std::filesystem::path own = std::filesystem::path(name).filename();
    for (int k = 1; k <= 9; ++k) {
        const std::string candidate =
            k == 1 ? own.string() : own.stem().string() + "-" + std::to_string(k) + own.extension().string();
        if (!candidate.empty() && candidate.size() < nameBytes && !taken(files, candidate)) return candidate;
    }
    return "";
}

// The packed song's first bytes: the file's own sample names, those renamed put in. Empty when
// no name changes, and the song is copied as it stands.
std::string songHead(const std::vector<PackFile>& files, int songFd) {
    Song names{};
    bool renamed = false;
    if (pread(songFd, names.sampleNames, namesBytes, 0) < 0) return "";
    for (int s = 0; s < slotCount; ++s) {
        const std::string name = nameText(names.sampleNames[s]);
        for (const PackFile& f : files)
            if (!f.isSong && f.name == name && f.packed != name && f.sample && f.fd >= 0) {
                std::memset(names.sampleNames[s], 0, nameBytes);
                std::memcpy(names.sampleNames[s], f.packed.data(), f.packed.size());
                renamed = true;
            }
    }
    return renamed ? std::string(reinterpret_cast<const char*>(names.sampleNames), namesBytes) : "";
}

// What pack writes for a file: its source's bytes, the first ones replaced by `head`.
struct Copy {
    int fd;
    std::string head;
};

// The next piece of the copy from `offset`: up to `room` bytes into `to`; 0 at the end, -1
// when the source cannot be read.
ssize_t copyPiece(const Copy& copy, uint64_t offset, char* to, std::size_t room) {
    ssize_t n = pread(copy.fd, to, room, static_cast<off_t>(offset));
    if (n < 0) return -1;
    if (offset < copy.head.size()) { // the head counts however short the source is
        const std::size_t end = std::min(copy.head.size(), static_cast<std::size_t>(offset) + room);
        std::memcpy(to, copy.head.data() + offset, end - offset);
        n = std::max<ssize_t>(n, static_cast<ssize_t>(end - offset));
    }
    return n;
}

// Whether the regular file `leaf` in `at` holds what `copy` would write.
bool holdsCopy(int at, const std::string& leaf, const Copy& copy) {
    const int there = openat(at, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (there < 0) return false;
    struct stat a {};
    struct stat b {};
    bool same = fstat(there, &a) == 0 && fstat(copy.fd, &b) == 0 && S_ISREG(a.st_mode);
    if (same && a.st_dev == b.st_dev && a.st_ino == b.st_ino && copy.head.empty()) {
        close(there);
        return true; // the file itself: packed into the folder it is in
    }
    static char one[1 << 16];
    static char two[1 << 16];
    for (uint64_t offset = 0; same;) {
        const ssize_t n = copyPiece(copy, offset, one, sizeof one);
        const ssize_t m = pread(there, two, sizeof two, static_cast<off_t>(offset));
        same = n >= 0 && n == m && std::memcmp(one, two, static_cast<std::size_t>(n)) == 0;
        if (n <= 0) break;
        offset += static_cast<uint64_t>(n);
    }
    close(there);
    return same;
}

bool writeCopy(int fd, const Copy& copy, std::string& problem) {
    static char piece[1 << 16];
    for (uint64_t offset = 0;;) {
        const ssize_t n = copyPiece(copy, offset, piece, sizeof piece);
        if (n < 0) {
            problem = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(fd, piece + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                problem = std::string("cannot be written: ") + std::strerror(w < 0 ? errno : ENOSPC);
                return false;
            }
            done += w;
        }
        offset += static_cast<uint64_t>(n);
    }
}

// The render of `range` as the engine stands, into `out`.
bool renderInto(std::FILE* out, RenderRange range) {
    return playRange(
        range, -1, [&](const uint8_t* bytes, std::size_t count) { return std::fwrite(bytes, 1, count, out) == count; },
        {});
}

// The same render compared with what `against` holds; false at the first difference, with its
// byte in `differsAt`.
bool renderMatches(std::FILE* against, RenderRange range, uint64_t& differsAt) {
    static uint8_t earlier[renderBufferBytes];
    differsAt = 0;
    return playRange(range, -1,
                     [&](const uint8_t* bytes, std::size_t count) {
                         if (std::fread(earlier, 1, count, against) != count) return false;
                         for (std::size_t i = 0; i < count; ++i, ++differsAt)
                             if (earlier[i] != bytes[i]) return false;
                         return true;
                     },
                     {});
}

// A pack under way: its files and its folder, which a failure takes away again.
struct Pack {
    std::vector<PackFile> files;
    TargetFolder folder;

    // Everything this run copied, and the folders it made; then the one-line error.
    int fail(const std::string& file, const std::string& reason) {
        for (PackFile& f : files)
            if (f.copied) unlinkat(f.at, f.leaf.c_str(), 0);
        close();
        removeMadeFolders(folder);
        return fileError(file, reason);
    }
    void close() {
        for (PackFile& f : files) {
            if (f.fd >= 0) ::close(f.fd);
            if (f.at >= 0) ::close(f.at);
            f.fd = f.at = -1;
        }
    }
    std::string inside(const PackFile& f) const { return folder.path + "/" + f.packed; }
};

// The line pack prints for a file.
std::string packLine(const PackFile& f, const std::string& folderPath) {
    const std::string name = printableText(f.name);
    if (f.source.empty())
        return "missing " + name + ": not found beside the song or in the current folder; no track plays it";
    if (!f.sample)
        return "left out " + name + ": " + printableText(f.source) +
               " is not a WAV sample the instrument loads; only samples are copied";
    if (f.kept) return "kept " + name + ": already in " + printableText(folderPath);
    const std::string renamed = f.packed == f.name ? "" : " as " + printableText(f.packed) + ", the packed song's name";
    return "copied " + name + " from " + printableText(f.source) + renamed;
}

} // namespace

int runPack(const Arguments& args) {
    const std::string& songPath = args.positional[0];
    LoadedSong loaded;
    std::string error;
    if (!loadSongRecord(songPath.c_str(), loaded, error)) return fileError(songPath, error);
    const int last = lastUsedStep(song);
    const RenderRange range{0, static_cast<uint32_t>(last < 0 ? 1 : last + 1)};
    if (!prepareRender(songPath.c_str(), range, error)) {
        printMessage(error);
        return exitBadFile;
    }

    Pack pack;
    pack.files = songFiles(songPath, range);
    std::vector<PackFile>& files = pack.files;
    for (PackFile& file : files) {
        if (file.source.empty()) continue;
        openSource(file);
        if (file.fd < 0) return pack.fail(file.source, std::strerror(errno));
    }
    // Names inside first, so that a sample from outside takes a name none of them has.
    for (PackFile& file : files)
        if (!file.source.empty() && file.sample && staysInside(file.name)) file.packed = file.name;
    for (PackFile& file : files) {
        if (file.source.empty() || !file.sample || !file.packed.empty()) continue;
        file.packed = nameInside(files, file.name);
        if (file.packed.empty())
            return pack.fail(file.name, "names a file outside the song's folder, and no name of its own is free "
                                        "for it in the pack");
    }
    // The song itself, with the names of samples that are renamed in the pack.
    const Copy songCopy{files[0].fd, songHead(files, files[0].fd)};

    if (!openTargetFolder(args.positional[1], pack.folder, error)) return pack.fail(args.positional[1], error);
    for (PackFile& file : files) {
        if (file.source.empty() || !file.sample) continue;
        const std::filesystem::path packed(file.packed);
        std::string level;
        file.at = openBelow(pack.folder, packed.parent_path().string(), level, error);
        if (file.at < 0) return pack.fail(level, error);
        file.leaf = packed.filename().string();
        if (!freeForFile(file.at, file.leaf, error)) return pack.fail(pack.inside(file), error);
        struct stat info {};
        if (fstatat(file.at, file.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        file.kept = holdsCopy(file.at, file.leaf, file.isSong ? songCopy : Copy{file.fd, ""});
        if (!file.kept)
            return pack.fail(pack.inside(file), "a different file is already there; it is not written over");
    }
    for (PackFile& file : files) {
        if (file.source.empty() || !file.sample || file.kept) continue;
        const Copy copy = file.isSong ? songCopy : Copy{file.fd, ""};
        if (!writeFileAt(
                file.at, file.leaf, [&](int fd, std::string& problem) { return writeCopy(fd, copy, problem); }, error))
            return pack.fail(pack.inside(file), error);
        file.copied = true;
    }

    // The song from where it was (the engine is ready for it), then from the folder.
    std::FILE* first = std::tmpfile();
    if (first == nullptr) return pack.fail("a temporary file", std::strerror(errno));
    if (!renderInto(first, range) || std::fflush(first) != 0) {
        std::fclose(first);
        return pack.fail("a temporary file", "cannot be written");
    }
    std::rewind(first);
    const std::string packed = pack.inside(files[0]);
    uint64_t differsAt = 0;
    const bool same = loadSongRecord(packed.c_str(), loaded, error) && prepareRender(packed.c_str(), range, error) &&
                      renderMatches(first, range, differsAt);
    std::fclose(first);
    if (!same)
        return pack.fail(packed, error.empty() ? "renders differently from " + printableText(songPath) + " from byte " +
                                                     std::to_string(differsAt)
                                               : error);
    pack.close();
    closeTargetFolder(pack.folder);
    for (const PackFile& file : files) printReport(packLine(file, args.positional[1]));
    printReport("rendered " + std::to_string(range.measures) + " measure" + (range.measures == 1 ? "" : "s") +
                " from " + printableText(packed) + " and from " + printableText(songPath) + ": identical, " +
                std::to_string(renderBytes(range)) + " bytes");
    return std::fflush(stdout) == 0 ? exitDone : fileError("standard output", std::strerror(errno));
}
