// Fuzz target: the first byte picks the switch (low two bits), a read size
// and the block sizes, the rest is the input file. The whole program runs in-process in a
// private working directory, which is emptied after each input. Invariants
// checked beyond the sanitizers': both inflate engines expand the input to
// the same bytes with the same fault, whatever the read size; -x keeps
// exactly the expanded data an independent inflater finds (with ISA-L in
// the build, ISA-L's where zlib refuses a code ISA-L takes); the temp file is
// gone after every other mode; and every file the tool leaves behind is no
// larger than the expanded data could make it.
#include "fuzz_extract.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>

#include "driver/run.hpp"
#include "gzip.hpp"
#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"
#include "memory_io.hpp"
#include "resource_builder.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

fs::path made_dir;

void remove_work_dir() {
    std::error_code ignored;
    fs::current_path(fs::temp_directory_path(), ignored);
    fs::remove_all(made_dir, ignored);
}

const fs::path& work_dir() {
    if (made_dir.empty()) {
        made_dir = fs::temp_directory_path() / ("tarnel-fuzz-" + std::to_string(std::random_device{}()));
        fs::create_directories(made_dir);
        fs::current_path(made_dir);
        std::atexit(remove_work_dir);
    }
    return made_dir;
}

// The expanded data as zlib's gz reader defines it, recomputed with raw
// inflate so that every byte inflated before a damage counts (the gz reader
// may hold some back): input that does not start with the gzip magic passes
// through as it is; gzip members follow one another until the data ends,
// fails, or stops looking like a member (trailing bytes are ignored).
// Where it stops at damage, *why* is zlib's message for it.
std::string expand_independently(const std::string& input, std::string* why = nullptr) {
    auto is_member = [&input](std::size_t at) {
        return input.size() - at > 1 && static_cast<unsigned char>(input[at]) == 0x1F &&
               static_cast<unsigned char>(input[at + 1]) == 0x8B;
    };
    if (!is_member(0)) {
        return input;
    }
    std::string expanded;
    std::size_t at = 0;
    while (at < input.size() && is_member(at)) {
        z_stream strm{};
        if (inflateInit2(&strm, 15 + 16) != Z_OK) {
            break;
        }
        strm.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + at));
        strm.avail_in = static_cast<uInt>(input.size() - at);
        int ret = Z_OK;
        char block[65536];
        do {
            strm.next_out = reinterpret_cast<Bytef*>(block);
            strm.avail_out = sizeof block;
            ret = inflate(&strm, Z_NO_FLUSH);
            expanded.append(block, sizeof block - strm.avail_out);
        } while (ret == Z_OK && (strm.avail_in > 0 || strm.avail_out == 0));
        at = input.size() - strm.avail_in;
        if (ret != Z_STREAM_END && why != nullptr && strm.msg != nullptr) {
            *why = strm.msg;
        }
        inflateEnd(&strm);
        if (ret != Z_STREAM_END) {
            break;
        }
    }
    return expanded;
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Expands with one engine, reading chunk bytes at a time, through small or
// large blocks (an engine may decode straight into a large one).
std::pair<tarnel::expand_fault, std::string> expand_with(tarnel::inflate_engine engine,
                                                         const std::string& input, std::size_t chunk,
                                                         bool large_blocks) {
    tarnel::build::chunked_source source(input, chunk);
    tarnel::build::string_sink sink;
    const auto inflater = tarnel::make_raw_inflater(engine);
    const auto result = tarnel::expand_gzip(source, sink, *inflater, large_blocks ? 256 * 1024 : 4096,
                                            large_blocks ? 512 * 1024 : 300);
    return {result.fault, sink.bytes};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const char* const flags[] = {"-e", "-j", "-t", "-x"};
    const char* flag = flags[data[0] % 4];
    const fs::path& dir = work_dir();
    {
        std::ofstream input("in", std::ios::binary | std::ios::trunc);
        input.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }

    const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string why_stopped;
    const std::string expanded = expand_independently(input, &why_stopped);

    // The engines agree byte for byte, and with the independent inflater.
    static const std::size_t chunks[] = {1, 2, 3, 5, 8, 13, 64, 100000};
    const std::size_t chunk = chunks[(data[0] >> 2) % 8];
    const bool large_blocks = (data[0] & 0x20) != 0;
    const auto by_zlib = expand_with(tarnel::inflate_engine::zlib, input, chunk, large_blocks);
    if (by_zlib.second != expanded) {
        fail("the zlib engine's expansion differs from the independent one");
    }
    // What the tool must keep: the expansion, or, in a build with ISA-L,
    // ISA-L's where zlib refuses a code that ISA-L takes (one build, one
    // answer: the tool then expands with ISA-L whatever the input's size).
    std::string kept = expanded;
    if (tarnel::make_raw_inflater(tarnel::inflate_engine::isal) != nullptr) {
        const auto by_isal = expand_with(tarnel::inflate_engine::isal, input, chunk, large_blocks);
        using tarnel::expand_fault;
        // zlib refuses a block whose Huffman code is incomplete at the
        // block's start; ISA-L takes the code and decodes through it until
        // the damage shows (a code it has no symbol for, the end of the data,
        // the checksum). There, and only there, ISA-L may keep more bytes:
        // the ones before must agree.
        const bool incomplete_code = why_stopped == "invalid code lengths set" ||
                                     why_stopped == "invalid literal/lengths set" ||
                                     why_stopped == "invalid distances set";
        // Damaged data that is also cut short may be seen either way: zlib
        // finds the damage in the bits it has, ISA-L waits for a whole block
        // header first and meets the end. Any other difference is a fault.
        auto cut_or_damaged = [](expand_fault f) {
            return f == expand_fault::ends_early || f == expand_fault::bad_data;
        };
        if (incomplete_code && by_zlib.first == expand_fault::bad_data) {
            if (by_isal.second.size() < by_zlib.second.size() ||
                by_isal.second.compare(0, by_zlib.second.size(), by_zlib.second) != 0) {
                fail("the engines disagree before an incomplete Huffman code");
            }
            kept = by_isal.second;
        } else {
            if (by_isal.first != by_zlib.first &&
                !(cut_or_damaged(by_isal.first) && cut_or_damaged(by_zlib.first))) {
                fail("the engines report different faults");
            }
            if (by_isal.second != by_zlib.second) {
                fail("the engines expand to different bytes");
            }
        }
    }

    std::ostringstream out;
    std::ostringstream err;
    const tarnel::console io{out, err};
    const int status = tarnel::run({"tarnel_extract", flag, "in"}, io);
    if (status != 0 && status != -1) {
        fail("status other than 0 or -1");
    }

    const bool expand_only = flag[1] == 'x';
    bool temp_found = false;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "in.temp") {
            temp_found = true;
            std::ifstream temp(entry.path(), std::ios::binary);
            const std::string held((std::istreambuf_iterator<char>(temp)), std::istreambuf_iterator<char>());
            if (held != kept) {
                fail("the temp file is not the expanded data");
            }
        }
        // A text file adds two line feeds; nothing else adds a byte.
        if (name != "in" && entry.is_regular_file() && entry.file_size() > kept.size() + 2) {
            fail("a file larger than the expanded data");
        }
    }
    if (temp_found != expand_only) {
        fail(expand_only ? "-x left no temp file" : "the temp file was not deleted");
    }
    if (status == 0 && err.str().find("** Error") != std::string::npos) {
        fail("an error reported with status 0");
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::remove_all(entry.path());
    }
    return 0;
}

namespace tarnel::fuzz {

std::vector<std::pair<std::string, std::string>> seed_corpus() {
    namespace b = tarnel::build;
    const std::string picture = "\xFF\xD8\xFF\xE0 seed picture \xFF\xD9";
    b::text_fields text;
    text.short_text = "Short text";
    text.long_text = "A longer text\nwith two lines.";
    b::text_fields unsupported = text;
    unsupported.text_type = 1;

    const std::string jpeg = b::jpeg_resource({{0x00, 0x2A, 0x07}, "Garden", "Bench", picture});
    const std::string no_age = b::jpeg_resource({{0x1F, 0x00, 0x00}, "", "Door/Left", picture});
    const std::string text_resource = b::text_resource(text);

    std::vector<std::pair<std::string, std::string>> seeds;
    auto add = [&seeds](const std::string& name, char flag, const std::string& bytes) {
        seeds.emplace_back(name, std::string(1, flag) + bytes);
    };
    add("jpeg-any-gz", 0, b::gzip(jpeg));
    add("jpeg-only-plain", 1, jpeg);
    add("jpeg-no-age-gz", 0, b::gzip(no_age));
    add("text-any-gz", 0, b::gzip(text_resource));
    add("text-only-plain", 2, text_resource);
    add("text-unsupported", 2, b::text_resource(unsupported));
    add("expand-gz", 3, b::gzip(jpeg));
    add("short-header", 0, jpeg.substr(0, 40));
    add("cut-gz", 0, b::gzip(jpeg).substr(0, 60));
    add("two-members", 3, b::gzip(jpeg.substr(0, 70)) + b::gzip(jpeg.substr(70)));
    add("header-fields", 4, b::gzip_member(text_resource, {"xx", "name"s, "comment"s, true}) + "junk");
    add("stored", 8, b::gzip(jpeg, 0));
    // Cut past 64 KiB, where ISA-L met the cut holding bits it had not yet
    // decoded (one byte was lost): in 1-byte reads through small blocks,
    // and in large reads through large blocks.
    const std::string prose = b::prose(3000000, 7);
    add("cut-past-64k-read-bytewise", 3, b::gzip(prose).substr(0, 65548));
    add("cut-past-64k-rle-read-whole", 0x3F, b::gzip(prose, 6, 3).substr(0, 65536));
    return seeds;
}

}  // namespace tarnel::fuzz
