// zlib's raw inflate() behind the raw_inflater interface.
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "gzip/inflate_engine.hpp"

namespace tarnel {

namespace {

// zlib counts in uInt; larger buffers are fed in slices of this size.
constexpr std::size_t max_slice = std::numeric_limits<uInt>::max();

class zlib_inflater final : public raw_inflater {
public:
    zlib_inflater() {
        // -15: raw deflate with a 32 KiB window, no wrapper; the framing is ours.
        ready_ = inflateInit2(&stream_, -15) == Z_OK;
    }
    ~zlib_inflater() override {
        if (ready_) {
            inflateEnd(&stream_);
        }
    }
    zlib_inflater(const zlib_inflater&) = delete;
    zlib_inflater& operator=(const zlib_inflater&) = delete;

    // zlib never steps back over input it took, and never reads before its
    // output: it checks a distance against the data it has first.
    std::size_t input_kept_behind() const override { return 0; }
    std::size_t output_guard() const override { return 0; }

    void reset() override {
        if (ready_) {
            inflateReset(&stream_);
        }
    }

    inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                         std::size_t& out_size) override {
        if (!ready_) {
            return inflate_step::bad_data;  // out of memory at start-up: nothing can be inflated
        }
        const uInt in_slice = static_cast<uInt>(std::min(in_size, max_slice));
        const uInt out_slice = static_cast<uInt>(std::min(out_size, max_slice));
        stream_.next_in = const_cast<Bytef*>(in);
        stream_.avail_in = in_slice;
        stream_.next_out = out;
        stream_.avail_out = out_slice;
        const int ret = ::inflate(&stream_, Z_NO_FLUSH);
        const std::size_t consumed = in_slice - stream_.avail_in;
        const std::size_t produced = out_slice - stream_.avail_out;
        in += consumed;
        in_size -= consumed;
        out += produced;
        out_size -= produced;
        switch (ret) {
            case Z_STREAM_END:
                return inflate_step::stream_end;
            case Z_OK:
            case Z_BUF_ERROR:  // no progress possible: wants input or room
                return inflate_step::more;
            default:  // Z_DATA_ERROR, Z_MEM_ERROR, Z_NEED_DICT (no dictionary in raw deflate)
                return inflate_step::bad_data;
        }
    }

    std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) const override {
        return gzip_crc32(crc, data, size);
    }

private:
    z_stream stream_{};
    bool ready_ = false;
};

}  // namespace

std::unique_ptr<raw_inflater> make_zlib_inflater() { return std::make_unique<zlib_inflater>(); }

std::uint32_t gzip_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const uInt slice = static_cast<uInt>(std::min(size, max_slice));
        crc = static_cast<std::uint32_t>(::crc32(crc, data, slice));
        data += slice;
        size -= slice;
    }
    return crc;
}

}  // namespace tarnel
