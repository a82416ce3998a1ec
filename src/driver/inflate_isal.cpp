// ISA-L's inflate behind the raw_inflater interface. It runs without its
// gzip wrapper: it would stop after the first member without a word, take
// bytes of input that is not gzip, and give one code for a bad CRC, a bad
// length and a bad header CRC. The framing around it is ours.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <limits>

#include "driver/inflate_engine.hpp"

namespace tarnel {

namespace {

// ISA-L counts in uint32_t; larger buffers are fed in slices of this size.
constexpr std::size_t max_slice = std::numeric_limits<std::uint32_t>::max();

class isal_inflater final : public raw_inflater {
public:
    isal_inflater() { reset(); }

    void reset() override {
        isal_inflate_init(&state_);
        state_.crc_flag = ISAL_DEFLATE;  // raw deflate: no wrapper, no checksum
    }

    inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                         std::size_t& out_size) override {
        const auto in_slice = static_cast<std::uint32_t>(std::min(in_size, max_slice));
        const auto out_slice = static_cast<std::uint32_t>(std::min(out_size, max_slice));
        state_.next_in = const_cast<std::uint8_t*>(in);
        state_.avail_in = in_slice;
        state_.next_out = out;
        state_.avail_out = out_slice;
        const int ret = isal_inflate(&state_);
        // total_out is 32-bit and wraps past 4 GiB: count from the pointers.
        const std::size_t produced = out_slice - state_.avail_out;
        out += produced;
        out_size -= produced;
        const std::uint8_t* next = state_.next_in;
        const bool finished = ret >= 0 && state_.block_state == ISAL_BLOCK_FINISH;
        if (finished) {
            // ISA-L keeps up to 8 bytes read ahead in its bit buffer and does
            // not give them back: the deflate data ends that many whole bytes
            // earlier. They may have been read in an earlier call, so `in`
            // can step back before where this call started; the caller keeps
            // those bytes in place for this.
            next -= state_.read_in_length / 8;
            state_.read_in_length = 0;
            state_.read_in = 0;
        }
        in_size = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(in_size) - (next - in));
        in = next;
        if (ret < 0) {
            return inflate_step::bad_data;
        }
        // A stream cut short is never reported: it shows as `more` with no
        // input left.
        return finished ? inflate_step::stream_end : inflate_step::more;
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
    inflate_state state_{};
};

}  // namespace

std::unique_ptr<raw_inflater> make_isal_inflater() { return std::make_unique<isal_inflater>(); }

}  // namespace tarnel
