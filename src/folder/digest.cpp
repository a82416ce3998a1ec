/*
 * Computes the run's keyed prints and name hashes with XXH3. print_key::drawn seeds a 192-byte
 * secret from std::random_device. print_maker keeps a streaming 128-bit state inside its own
 * aligned buffer and counts the bytes it is fed. print_of_file streams a descriptor through one
 * maker in 64 KiB blocks.
 */
#include "folder/digest.hpp"

#include <new>
#include <random>
#include <vector>

#include "platform/file_io.hpp"

// Header-only: the same code on every platform, MinGW-w64 included.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace tarnel {

namespace {

// The buffer must fit XXH3's state and meet its alignment, matching the alignas(64) on state_.
static_assert(sizeof(XXH3_state_t) <= print_maker::state_size && alignof(XXH3_state_t) <= 64,
              "print_maker holds XXH3's state in place");

// std::launder is needed because the state was built in these bytes by placement new.
XXH3_state_t* state_in(unsigned char* bytes) { return std::launder(reinterpret_cast<XXH3_state_t*>(bytes)); }
const XXH3_state_t* state_in(const unsigned char* bytes) {
    return std::launder(reinterpret_cast<const XXH3_state_t*>(bytes));
}

}  // namespace

print_key print_key::drawn() {
    print_key key;
    std::random_device entropy;
    // Eight 32-bit words, 32 bytes of seed, which XXH3_generateSecret stretches over the whole
    // secret.
    std::array<std::uint32_t, 8> seed{};
    for (std::uint32_t& word : seed) {
        word = entropy();
    }
    XXH3_generateSecret(key.secret.data(), key.secret.size(), seed.data(), sizeof seed);
    return key;
}

// key_ is a reference, so the key must outlive the maker.
print_maker::print_maker(const print_key& key) : key_(key) {
    ::new (static_cast<void*>(state_)) XXH3_state_t{};  // a C struct: nothing to destroy
    restart();
}

print_maker::~print_maker() = default;

void print_maker::restart() {
    XXH3_128bits_reset_withSecret(state_in(state_), key_.secret.data(), key_.secret.size());
    bytes_ = 0;
}

void print_maker::add(const std::uint8_t* data, std::size_t size) {
    XXH3_128bits_update(state_in(state_), data, size);
    bytes_ += size;
}

output_print print_maker::print() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(state_in(state_));
    return {bytes_, hash.low64, hash.high64};
}

std::uint64_t name_hash(std::string_view name, const print_key& key) {
    return XXH3_64bits_withSecret(name.data(), name.size(), key.secret.data(), key.secret.size());
}

bool print_of_file(int fd, const print_key& key, output_print& print) {
    print_maker maker(key);
    std::vector<std::uint8_t> block(1 << 16);
    // Reads at offsets from 0, and only a read of 0 bytes ends the loop: a short read just moves
    // on.
    for (std::uint64_t at = 0;;) {
        const std::ptrdiff_t got = file_io::read_at(fd, at, block.data(), block.size());
        if (got < 0) {
            // On a failed read, print is left as it was.
            return false;
        }
        if (got == 0) {
            break;
        }
        maker.add(block.data(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    print = maker.print();
    return true;
}

}  // namespace tarnel
