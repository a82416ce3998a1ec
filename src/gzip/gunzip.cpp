#include "gzip/gunzip.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "gzip/handoff.hpp"

namespace tarnel {

namespace {

constexpr std::uint8_t magic_1 = 0x1F;
constexpr std::uint8_t magic_2 = 0x8B;
constexpr std::uint8_t method_deflate = 8;
constexpr std::uint8_t flag_header_crc = 0x02;
constexpr std::uint8_t flag_extra = 0x04;
constexpr std::uint8_t flag_name = 0x08;
constexpr std::uint8_t flag_comment = 0x10;
constexpr std::uint8_t flags_reserved = 0xE0;
constexpr std::size_t fixed_header_size = 10;
constexpr std::size_t trailer_size = 8;
// Reads of input held in place between moves, for an engine that gains
// from it (raw_inflater::hold_input()).
constexpr std::size_t held_reads = 4;

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The input, seen through a buffer of `size` bytes that each read adds up
// to `read_size` to: bytes [pos, end) are unread. The source is read front
// to back, once, and never sought. What was read stays in place until a
// read finds no room for read_size more behind it; then the bytes from
// kept_behind before the read position on move to the front (fill_moves()
// tells beforehand), so a buffer of several reads moves its input only
// every few reads.
class input_window {
public:
    input_window(byte_source& source, std::uint8_t* block, std::size_t size, std::size_t read_size,
                 std::size_t kept_behind)
        : source_(source), block_(block), size_(size), read_size_(read_size), kept_behind_(kept_behind) {}

    const std::uint8_t* data() const { return block_ + pos_; }
    std::size_t available() const { return end_ - pos_; }
    void consume(std::size_t n) { pos_ += n; }
    // Moves the read position to p: an engine may have stepped back over
    // bytes it read ahead. False, moving nothing, when p lies outside the
    // bytes still in the block.
    bool move_to(const std::uint8_t* p) {
        if (p < block_ || p > block_ + end_) {
            return false;
        }
        pos_ = static_cast<std::size_t>(p - block_);
        return true;
    }

    // Whether the next fill() moves bytes already read.
    bool fill_moves() const { return size_ - end_ < read_size_ && pos_ > kept_behind_; }

    // Reads more input. False at the end of the input or at a read error.
    bool fill() {
        if (at_end_ || error_ != 0) {
            return false;
        }
        if (fill_moves()) {
            const std::size_t keep_from = pos_ - kept_behind_;
            std::memmove(block_, block_ + keep_from, end_ - keep_from);
            pos_ -= keep_from;
            end_ -= keep_from;
        }
        const std::ptrdiff_t got = source_.read(block_ + end_, std::min(read_size_, size_ - end_));
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            at_end_ = true;
        } else {
            error_ = errno != 0 ? errno : EIO;
            asked_to_stop_ = source_.stopped();
        }
        return false;
    }

    // Makes at least n bytes available (n far below the block's size).
    bool want(std::size_t n) {
        while (available() < n) {
            if (!fill()) {
                return false;
            }
        }
        return true;
    }

    bool read_failed() const { return error_ != 0; }

    // The fault when the input stopped where more was needed.
    expand_result stopped(std::uint64_t written) const {
        if (asked_to_stop_) {
            return {expand_fault::stopped, 0, written};
        }
        return {error_ != 0 ? expand_fault::read_error : expand_fault::ends_early, error_, written};
    }

private:
    byte_source& source_;
    std::uint8_t* block_;
    std::size_t size_;
    std::size_t read_size_;
    std::size_t kept_behind_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_end_ = false;
    int error_ = 0;
    bool asked_to_stop_ = false;  // the read that failed was a stop
};

// The CRC-32 and the count of a member's expanded bytes, for its trailer.
struct member_sums {
    std::uint32_t crc = 0;
    std::uint64_t count = 0;
};

// Expanded bytes gather in the output block and go to the sink when it is
// full, at a member's end and before any fault is returned. Once the offer
// allows, the sink gets a thread of its own and the block rotates through
// handoff_areas areas, so the next one fills while the sink takes the last.
class output_block {
public:
    output_block(byte_sink& sink, std::size_t size, std::size_t guard, const handoff_offer& offer)
        : sink_(sink), size_(size), guard_(guard), offer_(offer) {
        block_ = new_area();
        next_ = block_;
        room_ = fresh_room();
    }
    ~output_block() { finish(); }
    output_block(const output_block&) = delete;
    output_block& operator=(const output_block&) = delete;

    std::uint8_t*& next() { return next_; }
    std::size_t& room() { return room_; }

    // Sends the gathered bytes, adding them to the member's CRC and count.
    bool flush(const raw_inflater& engine, member_sums& sums) {
        const auto size = static_cast<std::size_t>(next_ - block_);
        if (size == 0) {
            return true;
        }
        sums.crc = engine.crc32(sums.crc, block_, size);
        sums.count += size;
        written_ += size;
        bool taken = false;
        if (writer_) {
            taken = writer_->hand_on(block_, size);
            current_ = (current_ + 1) % areas_.size();
            block_ = areas_[current_].get() + guard_;
        } else {
            taken = sink_.write(block_, size);
            if (taken) {
                maybe_hand_off();
            }
        }
        next_ = block_;
        room_ = fresh_room();
        return taken;
    }

    // Waits until the sink's thread, if it has one, has taken or refused
    // every block; false when it refused one. That refusal came first in
    // the data, before any fault the inflater met since.
    bool finish() {
        if (!writer_) {
            return true;
        }
        const bool taken = writer_->finish();
        writer_.reset();
        offer_.threads->give_back();
        return taken;
    }

    std::uint64_t written() const { return written_; }
    // Whether the sink takes what is inflated before each read.
    bool sink_wants_each_read() const { return !writer_ && sink_.wants_each_read(); }
    // How the expansion ended, with every byte sent so far counted.
    expand_result ended(expand_fault fault) const { return {fault, 0, written_}; }

private:
    static constexpr std::size_t handoff_areas = 3;
    // While the sink wants what is inflated early, it gets it in pieces of
    // at most this much: a sink that ends the expansion once it has seen
    // the start then costs the inflating of little more than that start.
    static constexpr std::size_t early_room = 512;

    std::size_t fresh_room() const { return sink_wants_each_read() ? std::min(size_, early_room) : size_; }

    // An area of the block's size after a zeroed guard (never zero-filled
    // itself: a run over thousands of small files pays for every page it
    // touches).
    std::uint8_t* new_area() {
        areas_.push_back(std::make_unique_for_overwrite<std::uint8_t[]>(guard_ + size_));
        std::memset(areas_.back().get(), 0, guard_);
        return areas_.back().get() + guard_;
    }

    void maybe_hand_off() {
        if (offer_.threads == nullptr || written_ < offer_.from_bytes || !offer_.threads->try_take()) {
            return;
        }
        auto writer = std::make_unique<sink_thread>(sink_, handoff_areas);
        if (!writer->started()) {
            offer_.threads->give_back();
            offer_.threads = nullptr;  // not asked again
            return;
        }
        while (areas_.size() < handoff_areas) {
            new_area();
        }
        writer_ = std::move(writer);
    }

    byte_sink& sink_;
    std::size_t size_;
    std::size_t guard_;
    handoff_offer offer_;
    std::vector<std::unique_ptr<std::uint8_t[]>> areas_;
    std::size_t current_ = 0;
    std::uint8_t* block_ = nullptr;
    std::uint8_t* next_ = nullptr;
    std::size_t room_ = 0;
    std::uint64_t written_ = 0;
    // Last, so that it ends before the areas it reads are freed.
    std::unique_ptr<sink_thread> writer_;
};

// Passes over a member's header: fault none, or why the member cannot be
// read (bad_data for a header we cannot take, or where the input stopped).
expand_result pass_member_header(input_window& in, const raw_inflater& engine, std::uint64_t written) {
    std::uint32_t crc = 0;
    // Takes n header bytes (n small), adding them to the header CRC.
    auto take = [&](std::size_t n, std::uint8_t* copy) {
        if (!in.want(n)) {
            return false;
        }
        crc = engine.crc32(crc, in.data(), n);
        if (copy != nullptr) {
            std::memcpy(copy, in.data(), n);
        }
        in.consume(n);
        return true;
    };
    std::uint8_t fixed[fixed_header_size];
    if (!take(fixed_header_size, fixed)) {
        return in.stopped(written);
    }
    const std::uint8_t flags = fixed[3];
    if (fixed[2] != method_deflate || (flags & flags_reserved) != 0) {
        return {expand_fault::bad_data, 0, written};
    }
    if ((flags & flag_extra) != 0) {
        std::uint8_t length[2];
        if (!take(2, length)) {
            return in.stopped(written);
        }
        for (std::size_t left = length[0] | static_cast<std::size_t>(length[1]) << 8; left > 0;) {
            if (in.available() == 0 && !in.fill()) {
                return in.stopped(written);
            }
            const std::size_t step = std::min(left, in.available());
            take(step, nullptr);
            left -= step;
        }
    }
    for (const std::uint8_t flag : {flag_name, flag_comment}) {
        if ((flags & flag) == 0) {
            continue;
        }
        for (bool ended = false; !ended;) {  // up to and with the NUL
            if (in.available() == 0 && !in.fill()) {
                return in.stopped(written);
            }
            const void* nul = std::memchr(in.data(), 0, in.available());
            ended = nul != nullptr;
            take(ended ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - in.data()) + 1
                       : in.available(),
                 nullptr);
        }
    }
    if ((flags & flag_header_crc) != 0) {
        const std::uint32_t expected = crc & 0xFFFFu;
        std::uint8_t stored[2];
        if (!take(2, stored)) {
            return in.stopped(written);
        }
        if ((stored[0] | static_cast<std::uint32_t>(stored[1]) << 8) != expected) {
            return {expand_fault::wrong_checksum, 0, written};
        }
    }
    return {expand_fault::none, 0, written};
}

bool starts_member(const input_window& in) {
    return in.available() >= 2 && in.data()[0] == magic_1 && in.data()[1] == magic_2;
}

// Input that is not gzip: every byte goes to the sink as it is.
expand_result pass_through(input_window& in, byte_sink& sink) {
    std::uint64_t written = 0;
    do {
        if (in.available() > 0) {
            if (!sink.write(in.data(), in.available())) {
                return {expand_fault::write_error, 0, written};
            }
            written += in.available();
            in.consume(in.available());
        }
    } while (in.fill());
    return in.read_failed() ? in.stopped(written) : expand_result{expand_fault::none, 0, written};
}

// The input stops inside a member: what the engine still holds from the
// bits it took is delivered, then the member stops there.
expand_result drain_at_cut(input_window& in, output_block& out, raw_inflater& engine, member_sums& sums) {
    if (in.available() == 0) {
        if (out.room() < raw_inflater::drain_room && !out.flush(engine, sums)) {
            return out.ended(expand_fault::write_error);
        }
        engine.drain(out.next(), out.room());
    }
    if (!out.flush(engine, sums)) {
        return out.ended(expand_fault::write_error);
    }
    return in.stopped(out.written());
}

// Inflates one member's deflate data, from just after its header to its
// final block's end; fault none there, else why the member stopped. Every
// byte inflated before a fault has reached the sink.
expand_result inflate_member(input_window& in, output_block& out, raw_inflater& engine, member_sums& sums,
                             bool hand_on_each_read) {
    engine.reset();
    // The input stays in place until a fill moves it: the engine is told
    // here and before each such fill.
    engine.hold_input();
    for (;;) {
        const std::uint8_t* next_in = in.data();
        std::size_t in_size = in.available();
        const std::size_t room_before = out.room();
        const inflate_step step = engine.inflate(next_in, in_size, out.next(), out.room());
        const bool progress = next_in != in.data() || out.room() != room_before;
        if (!in.move_to(next_in)) {  // the engine stepped back further than it may
            if (!out.flush(engine, sums)) {
                return out.ended(expand_fault::write_error);
            }
            return out.ended(expand_fault::bad_data);
        }
        if (step != inflate_step::more || out.room() == 0) {
            if (!out.flush(engine, sums)) {
                return out.ended(expand_fault::write_error);
            }
            if (step == inflate_step::bad_data) {
                return out.ended(expand_fault::bad_data);
            }
            if (step == inflate_step::stream_end) {
                return out.ended(expand_fault::none);
            }
            continue;
        }
        if (in.available() == 0 || !progress) {
            // A read that may wait: what is inflated goes on first.
            if ((hand_on_each_read || out.sink_wants_each_read()) && !out.flush(engine, sums)) {
                return out.ended(expand_fault::write_error);
            }
            if (in.fill_moves()) {
                engine.hold_input();
            }
            if (!in.fill()) {
                return drain_at_cut(in, out, engine, sums);
            }
        }
    }
}

// Reads a member's trailer and checks its CRC-32 and length.
expand_result check_trailer(input_window& in, const member_sums& sums, std::uint64_t written) {
    if (!in.want(trailer_size)) {
        return in.stopped(written);
    }
    const std::uint32_t stored_crc = le32(in.data());
    const std::uint32_t stored_length = le32(in.data() + 4);
    in.consume(trailer_size);
    if (stored_crc != sums.crc) {
        return {expand_fault::wrong_checksum, 0, written};
    }
    if (stored_length != static_cast<std::uint32_t>(sums.count)) {
        return {expand_fault::wrong_length, 0, written};
    }
    return {expand_fault::none, 0, written};
}

}  // namespace

namespace {

expand_result expand_members(input_window& in, output_block& out, raw_inflater& engine,
                             bool hand_on_each_read) {
    do {
        const expand_result header = pass_member_header(in, engine, out.written());
        if (header.fault != expand_fault::none) {
            return header;
        }
        member_sums sums;
        const expand_result inflated = inflate_member(in, out, engine, sums, hand_on_each_read);
        if (inflated.fault != expand_fault::none) {
            return inflated;
        }
        const expand_result trailer = check_trailer(in, sums, out.written());
        if (trailer.fault != expand_fault::none) {
            return trailer;
        }
        // Another member follows only where the magic stands; anything else
        // after a member, a lone byte included, is not read.
        if (!in.want(2) && in.read_failed()) {
            return in.stopped(out.written());
        }
    } while (starts_member(in));
    return out.ended(expand_fault::none);
}

}  // namespace

expand_result expand_gzip(byte_source& source, byte_sink& sink, raw_inflater& engine,
                          std::size_t in_block_size, std::size_t out_block_size, bool hand_on_each_read,
                          const handoff_offer& offer) {
    // A gzip header's fixed part and trailer must fit beside the bytes kept
    // behind; the sizes the tool passes are far above these floors.
    const std::size_t kept_behind = engine.input_kept_behind();
    in_block_size = std::max(in_block_size, kept_behind + 64);
    out_block_size = std::max<std::size_t>(out_block_size, 64);
    // An engine that gains from input held in place gets room for
    // held_reads reads beside the bytes it keeps behind: its input moves
    // (and it copies itself) once every held_reads reads.
    const std::size_t in_size =
        engine.gains_from_held_input() ? held_reads * in_block_size + kept_behind : in_block_size;
    // Never zero-filled: a run over thousands of small files pays for every
    // page it touches.
    const auto in_block = std::make_unique_for_overwrite<std::uint8_t[]>(in_size);
    input_window in(source, in_block.get(), in_size, in_block_size, kept_behind);
    output_block out(sink, out_block_size, engine.output_guard(), offer);

    // Input that does not start with the magic (shorter than two bytes, say)
    // is not gzip: it passes through as it is.
    if (!(in.want(2) && starts_member(in))) {
        return pass_through(in, sink);
    }
    expand_result result = expand_members(in, out, engine, hand_on_each_read);
    if (!out.finish()) {
        result.fault = expand_fault::write_error;
        result.error_number = 0;
    }
    return result;
}

}  // namespace tarnel
