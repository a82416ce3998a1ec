// ISA-L's inflate behind the raw_inflater interface. It runs without its
// gzip wrapper: it would stop after the first member without a word, take
// bytes of input that is not gzip, and give one code for a bad CRC, a bad
// length and a bad header CRC. The framing around it is ours.
//
// Two of its habits need care:
// - At the end of the data it keeps up to 8 bytes read ahead in its bit
//   buffer; they are handed back so the trailer is found.
// - On a distance that reaches before the start of the data (possible only
//   in a stream's first 32 KiB of output) it has already copied bytes from
//   before its output pointer, and reports the error after them. Those
//   bytes are not the data. So while a stream is young its input is kept,
//   and on that error the stream is decoded again, from its start, by
//   zlib's inflate, which stops exactly at the bad distance (and goes on to
//   the end should ISA-L have been wrong). The bytes ISA-L copied come from
//   the guard area that expand_gzip keeps before its output block.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>
#include <string>

#include "driver/inflate_engine.hpp"

namespace tarnel {

std::unique_ptr<raw_inflater> make_zlib_inflater();

namespace {

// ISA-L counts in uint32_t; larger buffers are fed in slices of this size.
constexpr std::size_t max_slice = std::numeric_limits<std::uint32_t>::max();

// Past this much output every distance deflate can code (32 KiB at most)
// lies within the data, so a bad distance can no longer happen.
constexpr std::uint64_t window_size = 32 * 1024;

// Input kept for a replay at most: a stream that needs more than this to
// give its first 32 KiB is made of empty blocks, and is not kept.
constexpr std::size_t max_kept_input = 1 << 20;

class isal_inflater final : public raw_inflater {
public:
    isal_inflater() { reset(); }

    void reset() override {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_DEFLATE;  // raw deflate: no wrapper, no checksum
        kept_input_.clear();
        keeping_ = true;
        delivered_ = 0;
        replaying_ = false;
        replayed_ = 0;
        to_skip_ = 0;
    }

    inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                         std::size_t& out_size) override {
        if (replaying_) {
            return replay(in, in_size, out, out_size);
        }
        const auto in_slice = static_cast<std::uint32_t>(std::min(in_size, max_slice));
        const auto out_slice = static_cast<std::uint32_t>(std::min(out_size, max_slice));
        state_.next_in = const_cast<std::uint8_t*>(in);
        state_.avail_in = in_slice;
        state_.next_out = out;
        state_.avail_out = out_slice;
        const int ret = isal_inflate(&state_);
        const std::size_t consumed = in_slice - state_.avail_in;
        if (keeping_) {
            kept_input_.append(reinterpret_cast<const char*>(in), consumed);
            if (kept_input_.size() > max_kept_input) {
                keeping_ = false;
                kept_input_ = std::string();
            }
        }
        in += consumed;
        in_size -= consumed;

        if (ret == ISAL_INVALID_LOOKBACK) {
            // This call's output cannot be trusted: start again with zlib.
            if (!keeping_) {
                return inflate_step::bad_data;  // nothing to replay: keep none of it
            }
            replaying_ = true;
            replayed_ = 0;
            to_skip_ = delivered_;
            fallback_ = make_zlib_inflater();
            return replay(in, in_size, out, out_size);
        }

        // total_out is 32-bit and wraps past 4 GiB: count from the pointers.
        const std::size_t produced = out_slice - state_.avail_out;
        out += produced;
        out_size -= produced;
        delivered_ += produced;
        if (keeping_ && delivered_ >= window_size) {
            keeping_ = false;
            kept_input_ = std::string();
        }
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
    // zlib decodes the stream from its start: first the kept input, then the
    // caller's. The output ISA-L delivered before is decoded again and
    // dropped, so the caller sees each byte once.
    inflate_step replay(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                        std::size_t& out_size) {
        while (replayed_ < kept_input_.size()) {
            const auto* kept = reinterpret_cast<const std::uint8_t*>(kept_input_.data()) + replayed_;
            std::size_t kept_size = kept_input_.size() - replayed_;
            const inflate_step step = skip_then_inflate(kept, kept_size, out, out_size);
            replayed_ = kept_input_.size() - kept_size;
            if (step == inflate_step::stream_end) {
                // The kept bytes after the end were taken from just before
                // `in`: hand them back.
                in -= kept_size;
                in_size += kept_size;
                replayed_ = kept_input_.size();
                return step;
            }
            if (step == inflate_step::bad_data || out_size == 0) {
                return step;
            }
        }
        return skip_then_inflate(in, in_size, out, out_size);
    }

    inflate_step skip_then_inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                                   std::size_t& out_size) {
        while (to_skip_ > 0) {
            std::uint8_t scratch[4096];
            std::uint8_t* next = scratch;
            std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(to_skip_, sizeof scratch));
            const std::size_t room_before = room;
            const std::size_t in_before = in_size;
            const inflate_step step = fallback_->inflate(in, in_size, next, room);
            to_skip_ -= room_before - room;
            if (step != inflate_step::more || (in_size == in_before && room == room_before)) {
                return step;
            }
        }
        return fallback_->inflate(in, in_size, out, out_size);
    }

    inflate_state state_{};
    std::string kept_input_;  // the stream's input, while it is young
    bool keeping_ = true;
    std::uint64_t delivered_ = 0;  // output handed to the caller since reset
    std::unique_ptr<raw_inflater> fallback_;
    bool replaying_ = false;
    std::size_t replayed_ = 0;  // kept bytes zlib has taken
    std::uint64_t to_skip_ = 0;
};

}  // namespace

std::unique_ptr<raw_inflater> make_isal_inflater() { return std::make_unique<isal_inflater>(); }

}  // namespace tarnel
