// Raw deflate decoders behind one small interface, so the gzip framing (the
// headers, the trailers, the member loop) is ours and the same whichever
// engine inflates. Two engines exist: zlib's inflate(), in every build, and
// ISA-L's inflate, the faster, in a build that found it and was not told to
// use zlib (see tarnel_config.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace tarnel {

enum class inflate_engine { zlib, isal };

enum class inflate_step {
    more,        // wants more input, or more room for output
    stream_end,  // the final block has ended
    bad_data,    // the deflate data is damaged
};

class raw_inflater {
public:
    virtual ~raw_inflater() = default;

    // Makes the decoder ready for a new raw deflate stream.
    virtual void reset() = 0;

    // What the caller must keep around the buffers, for this engine:
    // - input_kept_behind(): bytes before `in` that stay in place between
    //   calls, as inflate() may step `in` back over bytes it read ahead;
    // - output_guard(): zeroed, readable bytes before the first `out`, as
    //   the engine may read there (before it reports a distance that
    //   reaches before the data); nothing of them reaches the output.
    virtual std::size_t input_kept_behind() const = 0;
    virtual std::size_t output_guard() const = 0;

    // Whether the engine is the cheaper for input held in place over many
    // calls (see hold_input()): the caller then gives it room for several
    // blocks of input.
    virtual bool gains_from_held_input() const { return false; }

    // Tells the engine that from the next call's `in` on (and
    // input_kept_behind() bytes before it) the caller keeps every byte of
    // input unmoved, until it calls this again or reset(). An engine that
    // must be able to run a call again (ISA-L, after damage) may then go
    // back to the input since here rather than keep a copy of itself
    // before each call. Until the first call of it after reset() the
    // caller promises nothing: the input may move between any two calls.
    virtual void hold_input() {}

    // Inflates from [in, in + in_size) into [out, out + out_size), moving
    // both pointers and sizes past what was consumed and produced. At
    // stream_end, `in` points just past the deflate data, at the first byte
    // of whatever follows (the gzip trailer), up to input_kept_behind()
    // bytes before where the call began. Bytes produced before bad_data are
    // valid output.
    virtual inflate_step inflate(const std::uint8_t*& in, std::size_t& in_size, std::uint8_t*& out,
                                 std::size_t& out_size) = 0;

    // Room drain() needs: the bits an engine holds back at a cut decode to
    // at most three literals (ISA-L looks up to three up as one entry).
    static constexpr std::size_t drain_room = 3;

    // Called once the input has ended (or failed) inside the stream, after
    // inflate() has taken every byte: writes into [out, out + out_size) the
    // bytes that the bits already taken still hold, so the output up to a
    // cut is what a bit-exact inflater delivers. out_size is at least
    // drain_room.
    virtual void drain(std::uint8_t*& out, std::size_t& out_size) {
        (void)out;
        (void)out_size;
    }

    // The gzip CRC-32 of data, continued from crc (0 to start).
    virtual std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size) const = 0;
};

// The gzip CRC-32 of data, continued from crc (0 to start), without an
// engine at hand.
std::uint32_t gzip_crc32(std::uint32_t crc, const std::uint8_t* data, std::size_t size);

// The engine the tool uses: ISA-L in a build that holds it, else zlib.
inflate_engine default_inflate_engine();

// A new decoder of that engine; nothing when this build lacks it (never for
// zlib's, nor for default_inflate_engine()).
std::unique_ptr<raw_inflater> make_raw_inflater(inflate_engine engine);

}  // namespace tarnel
