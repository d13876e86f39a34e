// Packing a song: the files it names found as a render finds them, every clash checked before
// anything is copied, the copies written aside and renamed into place, then the song rendered
// from both places and compared byte for byte.
#include "cli/songPack.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <sys/stat.h>

#include "audio/loops.h"
#include "cli/outputFile.h"
#include "cli/renderFiles.h"
#include "cli/songReport.h"
#include "song/songInfo.h"

const std::string packUsage =
    "Usage: garnove-song pack SONG.lll DIR\n"
    "Copies the song and every file it needs into the folder DIR (made when missing), so that\n"
    "the folder can be handed on whole: the song file, the sample files its four slots name and\n"
    "drum_sample.wav, each found as render finds it (beside the song first, then in the current\n"
    "folder). A file already in DIR with the same bytes is kept; a different one is never\n"
    "written over (exit 2, naming it), and nothing is copied then. It prints what it copied and\n"
    "from where, and what it left out.\n"
    "\n"
    "A sample that a track playing in the song needs must be found, as for render; one that no\n"
    "playing track needs may be missing, and is listed as missing. Once copied, the song is\n"
    "rendered from DIR and from where it was, through the last step any track uses; the two\n"
    "must be identical byte for byte, or pack exits with status 2.\n"
    "\n"
    "Options:\n"
    "  -h, --help  show this text\n";

namespace {

// One file of the song, and what pack does with it.
struct PackFile {
    std::string name;   // as the song names it; the song file's own name for the song
    std::string source; // where it was found; empty when nowhere
    bool needed;        // a track playing in the song needs it
    bool kept;          // DIR holds it already, byte for byte
};

bool sameFile(const std::string& a, const std::string& b) {
    struct stat x {};
    struct stat y {};
    return stat(a.c_str(), &x) == 0 && stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool sameBytes(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    static char one[1 << 16];
    static char two[1 << 16];
    while (x && y) {
        x.read(one, sizeof one);
        y.read(two, sizeof two);
        if (x.gcount() != y.gcount() || std::memcmp(one, two, static_cast<std::size_t>(x.gcount())) != 0) return false;
    }
    return x.eof() && y.eof();
}

// A name that stays inside DIR: relative, without "..".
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
    files.push_back({std::filesystem::path(songPath).filename().string(), songPath, true, false});
    auto add = [&](const std::string& name, bool needed) {
        if (name.empty()) return;
        for (PackFile& f : files)
            if (f.name == name) {
                f.needed = f.needed || needed;
                return;
            }
        FoundIn where = foundNowhere;
        files.push_back({name, findBesideSong(songPath.c_str(), name, where), needed, false});
    };
    for (int s = 0; s < slotCount; ++s) add(nameText(song.sampleNames[s]), slotNeeded(s, range));
    add(drumSampleFile, trackPlaysIn(drumTrack, range));
    return files;
}

bool copyInto(const PackFile& file, const std::filesystem::path& target, std::string& error) {
    std::error_code failure;
    std::filesystem::create_directories(target.parent_path(), failure);
    return writeOutputFile(
        target.c_str(),
        [&](const std::string& name, std::string& problem) {
            std::error_code copyFailure;
            std::filesystem::copy_file(file.source, name, std::filesystem::copy_options::overwrite_existing,
                                       copyFailure);
            if (!copyFailure) return true;
            problem = "cannot be written: " + copyFailure.message();
            return false;
        },
        error);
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

} // namespace

int runPack(const Arguments& args) {
    const std::string& songPath = args.positional[0];
    const std::filesystem::path folder = args.positional[1];
    LoadedSong loaded;
    std::string error;
    if (!loadSongRecord(songPath.c_str(), loaded, error)) return fileError(songPath, error);
    const int last = lastUsedStep(song);
    const RenderRange range{0, static_cast<uint32_t>(last < 0 ? 1 : last + 1)};
    if (!prepareRender(songPath.c_str(), range, error)) {
        printMessage(error);
        return exitBadFile;
    }

    std::vector<PackFile> files = songFiles(songPath, range);
    for (PackFile& file : files) {
        if (file.source.empty()) continue;
        if (!staysInside(file.name)) {
            if (file.needed) return fileError(file.name, "names a file outside the song's folder; it cannot be packed");
            continue;
        }
        const std::filesystem::path target = folder / file.name;
        std::error_code failure;
        if (!std::filesystem::exists(std::filesystem::symlink_status(target, failure))) continue;
        file.kept = sameFile(file.source, target) ||
                    (std::filesystem::is_regular_file(target, failure) && sameBytes(file.source, target));
        if (!file.kept) return fileError(target.string(), "a different file is already there; it is not written over");
    }
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (!std::filesystem::is_directory(folder))
        return fileError(folder.string(), failure ? failure.message() : "is not a folder");

    for (const PackFile& file : files) {
        const std::string name = printableText(file.name);
        if (file.source.empty()) {
            printReport("missing " + name + ": not found beside the song or in the current folder; no track plays it");
        } else if (!staysInside(file.name)) {
            printReport("left out " + name + ": it lies outside the song's folder; no track plays it");
        } else if (file.kept) {
            printReport("kept " + name + ": already in " + printableText(folder.string()));
        } else if (copyInto(file, folder / file.name, error)) {
            printReport("copied " + name + " from " + printableText(file.source));
        } else {
            return fileError((folder / file.name).string(), error);
        }
    }
    std::fflush(stdout);

    // The song from where it was (the engine is ready for it), then from the folder.
    std::FILE* first = std::tmpfile();
    if (first == nullptr) return fileError("a temporary file", std::strerror(errno));
    if (!renderInto(first, range) || std::fflush(first) != 0) {
        std::fclose(first);
        return fileError("a temporary file", "cannot be written");
    }
    std::rewind(first);
    const std::string packed = (folder / files[0].name).string();
    uint64_t differsAt = 0;
    const bool same = loadSongRecord(packed.c_str(), loaded, error) && prepareRender(packed.c_str(), range, error) &&
                      renderMatches(first, range, differsAt);
    std::fclose(first);
    if (!same)
        return fileError(packed, error.empty() ? "renders differently from " + printableText(songPath) + " from byte " +
                                                     std::to_string(differsAt)
                                               : error);
    printReport("rendered " + std::to_string(range.measures) + " measure" + (range.measures == 1 ? "" : "s") +
                " from " + printableText(packed) + " and from " + printableText(songPath) + ": identical, " +
                std::to_string(renderBytes(range)) + " bytes");
    return std::fflush(stdout) == 0 ? exitDone : fileError("standard output", std::strerror(errno));
}
