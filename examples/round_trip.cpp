// SPDX-License-Identifier: MIT
// An example user of the vorlix library, built against an installed vorlix
// (examples/cmake: find_package; examples/pkgconfig: pkg-config).
//
//     round_trip VORLIX_COMMAND FILE
//
// Archives FILE in memory and extracts it again, then does the same through
// files with compress_files and extract_archive, and checks that the
// library writes the same archive bytes as the vorlix command on the same
// file (in the bare form, --bare: the trailer of the default form holds the
// file's time, which differs between the copies), and that test_archive
// finds every checksum of the default form intact; then the streaming calls
// (compress_stream from a callback gives the command's archive too,
// list_stream, extract_file to a sink) and a run stopped by its progress
// callback. Prints what it checked; exit status 0 when every check held.
#include <vorlix/vorlix.hpp>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kLevel = 1;  // the smallest model memory of the coding levels

std::vector<std::uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

int failures = 0;

void check(bool holds, const char* what) {
    std::printf("%s: %s\n", holds ? "ok" : "FAILED", what);
    if (!holds) ++failures;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: round_trip VORLIX_COMMAND FILE\n");
        return 2;
    }
    const std::string command = fs::absolute(argv[1]).string();
    const fs::path input = argv[2];
    const std::string name = input.filename().string();
    const std::vector<std::uint8_t> original = read_bytes(input);
    std::printf("vorlix library %s, %s: %zu bytes\n", vorlix::version(), name.c_str(), original.size());

    const fs::path work = fs::temp_directory_path() / ("vorlix_example_" + std::to_string(::getpid()));
    fs::remove_all(work);
    fs::create_directories(work / "cli");
    fs::create_directories(work / "lib");
    try {
        // In memory.
        const std::vector<std::uint8_t> archive = vorlix::compress_buffers({{name, original}}, kLevel, true);
        const std::vector<vorlix::NamedBuffer> files = vorlix::extract_buffers(archive);
        check(files.size() == 1 && files[0].name == name && files[0].bytes == original,
              "extract_buffers gives back the file compress_buffers archived");

        // The command line on a copy of the file: "vorlix --bare -1 NAME" writes NAME.vorlix.
        fs::copy_file(input, work / "cli" / name);
        const std::string run = "cd " + quoted((work / "cli").string()) + " && " + quoted(command) + " --bare -" +
                                std::to_string(kLevel) + " " + quoted(name) + " > output.txt";
        check(std::system(run.c_str()) == 0, "the vorlix command archived the file");
        const std::vector<std::uint8_t> from_command = read_bytes(work / "cli" / (name + ".vorlix"));
        check(!from_command.empty() && archive == from_command,
              "compress_buffers wrote the same bytes as the vorlix command");

        // Through files.
        fs::copy_file(input, work / "lib" / name);
        vorlix::Options options;
        options.level = kLevel;
        options.bare = true;
        const vorlix::RunResult compressed =
            vorlix::compress_files((work / "lib" / "copy.vorlix").string(), {(work / "lib" / name).string()}, options);
        check(compressed.exit_status == 0 && compressed.files.size() == 1 &&
                  compressed.files[0].outcome == vorlix::FileOutcome::ARCHIVED,
              "compress_files archived the file");
        check(read_bytes(work / "lib" / "copy.vorlix") == from_command,
              "compress_files wrote the same bytes as the vorlix command");
        const vorlix::RunResult extracted =
            vorlix::extract_archive((work / "lib" / "copy.vorlix").string(), (work / "out").string());
        check(extracted.exit_status == 0 && extracted.files.size() == 1 &&
                  extracted.files[0].outcome == vorlix::FileOutcome::EXTRACTED &&
                  read_bytes(work / "out" / name) == original,
              "extract_archive created the file as it was");

        // The default form: a trailer with the file's checksum, which a test checks.
        vorlix::Options checked;
        checked.level = kLevel;
        vorlix::compress_files((work / "lib" / "checked.vorlix").string(), {(work / "lib" / name).string()}, checked);
        const vorlix::RunResult tested = vorlix::test_archive((work / "lib" / "checked.vorlix").string());
        check(tested.exit_status == 0 && tested.has_checksums && tested.files.size() == 1 &&
                  tested.files[0].outcome == vorlix::FileOutcome::VERIFIED,
              "test_archive finds the checksum intact");

        // Streaming: the file read through a callback (its size said first),
        // the archive handed to a writer as it is made.
        std::ifstream file(input, std::ios::binary);
        std::vector<vorlix::StreamEntry> entries = {
            {name, original.size(), [&file](std::uint8_t* buffer, std::size_t capacity) -> std::int64_t {
                 file.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(capacity));
                 return file.bad() ? -1 : static_cast<std::int64_t>(file.gcount());
             }}};
        std::vector<std::uint8_t> streamed;
        vorlix::compress_stream(entries,
                                [&](const std::uint8_t* bytes, std::size_t count) {
                                    streamed.insert(streamed.end(), bytes, bytes + count);
                                    return true;
                                },
                                options);
        check(streamed == from_command, "compress_stream wrote the same bytes as the vorlix command");

        // The listing, and the one file handed to a sink.
        const vorlix::RunResult listed = vorlix::list_stream({streamed, {}, {}, {}});
        check(listed.level == kLevel && listed.files.size() == 1 && listed.files[0].name == name,
              "list_stream reads the level and the file from the header");
        std::vector<std::uint8_t> one;
        vorlix::FileSink sink;
        sink.bytes = [&](const std::uint8_t* bytes, std::size_t count) {
            one.insert(one.end(), bytes, bytes + count);
            return true;
        };
        vorlix::Options bare;
        bare.bare = true;
        vorlix::extract_file({streamed, {}, {}, {}}, name, sink, bare);
        check(one == original, "extract_file hands the file to the sink as it was");

        // A progress callback that says stop: CANCELLED, and no archive.
        vorlix::Options stopping;
        stopping.level = kLevel;
        stopping.progress = [](std::uint64_t, std::uint64_t) { return vorlix::Progress::STOP; };
        bool cancelled = false;
        try {
            vorlix::compress_files((work / "lib" / "stopped.vorlix").string(), {(work / "lib" / name).string()},
                                   stopping);
        } catch (const vorlix::Error& error) {
            cancelled = error.code() == vorlix::Result::CANCELLED;
        }
        check(cancelled && !fs::exists(work / "lib" / "stopped.vorlix"), "a stopped run leaves no archive");
    } catch (const vorlix::Error& error) {
        std::printf("FAILED: vorlix::Error: %s\n", error.what());
        ++failures;
    }
    fs::remove_all(work);
    return failures == 0 ? 0 : 1;
}
