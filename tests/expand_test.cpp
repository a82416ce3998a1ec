// The expansion loop: gzip framing, faults, and the two inflate engines,
// driven through in-memory sources that deliver the input in chunks of
// every size, so that each header field, each deflate block and each
// trailer is also met split across reads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gzip.hpp"
#include "gzip/gunzip.hpp"
#include "gzip/inflate_engine.hpp"
#include "memory_io.hpp"
#include "resource_builder.hpp"
#include "test_support.hpp"

namespace {

using tarnel::expand_fault;
using tarnel::inflate_engine;
namespace build = tarnel::build;
using namespace std::string_literals;

using tarnel::build::chunked_source;
using tarnel::build::string_sink;

struct expanded {
    tarnel::expand_result result;
    std::string bytes;
};

// Small blocks (4 KiB in, 1 KiB out) so that refills and flushes happen
// often even on small inputs.
expanded expand(inflate_engine engine, const std::string& input, std::size_t chunk,
                std::size_t fail_after = std::string::npos, std::size_t out_block = 1024) {
    chunked_source source(input, chunk, fail_after);
    string_sink sink;
    const auto inflater = tarnel::make_raw_inflater(engine);
    const auto result = tarnel::expand_gzip(source, sink, *inflater, 4096, out_block);
    EXPECT_EQ(result.written, sink.bytes.size());
    return {result, sink.bytes};
}

std::vector<inflate_engine> engines() {
    std::vector<inflate_engine> all{inflate_engine::zlib};
    if (tarnel::test::build_has_engine(inflate_engine::isal)) {
        all.push_back(inflate_engine::isal);
    }
    return all;
}

constexpr std::size_t whole = std::string::npos;
const std::size_t chunk_sizes[] = {1, 2, 3, 7, 64, 1000, whole};

// Bytes with some repetition, so deflate makes several kinds of block.
std::string sample_bytes(std::size_t size, unsigned seed) {
    return build::seeded_bytes(size, {seed, 19, {}, true});
}

std::string flip(std::string data, std::size_t from_end) {
    data[data.size() - from_end] = static_cast<char>(data[data.size() - from_end] ^ 0x01);
    return data;
}

const std::string first = sample_bytes(30000, 1);
const std::string second = sample_bytes(20000, 2);
const std::string first_gz = build::gzip(first);
const std::string second_gz = build::gzip(second);

struct framing_case {
    const char* what;
    std::string input;
    std::string output;
    expand_fault fault;
};

void PrintTo(const framing_case& c, std::ostream* os) { *os << c.what; }

std::string flip_at(std::string data, std::size_t at) {
    data[at] = static_cast<char>(data[at] ^ 0x01);
    return data;
}

std::string with_byte(std::string data, std::size_t at, char value) {
    data[at] = value;
    return data;
}

const framing_case framing_cases[] = {
    {"plain_passes_through", "not gzip at all", "not gzip at all", expand_fault::none},
    {"empty", "", "", expand_fault::none},
    {"lone_magic_byte", "\x1F", "\x1F", expand_fault::none},
    {"magic_then_end", "\x1F\x8B", "", expand_fault::ends_early},
    {"one_member", first_gz, first, expand_fault::none},
    {"two_members_in_order", first_gz + second_gz, first + second, expand_fault::none},
    {"bytes_after_a_member_are_ignored", first_gz + "trailing junk", first, expand_fault::none},
    {"lone_byte_after_a_member", first_gz + "\x1F", first, expand_fault::none},
    {"empty_member", build::gzip(""), "", expand_fault::none},
    {"stored_member", build::gzip(second, 0), second, expand_fault::none},
    // FTEXT (0x01) says only that the data is probably text: no field follows.
    {"text_flag_alone", with_byte(second_gz, 3, '\x01'), second, expand_fault::none},
    {"every_header_field",
     build::gzip_member(second, {std::string(300, 'x'), "name.bin"s, "a comment"s, true}) + first_gz,
     second + first, expand_fault::none},
    {"long_name_across_reads", build::gzip_member(second, {"", std::string(10000, 'n'), std::nullopt, true}),
     second, expand_fault::none},
    // 10 fixed bytes, "name" and its NUL, then the header CRC at 15.
    {"wrong_header_crc", flip_at(build::gzip_member(second, {"", "name"s, std::nullopt, true}), 15), "",
     expand_fault::wrong_checksum},
    {"reserved_flag", with_byte(first_gz, 3, '\x20'), "", expand_fault::bad_data},
    {"unknown_method", with_byte(first_gz, 2, '\x07'), "", expand_fault::bad_data},
    {"cut_in_the_header", first_gz.substr(0, 7), "", expand_fault::ends_early},
    {"cut_in_the_name", build::gzip_member(second, {"", "name.bin"s, std::nullopt, false}).substr(0, 14), "",
     expand_fault::ends_early},
    {"cut_in_the_extra_field",
     build::gzip_member(second, {std::string(300, 'x'), {}, {}, false}).substr(0, 100), "",
     expand_fault::ends_early},
    {"cut_in_the_trailer", first_gz.substr(0, first_gz.size() - 3), first, expand_fault::ends_early},
    {"wrong_checksum_keeps_every_byte", flip(first_gz, 8), first, expand_fault::wrong_checksum},
    {"wrong_length_keeps_every_byte", flip(first_gz, 4), first, expand_fault::wrong_length},
    {"second_member_damaged_keeps_the_first", first_gz + flip(second_gz, 8), first + second,
     expand_fault::wrong_checksum},
    {"second_member_bad_header", first_gz + "\x1F\x8B\x09\x00\x00\x00\x00\x00\x00\x03"s, first,
     expand_fault::bad_data},
    {"second_member_bad_block", first_gz + second_gz.substr(0, 10) + "\xFF" + second_gz.substr(11), first,
     expand_fault::bad_data},
};

class Framing : public ::testing::TestWithParam<framing_case> {};

TEST_P(Framing, EveryEngineAndEveryReadSize) {
    const framing_case& c = GetParam();
    for (const inflate_engine engine : engines()) {
        for (const std::size_t chunk : chunk_sizes) {
            SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + ", reads of " +
                         (chunk == whole ? "everything" : std::to_string(chunk)));
            const expanded e = expand(engine, c.input, chunk);
            EXPECT_EQ(e.result.fault, c.fault);
            EXPECT_TRUE(e.bytes == c.output) << e.bytes.size() << " bytes, not " << c.output.size();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Framing, ::testing::ValuesIn(framing_cases),
                         [](const auto& case_info) { return std::string(case_info.param.what); });

// A sink that notes the bytes it took and whether a call came on a thread
// other than the one that made it; it refuses once `room` bytes are taken.
class noting_sink final : public tarnel::byte_sink {
public:
    explicit noting_sink(std::size_t room = std::string::npos) : room_(room) {}
    bool write(const std::uint8_t* data, std::size_t size) override {
        elsewhere = elsewhere || std::this_thread::get_id() != maker_;
        calls_after_refusal_ += refused ? 1 : 0;
        if (size > room_ - bytes.size()) {
            refused = true;
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
    bool elsewhere = false;
    bool refused = false;
    int calls_after_refusal() const { return calls_after_refusal_; }

private:
    std::size_t room_;
    std::thread::id maker_ = std::this_thread::get_id();
    int calls_after_refusal_ = 0;
};

// With a thread offered, the sink takes every framing case's blocks on a
// thread of its own once the offer's bytes are out: the same bytes, the
// same fault, the thread given back; with none spare, on the caller's.
TEST_P(Framing, TheSinksOwnThreadGivesTheSameBytesAndFault) {
    const framing_case& c = GetParam();
    for (const inflate_engine engine : engines()) {
        for (const std::size_t from : {std::size_t{0}, std::size_t{5000}}) {
            for (const int spare : {0, 1}) {
                SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + " from " +
                             std::to_string(from) + ", spare " + std::to_string(spare));
                tarnel::spare_threads threads(spare);
                chunked_source source(c.input, 1000);
                noting_sink sink;
                const auto inflater = tarnel::make_raw_inflater(engine);
                const auto result =
                    tarnel::expand_gzip(source, sink, *inflater, 4096, 1024, false, {&threads, from});
                EXPECT_EQ(result.fault, c.fault);
                EXPECT_EQ(result.written, sink.bytes.size());
                EXPECT_TRUE(sink.bytes == c.output) << sink.bytes.size() << " bytes, not " << c.output.size();
                // A block past `from` that was not the last goes to the thread.
                EXPECT_EQ(sink.elsewhere,
                          spare == 1 && c.output.size() > from + 1024 && c.input.substr(0, 2) == "\x1F\x8B");
                EXPECT_EQ(threads.try_take(), spare == 1);
            }
        }
    }
}

// A block the sink refuses on its thread ends the expansion as a failed
// write, though the inflater has gone on meanwhile and met damage further
// on, or the end: the first failure in the data is the one told. The sink
// sees nothing after it refused. A refusal of the last block is seen only
// once the thread has ended.
TEST(Handoff, ARefusalOnTheSinksThreadComesBeforeWhatFollows) {
    const std::string damaged = first_gz + second_gz.substr(0, 10) + "\xFF" + second_gz.substr(11);
    const std::size_t all_but_the_last_block = first.size() / 1024 * 1024;
    struct refusal_case {
        const char* what;
        const std::string& input;
        std::size_t room;
        expand_fault fault;
        std::size_t taken;
    };
    const refusal_case cases[] = {
        {"refused, then damage", damaged, 8192, expand_fault::write_error, 8192},
        {"damage, nothing refused", damaged, first.size(), expand_fault::bad_data, first.size()},
        {"the last block refused", first_gz, all_but_the_last_block, expand_fault::write_error,
         all_but_the_last_block},
        {"nothing refused", first_gz, std::string::npos, expand_fault::none, first.size()},
    };
    for (const inflate_engine engine : engines()) {
        for (const refusal_case& c : cases) {
            SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + ": " + c.what);
            tarnel::spare_threads threads(1);
            chunked_source source(c.input, whole);
            noting_sink sink(c.room);
            const auto inflater = tarnel::make_raw_inflater(engine);
            const auto result =
                tarnel::expand_gzip(source, sink, *inflater, 4096, 1024, false, {&threads, 0});
            EXPECT_TRUE(sink.elsewhere);
            EXPECT_EQ(result.fault, c.fault);
            EXPECT_TRUE(sink.bytes == first.substr(0, c.taken)) << sink.bytes.size();
            EXPECT_EQ(sink.calls_after_refusal(), 0);
        }
    }
}

// Where a cut or a read error stops the data, every byte that raw inflate
// can deliver from what was read is kept: the reference is zlib's inflate
// of that prefix.
using build::inflatable;

TEST(Faults, ReadErrorKeepsEverythingReadBeforeIt) {
    const std::string plain = sample_bytes(600160, 3);
    const std::string stored = build::gzip(plain, 0);
    const std::string packed = build::gzip(plain, 6);
    for (const inflate_engine engine : engines()) {
        SCOPED_TRACE(tarnel::test::engine_name(engine));
        for (const std::size_t chunk : {std::size_t{4096}, whole}) {
            const expanded e = expand(engine, plain, chunk, 300000);
            EXPECT_EQ(e.result.fault, expand_fault::read_error);
            EXPECT_EQ(e.result.error_number, EIO);
            EXPECT_TRUE(e.bytes == plain.substr(0, 300000)) << e.bytes.size();
        }
        for (const std::string* gz : {&stored, &packed}) {
            const std::size_t cut = gz->size() / 2;
            const expanded e = expand(engine, *gz, 4096, cut);
            EXPECT_EQ(e.result.fault, expand_fault::read_error);
            const std::string reference = inflatable(gz->substr(0, cut), 10);
            EXPECT_TRUE(e.bytes == reference) << e.bytes.size() << " bytes, not " << reference.size();
        }
    }
}

// A read that a stop ended (the folder tool's first interrupt) is told as a
// stop, not as a read error nor as damage, whatever the engine; a read that
// fails otherwise is still a read error.
TEST(Faults, AStoppedSourceIsAStopNotAReadError) {
    class stopping_source final : public tarnel::byte_source {
    public:
        stopping_source(std::string data, std::size_t stop_at, bool stop)
            : inner_(std::move(data), 4096, stop_at), stop_(stop) {}
        std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) override {
            const std::ptrdiff_t got = inner_.read(buffer, size);
            failed_ = got < 0;
            return got;
        }
        bool stopped() const override { return failed_ && stop_; }

    private:
        chunked_source inner_;
        bool stop_;
        bool failed_ = false;
    };
    const std::string plain = sample_bytes(600160, 3);
    const std::string packed = build::gzip(plain, 6);
    for (const inflate_engine engine : engines()) {
        for (const bool stop : {true, false}) {
            SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + (stop ? ", stopped" : ", failed"));
            stopping_source source(packed, packed.size() / 2, stop);
            string_sink sink;
            const auto inflater = tarnel::make_raw_inflater(engine);
            const auto result = tarnel::expand_gzip(source, sink, *inflater, 4096, 1024);
            EXPECT_EQ(result.fault, stop ? expand_fault::stopped : expand_fault::read_error);
            EXPECT_EQ(result.error_number, stop ? 0 : EIO);
        }
    }
}

TEST(Faults, CutAtEveryOffsetKeepsWhatInflates) {
    const std::string data = sample_bytes(3000, 4);
    const std::string gz = build::gzip(data);
    for (const inflate_engine engine : engines()) {
        SCOPED_TRACE(tarnel::test::engine_name(engine));
        for (std::size_t cut = 0; cut < gz.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const expanded e = expand(engine, gz.substr(0, cut), 5);
            EXPECT_EQ(e.result.fault, cut < 2 ? expand_fault::none : expand_fault::ends_early);
            const std::string expected = cut < 2     ? gz.substr(0, cut)
                                         : cut <= 10 ? ""
                                                     : inflatable(gz.substr(0, cut), 10);
            EXPECT_TRUE(e.bytes == expected) << e.bytes.size() << " bytes, not " << expected.size();
        }
    }
}

// Past 64 KiB of input every byte of a cut is met by ISA-L, which holds the
// last bits without decoding them where they start a packed entry: each
// cut must still give exactly what zlib's inflate gives of that prefix,
// read whole or in small reads, and at a read error alike.
TEST(Faults, CutsPastTheFirstBlocksKeepWhatInflates) {
    const std::string text = build::prose(3000000, 7);
    const std::string inputs[] = {build::gzip(text, 6), build::gzip(text, 6, 3 /* run-length only */)};
    for (const inflate_engine engine : engines()) {
        SCOPED_TRACE(tarnel::test::engine_name(engine));
        for (const std::string& gz : inputs) {
            for (std::size_t cut = 65500; cut < 66500; ++cut) {
                const std::string expected = inflatable(gz.substr(0, cut), 10);
                const expanded e = expand(engine, gz.substr(0, cut), whole, whole, 512 * 1024);
                ASSERT_TRUE(e.bytes == expected)
                    << "cut at " << cut << ": " << e.bytes.size() << " bytes, not " << expected.size();
                if (cut % 97 == 0) {
                    const expanded failed = expand(engine, gz, 4096, cut);
                    EXPECT_EQ(failed.result.fault, expand_fault::read_error);
                    ASSERT_TRUE(failed.bytes == expected) << "read error at " << cut;
                }
            }
        }
    }
}

// The same at every cut with the smallest output blocks (64 bytes and a few
// more, so that the block's fill at the cut takes every value), so that the
// literals decoded from the last bits often meet a block with only a byte
// or two of room; over prose and over picture-like data dense with 0xFF (a
// JPEG's markers and stuffed bytes), coded with full and with run-length
// matching.
TEST(Faults, CutsWithLittleOutputRoomKeepWhatInflates) {
    std::string picture(400000, '\0');
    std::uint32_t state = 11;
    for (char& c : picture) {
        state = state * 1664525u + 1013904223u;
        const std::uint32_t r = state >> 24;
        c = static_cast<char>(r < 96 ? 0xFF : r < 128 ? 0x00 : r < 144 ? 0xD9 : r % 23);
    }
    const std::string text = build::prose(400000, 8);
    const std::string inputs[] = {build::gzip(picture, 6), build::gzip(picture, 6, 3 /* run-length only */),
                                  build::gzip(text, 6, 3)};
    for (const inflate_engine engine : engines()) {
        SCOPED_TRACE(tarnel::test::engine_name(engine));
        for (const std::string& gz : inputs) {
            ASSERT_GT(gz.size(), 66000u);
            for (std::size_t cut = 65500; cut < 65560; ++cut) {
                const std::string expected = inflatable(gz.substr(0, cut), 10);
                for (std::size_t out_block = 64; out_block < 69; ++out_block) {
                    const expanded e = expand(engine, gz.substr(0, cut), whole, whole, out_block);
                    ASSERT_TRUE(e.bytes == expected)
                        << "cut at " << cut << ", output block " << out_block << ": " << e.bytes.size()
                        << " bytes, not " << expected.size();
                }
            }
        }
    }
}

// A fixed-Huffman block that a fuzzer found: two literals, then a copy
// from before the start of the data. One engine copies from before its
// output pointer and only then reports the distance: those bytes must never
// reach the output, whatever the block sizes, and nothing of the process's
// memory either.
const std::string distance_before_the_data =
    "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03\x5B\xBA\x94\x18\xFF\x89\xCC\x61\xD0\x62\xC7\xA9\x90\x8D"
    "\xC1\x3D\xB1\x28\x25\x35\x8F\x28\x53\x81\x80\x95\xC1\x29\x35\x2F\x39\xFE\x3F\x50\x28\x4E\x4D\x4D"
    "\x51\x28\xC8\x4C\x2E\x29\x2D\x4A\x55\xF8\x7F\x13\x00\x58\x5F\x44\x6C\xB4\x00\x00\x00"s;

TEST(Faults, DistanceBeforeTheDataKeepsOnlyTheBytesBefore) {
    for (const inflate_engine engine : engines()) {
        for (const std::size_t out_block : {std::size_t{64}, std::size_t{1024}, std::size_t{512 * 1024}}) {
            for (const bool after_a_member : {false, true}) {
                SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + ", output block " +
                             std::to_string(out_block) + (after_a_member ? ", second member" : ""));
                const std::string before = after_a_member ? first : "";
                const expanded e = expand(engine, (after_a_member ? first_gz : "") + distance_before_the_data,
                                          whole, std::string::npos, out_block);
                EXPECT_EQ(e.result.fault, expand_fault::bad_data);
                EXPECT_TRUE(e.bytes == before + "\xA5\xA5") << e.bytes.size() << " bytes";
            }
        }
    }
}

// A dynamic block whose code-length code is incomplete (a fuzzer found
// it): zlib refuses it at the block's start; ISA-L takes the code and
// decodes through it until the data ends. Either way the run is a failure.
TEST(Faults, IncompleteHuffmanCodeIsAFaultWithEitherEngine) {
    const std::string gz =
        "\x1F\x8B\x08\x08\x00\x00\x00\x00\x00\x00name\x00\xA5\xA5\x00\x1F\x8B\x08"s + std::string(75, '\0');
    const expanded by_zlib = expand(inflate_engine::zlib, gz, whole);
    EXPECT_EQ(by_zlib.result.fault, expand_fault::bad_data);
    EXPECT_EQ(by_zlib.bytes, "");
    for (const inflate_engine engine : engines()) {
        EXPECT_NE(expand(engine, gz, whole).result.fault, expand_fault::none)
            << tarnel::test::engine_name(engine);
    }
}

// ------------------------------------------------------------------ damage after input held in place

// An engine seen through a wrapper: with `held` false it is never told that
// its input is held (so ISA-L copies itself before each call, and the
// window moves its input at every read); with it true, the wrapper checks
// the word the expansion gives: from each hold_input() on, every byte of
// input that the calls have been given stays where it was, unchanged,
// until the next hold.
class watched_engine final : public tarnel::raw_inflater {
public:
    watched_engine(inflate_engine engine, bool held)
        : inner_(tarnel::make_raw_inflater(engine)), held_(held) {}
    void reset() override {
        inner_->reset();
        watching_ = false;
    }
    std::size_t input_kept_behind() const override { return inner_->input_kept_behind(); }
    std::size_t output_guard() const override { return inner_->output_guard(); }
    bool gains_from_held_input() const override { return held_ && inner_->gains_from_held_input(); }
    void hold_input() override {
        if (held_) {
            inner_->hold_input();
            watching_ = true;
            from_ = nullptr;
            seen_.clear();
        }
    }
    tarnel::inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                                 std::size_t& out_size) override {
        if (watching_) {
            if (from_ == nullptr) {
                from_ = in;
            }
            // The calls since the hold were given [from_, from_ + seen_): a
            // moved or overwritten byte there shows.
            if (std::memcmp(from_, seen_.data(), seen_.size()) != 0) {
                ++broken;
            }
            if (in < from_ || in > from_ + seen_.size()) {
                ++broken;
            } else {
                seen_.resize(static_cast<std::size_t>(in - from_));
                seen_.append(reinterpret_cast<const char*>(in), in_size);
            }
        }
        return inner_->inflate(in, in_size, out, out_size);
    }
    void drain(std::uint8_t*& out, std::size_t& out_size) override { inner_->drain(out, out_size); }
    std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) const override {
        return inner_->crc32(crc, data, size);
    }
    int broken = 0;

private:
    std::unique_ptr<tarnel::raw_inflater> inner_;
    bool held_;
    bool watching_ = false;
    const std::uint8_t* from_ = nullptr;
    std::string seen_;
};

expanded expand_watched(inflate_engine engine, bool held, const std::string& input, std::size_t chunk,
                        std::size_t in_block, std::size_t out_block) {
    chunked_source source(input, chunk);
    string_sink sink;
    watched_engine watched(engine, held);
    const auto result = tarnel::expand_gzip(source, sink, watched, in_block, out_block);
    EXPECT_EQ(watched.broken, 0) << "the input moved while it was held";
    EXPECT_EQ(result.written, sink.bytes.size());
    return {result, sink.bytes};
}

// Deflate's bits, packed from each byte's least significant bit on.
class bit_writer {
public:
    void bits(std::uint32_t value, int count) {
        for (int k = 0; k < count; ++k) {
            put((value >> k) & 1u);
        }
    }
    // A Huffman code goes in from its most significant bit.
    void code(std::uint32_t value, int length) {
        for (int k = length - 1; k >= 0; --k) {
            put((value >> k) & 1u);
        }
    }
    std::string bytes() const { return fill_ == 0 ? bytes_ : bytes_ + static_cast<char>(partial_); }

private:
    void put(std::uint32_t bit) {
        partial_ = static_cast<std::uint8_t>(partial_ | bit << fill_);
        if (++fill_ == 8) {
            bytes_ += static_cast<char>(partial_);
            partial_ = 0;
            fill_ = 0;
        }
    }
    std::string bytes_;
    std::uint8_t partial_ = 0;
    int fill_ = 0;
};

// A gzip stream whose deflate data is `data` (ended by a sync flush, not
// final), then a fixed-Huffman block of the literals "XYZ" and a code no
// inflater takes: the literal/length symbol 286, or a copy whose distance
// code is 30. Both engines deliver exactly data + "XYZ", whatever came
// before in the stream.
std::string damaged_after(const std::string& data, bool bad_distance) {
    const build::flushed_gzip flushed = build::gzip_flushed_at(data + "more", data.size());
    bit_writer block;
    block.bits(1, 1);  // final
    block.bits(1, 2);  // fixed Huffman codes
    for (const char literal : "XYZ"s) {
        block.code(0x30u + static_cast<std::uint8_t>(literal), 8);  // literals 0-143: 8 bits from 0x30
    }
    if (bad_distance) {
        block.code(1, 7);   // length symbol 257 (3 bytes): 7 bits from 0
        block.code(30, 5);  // distance code 30, which no distance has
    } else {
        block.code(0xC0u + 6, 8);  // symbol 286: 8 bits from 0xC0 for 280-287
    }
    return flushed.bytes.substr(0, flushed.flush_at) + block.bytes() + std::string(64, '\x5A');
}

// Damage far into a stream, many reads and calls after the input was last
// held, at every place among those reads: every byte before it is
// delivered, none after, as zlib's inflate delivers (the reference), in
// small blocks and small reads, and in the tool's blocks past several
// of its reads.
TEST(Faults, DamageAfterManyHeldReadsKeepsExactlyTheBytesBefore) {
    struct damage_case {
        std::size_t size, in_block, out_block, chunk;
    };
    std::vector<damage_case> cases;
    for (std::size_t k = 0; k < 12; ++k) {
        for (const std::size_t chunk : {std::size_t{1000}, whole}) {
            cases.push_back(
                {200000 + k * 1537, 4096, k % 2 == 0 ? std::size_t{1024} : std::size_t{512 * 1024}, chunk});
        }
    }
    for (const std::size_t size : {std::size_t{2500000}, std::size_t{2700001}}) {
        cases.push_back({size, 256 * 1024, 512 * 1024, whole});
    }
    for (const inflate_engine engine : engines()) {
        for (const bool bad_distance : {false, true}) {
            for (const damage_case& c : cases) {
                SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) +
                             (bad_distance ? ", bad distance" : ", bad symbol") + ", " +
                             std::to_string(c.size) + " bytes, blocks " + std::to_string(c.in_block) + "/" +
                             std::to_string(c.out_block) + ", reads of " + std::to_string(c.chunk));
                const std::string data =
                    build::seeded_picture(c.size, static_cast<unsigned>(c.size % 97), 11);
                const std::string gz = damaged_after(data, bad_distance);
                ASSERT_EQ(inflatable(gz, 10), data + "XYZ") << "the reference takes the damage as meant";
                const expanded e = expand_watched(engine, true, gz, c.chunk, c.in_block, c.out_block);
                EXPECT_EQ(e.result.fault, expand_fault::bad_data);
                ASSERT_TRUE(e.bytes == data + "XYZ") << e.bytes.size() << " bytes, not " << data.size() + 3;
            }
        }
    }
}

// Stretches of noise laid over a picture's and prose's deflate data past
// the first blocks: the expansion with its input held gives the same bytes
// and the same fault as one that is never told so (ISA-L then copies
// itself before every call). Most such noise decodes to other bytes (the
// CRC tells); those that meet a code no inflater takes are the cases that
// matter, and enough of them are among these.
TEST(Faults, DamageGivesTheSameBytesWhetherTheInputIsHeldOrNot) {
    const std::string inputs[] = {build::gzip(build::seeded_picture(400000, 77, 11)),
                                  build::gzip(build::prose(1500000, 9))};
    bool any = false;
    for (const inflate_engine engine : engines()) {
        if (!tarnel::make_raw_inflater(engine)->gains_from_held_input()) {
            continue;  // never told its input is held: nothing differs
        }
        any = true;
        int damaged_data = 0;
        for (const std::string& gz : inputs) {
            for (std::size_t at = 70001; at + 600 < gz.size(); at += 2003) {
                std::string damaged = gz;
                std::uint32_t noise = static_cast<std::uint32_t>(at);
                for (std::size_t k = at; k < at + 512; ++k) {
                    noise = noise * 1664525u + 1013904223u;
                    damaged[k] = static_cast<char>(noise >> 24);
                }
                SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + ", " +
                             std::to_string(gz.size()) + " bytes, noise at " + std::to_string(at));
                const expanded unheld = expand_watched(engine, false, damaged, whole, 4096, 1024);
                const expanded held = expand_watched(engine, true, damaged, whole, 4096, 1024);
                EXPECT_EQ(held.result.fault, unheld.result.fault);
                ASSERT_TRUE(held.bytes == unheld.bytes)
                    << held.bytes.size() << " bytes, not " << unheld.bytes.size();
                damaged_data += held.result.fault == expand_fault::bad_data;
            }
        }
        EXPECT_GE(damaged_data, 10) << "too few cases of damaged data to tell";
    }
    if (!any) {
        GTEST_SKIP() << "no engine of this build gains from held input";
    }
}

// Whole streams, read in reads of every size: what the engine is given
// stays in place from each hold to the next (expand_watched checks), and
// the bytes are the data.
TEST(Framing, HeldInputStaysInPlaceBetweenHolds) {
    const std::string data = sample_bytes(300000, 21);
    const std::string gz = build::gzip(data) + build::gzip(second);
    for (const inflate_engine engine : engines()) {
        for (const std::size_t chunk : {std::size_t{7}, std::size_t{1000}, std::size_t{5000}, whole}) {
            SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + ", reads of " +
                         std::to_string(chunk));
            const expanded e = expand_watched(engine, true, gz, chunk, 4096, 1024);
            EXPECT_EQ(e.result.fault, expand_fault::none);
            EXPECT_TRUE(e.bytes == data + second);
        }
    }
}

// A sink that takes `room` bytes, then refuses: a full disk.
class filling_sink final : public tarnel::byte_sink {
public:
    explicit filling_sink(std::size_t room) : room_(room) {}
    bool write(const std::uint8_t* data, std::size_t size) override {
        if (size > room_) {
            return false;
        }
        bytes.append(reinterpret_cast<const char*>(data), size);
        room_ -= size;
        return true;
    }
    std::string bytes;

private:
    std::size_t room_;
};

// A refused write is a write failure wherever it happens: passing plain
// bytes through, in the middle of a member, or where a cut input's last
// bytes are drained. Never a fault of the data.
TEST(Faults, RefusedWriteStopsTheExpansion) {
    const std::string cut = first_gz.substr(0, first_gz.size() / 2);
    for (const inflate_engine engine : engines()) {
        for (const std::string& input : {first_gz, cut, std::string("plain")}) {
            for (const std::size_t room : {std::size_t{0}, std::size_t{1024}}) {
                SCOPED_TRACE(std::string(tarnel::test::engine_name(engine)) + " " +
                             std::to_string(input.size()) + " " + std::to_string(room));
                chunked_source source(input, whole);
                filling_sink sink(room);
                const auto inflater = tarnel::make_raw_inflater(engine);
                const auto result = tarnel::expand_gzip(source, sink, *inflater, 4096, 1024);
                if (input == "plain" && room > 0) {
                    EXPECT_EQ(result.fault, expand_fault::none);
                } else {
                    EXPECT_EQ(result.fault, expand_fault::write_error);
                }
            }
        }
    }
}

// An engine that breaks its word (it steps its input back past the bytes
// kept for it) ends the member as damaged data, after its output reached
// the sink; where the sink refuses that output, the write failure is what
// is reported.
TEST(Faults, AnEngineThatStepsBackTooFarIsDamageUnlessTheWriteFailed) {
    class stepping_back final : public tarnel::raw_inflater {
    public:
        void reset() override {}
        std::size_t input_kept_behind() const override { return 0; }
        std::size_t output_guard() const override { return 0; }
        tarnel::inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                                     std::size_t& out_size) override {
            *out++ = 'x';
            --out_size;
            in -= 4096;
            in_size += 4096;
            return tarnel::inflate_step::more;
        }
        std::uint32_t crc32(std::uint32_t crc, const std::uint8_t*, std::size_t) const override {
            return crc;
        }
    };
    for (const std::size_t room : {std::size_t{0}, std::size_t{100}}) {
        chunked_source source(first_gz, whole);
        filling_sink sink(room);
        stepping_back engine;
        const auto result = tarnel::expand_gzip(source, sink, engine, 4096, 1024);
        EXPECT_EQ(result.fault, room == 0 ? expand_fault::write_error : expand_fault::bad_data);
        EXPECT_EQ(sink.bytes, room == 0 ? "" : "x");
    }
}

// An engine may take input without giving output yet (a block's header)
// and give output without taking input (a long copy), a little at a time:
// each such call is progress, and the engine is called again until the
// member ends, also after the whole input was read.
TEST(Framing, AnEngineThatMovesOneSideAtATimeIsCalledUntilTheEnd) {
    class one_side_at_a_time final : public tarnel::raw_inflater {
    public:
        void reset() override {}
        std::size_t input_kept_behind() const override { return 0; }
        std::size_t output_guard() const override { return 0; }
        // Takes a byte, then gives a byte, and so on: the member ends with
        // the eighth byte taken, after seven given.
        tarnel::inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                                     std::size_t& out_size) override {
            if (give_next_) {
                give_next_ = false;
                *out++ = 'y';
                --out_size;
                return tarnel::inflate_step::more;
            }
            if (in_size == 0) {
                return tarnel::inflate_step::more;  // waits for input
            }
            ++in;
            --in_size;
            give_next_ = true;
            return ++taken_ == 8 ? tarnel::inflate_step::stream_end : tarnel::inflate_step::more;
        }
        std::uint32_t crc32(std::uint32_t crc, const std::uint8_t*, std::size_t) const override {
            return crc;
        }

    private:
        bool give_next_ = false;
        std::size_t taken_ = 0;
    };
    // A gzip header, the engine's eight bytes, and a trailer whose CRC is
    // the engine's (none) and whose length is the seven bytes it gives.
    const std::string gz =
        "\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03"s + "bbbbbbbb" + "\x00\x00\x00\x00\x07\x00\x00\x00"s;
    for (const std::size_t chunk : {std::size_t{1}, whole}) {
        SCOPED_TRACE(chunk);
        chunked_source source(gz, chunk);
        string_sink sink;
        one_side_at_a_time engine;
        const auto result = tarnel::expand_gzip(source, sink, engine, 4096, 1024);
        EXPECT_EQ(result.fault, expand_fault::none);
        EXPECT_EQ(sink.bytes, "yyyyyyy");
    }
}

}  // namespace
