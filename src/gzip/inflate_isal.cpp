// ISA-L's inflate behind the raw_inflater interface. It runs without its
// gzip wrapper: it would stop after the first member without a word, take
// bytes of input that is not gzip, and give one code for a bad CRC, a bad
// length and a bad header CRC. The framing around it is ours.
//
// Three of its habits need care:
// - At the end of the data it keeps up to 8 bytes read ahead in its bit
//   buffer; they are handed back so the trailer is found.
// - Where the input stops inside the data, it decodes nothing from the last
//   few bits it holds when they start a packed table entry (up to three
//   literals, looked up as one) that runs past them: drain() decodes the
//   literals of that entry that lie wholly in those bits.
// - When it decodes straight into a large output buffer and meets damaged
//   data (a bad symbol, a distance before the data), it has already written
//   bytes past the last good symbol, some copied from before its output
//   pointer, and counts them as output. Those bytes are not the data. So
//   a call that fails is run again from the decoder as it was when the
//   call began, fed one input byte at a time through a small output
//   window: so ISA-L decodes carefully, into its own buffer, and stops
//   exactly at the damage. The bytes it may read before its output pointer
//   lie in the zeroed guard it asks for (output_guard()).
// The decoder as it was when a call began: a copy of its 87,368 bytes
// before each call costs about 3 % of the inflating. Where the caller holds
// its input in place (hold_input()), the copy is taken only at a hold, and
// every call since is noted (where its input began, how much it was given
// of input and of room): a failed call is reached again by running the
// noted calls once more from the copy, with the same input and the same
// room, into a scratch area. ISA-L's state after a call depends only on
// its state before, the input and the room it was given (the history a
// distance reaches lies in its own buffer or in this call's output), so
// those runs end where the failed call began, bit for bit.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "gzip/inflate_engine.hpp"

namespace tarnel {

namespace {

// ISA-L counts in uint32_t; larger buffers are fed in slices of this size.
constexpr std::size_t max_slice = std::numeric_limits<std::uint32_t>::max();

// Output window of the careful run after a failure: small enough that
// ISA-L decodes through its own buffer rather than straight into ours.
constexpr std::uint32_t careful_window = 256;

// Calls noted since the copy of the decoder, at most; the next call takes
// a new copy, and so does the call after one that was given more room
// than replay_room: the scratch area of a run again stays small.
constexpr std::size_t max_noted_calls = 64;
constexpr std::uint32_t replay_room = 1024 * 1024;

// The literal/length table's short entries, as ISA-L lays them out (its
// igzip_inflate.c): bits 0-24 hold up to three symbols, 8 bits each but the
// last, which takes the rest; bit 25 marks an entry that only points into
// the long table; bits 26-27 count the symbols; bits 28-31 give the bits
// the entry's codes take together, 0 for no valid code.
constexpr std::uint32_t entry_symbols_mask = (1u << 25) - 1;
constexpr std::uint32_t entry_long_flag = 1u << 25;
constexpr int entry_count_shift = 26;
constexpr std::uint32_t entry_count_mask = 3;
constexpr int entry_length_shift = 28;

struct entry {
    std::uint32_t count = 0;
    std::uint32_t symbols[3]{};
};

entry decode_entry(std::uint32_t raw) {
    entry e;
    if ((raw & entry_long_flag) != 0 || (raw >> entry_length_shift) == 0) {
        return e;  // a code longer than the short table, or none
    }
    e.count = std::min<std::uint32_t>((raw >> entry_count_shift) & entry_count_mask, 3);
    std::uint32_t symbols = raw & entry_symbols_mask;
    for (std::uint32_t k = 0; k < e.count; ++k) {
        e.symbols[k] = k + 1 < e.count ? symbols & 0xFF : symbols;
        symbols >>= 8;
    }
    return e;
}

class isal_inflater final : public raw_inflater {
public:
    isal_inflater() { reset(); }

    // Its bit buffer holds up to 64 bits read ahead.
    std::size_t input_kept_behind() const override { return sizeof state_.read_in; }
    // A distance reaches back at most 32 KiB; its copy may run a little past.
    std::size_t output_guard() const override { return 32 * 1024 + 512; }

    bool gains_from_held_input() const override { return true; }

    void reset() override {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_DEFLATE;  // raw deflate: no wrapper, no checksum
        held_ = false;
        noted_ = 0;
    }

    void hold_input() override {
        held_ = true;
        noted_ = 0;  // the next call takes a copy
    }

    inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                         std::size_t& out_size) override {
        const auto in_slice = static_cast<std::uint32_t>(std::min(in_size, max_slice));
        const auto out_slice = static_cast<std::uint32_t>(std::min(out_size, max_slice));
        if (!held_ || noted_ == 0 || noted_ == max_noted_calls ||
            calls_[noted_ - 1].out_slice > replay_room) {
            std::memcpy(&saved_, &state_, sizeof state_);
            noted_ = 0;
            taken_since_copy_ = 0;
        }
        calls_[noted_++] = {taken_since_copy_, in_slice, out_slice};
        state_.next_in = const_cast<std::uint8_t*>(in);
        state_.avail_in = in_slice;
        state_.next_out = out;
        state_.avail_out = out_slice;
        int ret = isal_inflate(&state_);
        if (ret < 0) {
            ret = run_again(in, in_slice, out, out_slice);
        }
        // total_out is 32-bit and wraps past 4 GiB: count from the pointers.
        const std::size_t consumed = in_slice - state_.avail_in;
        taken_since_copy_ += consumed;
        const std::size_t produced = out_slice - state_.avail_out;
        in += consumed;
        in_size -= consumed;
        out += produced;
        out_size -= produced;
        if (ret < 0) {
            return inflate_step::bad_data;
        }
        if (state_.block_state == ISAL_BLOCK_FINISH) {
            // Whole bytes left in the bit buffer are not part of the
            // deflate data. They may have been read in an earlier call, so
            // `in` can step back before where this call began.
            const std::size_t unused = static_cast<std::size_t>(state_.read_in_length / 8);
            in -= unused;
            in_size += unused;
            state_.read_in_length = 0;
            state_.read_in = 0;
            return inflate_step::stream_end;
        }
        // A stream cut short is never reported: it shows as `more` with no
        // input left.
        return inflate_step::more;
    }

    void drain(std::uint8_t*& out, std::size_t& out_size) override {
        if (state_.block_state != ISAL_BLOCK_CODED || state_.avail_in != 0 || state_.read_in_length <= 0) {
            return;
        }
        // The table entry for the bits held, padded once with zeros and once
        // with ones. A symbol whose code lies wholly in the held bits is the
        // same in both; the first that runs past them differs, as a prefix
        // code gives different symbols for different bits. So the literals
        // the two entries share, in order, are exactly those the held bits
        // hold. (A length symbol among them still lacks its distance.)
        const auto held =
            static_cast<std::uint32_t>(std::min<std::int32_t>(state_.read_in_length, ISAL_DECODE_LONG_BITS));
        const std::uint32_t index_mask = (1u << ISAL_DECODE_LONG_BITS) - 1;
        const std::uint32_t bits = static_cast<std::uint32_t>(state_.read_in) & ((1u << held) - 1);
        const std::uint32_t with_zeros = state_.lit_huff_code.short_code_lookup[bits];
        const std::uint32_t with_ones =
            state_.lit_huff_code.short_code_lookup[bits | (index_mask & ~((1u << held) - 1))];
        const entry zeros = decode_entry(with_zeros);
        const entry ones = decode_entry(with_ones);
        for (std::uint32_t k = 0; k < zeros.count && k < ones.count && out_size > 0; ++k) {
            if (zeros.symbols[k] != ones.symbols[k] || zeros.symbols[k] > 255) {
                break;
            }
            *out++ = static_cast<std::uint8_t>(zeros.symbols[k]);
            --out_size;
        }
    }

    std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) const override {
        while (size > 0) {
            const auto slice = static_cast<std::uint64_t>(std::min(size, max_slice));
            crc = crc32_gzip_refl(crc, data, slice);
            data += slice;
            size -= static_cast<std::size_t>(slice);
        }
        return crc;
    }

private:
    // A call since the copy of the decoder: where its input began, counted
    // from where the input was at the copy, and what it was given.
    struct noted_call {
        std::uint64_t input_from = 0;
        std::uint32_t in_slice = 0;
        std::uint32_t out_slice = 0;
    };

    // Runs the failed call (the last noted) again with care, from the
    // decoder as it was when it began, leaving state_ as if it had been one
    // call. Returns ISA-L's result.
    int run_again(const std::uint8_t* in, std::uint32_t in_slice, std::uint8_t* out,
                  std::uint32_t out_slice) {
        std::memcpy(&state_, &saved_, sizeof state_);
        const noted_call failed = calls_[noted_ - 1];
        // The input where the copy was taken: the caller held it in place.
        const std::uint8_t* copy_in = in - failed.input_from;
        for (std::size_t k = 0; k + 1 < noted_; ++k) {
            if (!run_noted(calls_[k], copy_in, calls_[k + 1].input_from - calls_[k].input_from)) {
                // Cannot be: the same call succeeded before. Nothing more
                // is given out.
                state_.avail_in = in_slice;
                state_.avail_out = out_slice;
                return ISAL_INVALID_BLOCK;
            }
        }
        noted_ = 0;  // state_ is no longer what the copy and the notes make
        held_ = false;
        return run_carefully(in, in_slice, out, out_slice);
    }

    // Runs a noted call once more, its output into the scratch area. True
    // when it ended as it did the first time: taking `taken` bytes.
    bool run_noted(const noted_call& call, const std::uint8_t* copy_in, std::uint64_t taken) {
        const std::size_t guard = output_guard();
        if (scratch_ == nullptr) {
            scratch_ = std::make_unique_for_overwrite<std::uint8_t[]>(guard + replay_room);
            std::memset(scratch_.get(), 0, guard);
        }
        state_.next_in = const_cast<std::uint8_t*>(copy_in + call.input_from);
        state_.avail_in = call.in_slice;
        state_.next_out = scratch_.get() + guard;
        state_.avail_out = call.out_slice;
        return isal_inflate(&state_) >= 0 && call.in_slice - state_.avail_in == taken;
    }

    // Runs the failed call again from state_ (as it was when the call
    // began), a small window of output at a time, leaving state_ as if it
    // had been one call. Returns ISA-L's result.
    int run_carefully(const std::uint8_t* in, std::uint32_t in_slice, std::uint8_t* out,
                      std::uint32_t out_slice) {
        state_.next_out = out;
        std::uint32_t unread = in_slice;
        std::uint32_t room = out_slice;
        int ret = ISAL_DECOMP_OK;
        for (;;) {
            // One input byte at a time, so ISA-L never runs ahead of the
            // damage on a large stretch of input.
            const std::uint32_t feed = std::min<std::uint32_t>(unread, 1);
            const std::uint32_t window = std::min(room, careful_window);
            state_.next_in = const_cast<std::uint8_t*>(in + (in_slice - unread));
            state_.avail_in = feed;
            state_.avail_out = window;
            ret = isal_inflate(&state_);
            const std::uint32_t taken = feed - state_.avail_in;
            const std::uint32_t produced = window - state_.avail_out;
            unread -= taken;
            room -= produced;
            if (ret < 0 || state_.block_state == ISAL_BLOCK_FINISH || room == 0 ||
                (taken == 0 && produced == 0)) {
                break;
            }
        }
        // As if it had been one call over the whole slice.
        state_.avail_in = unread;
        state_.avail_out = room;
        return ret;
    }

    // Not zero-filled: isal_inflate_init sets what the decoder reads.
    inflate_state state_;
    // The decoder as it was when the first noted call began. Never
    // zero-filled: it is always written whole before it is read.
    inflate_state saved_;
    // The calls since that copy, the last the current one.
    noted_call calls_[max_noted_calls];
    std::size_t noted_ = 0;
    // Input taken by the noted calls before the current one.
    std::uint64_t taken_since_copy_ = 0;
    // Whether the caller holds its input in place since the copy.
    bool held_ = false;
    // Where noted calls run again; made at the first damage.
    std::unique_ptr<std::uint8_t[]> scratch_;
};

}  // namespace

std::unique_ptr<raw_inflater> make_isal_inflater() { return std::make_unique<isal_inflater>(); }

}  // namespace tarnel
