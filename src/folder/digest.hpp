// What a listing compares outputs by, having no file to compare: the count
// of their bytes and a 128-bit keyed hash of them (XXH3 with a secret drawn
// for each run). A file made to collide with another under a hash that is
// known (a CRC, say) cannot be made without the secret, which never leaves
// the process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnel {

struct output_print {
    std::uint64_t bytes = 0;
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const output_print&) const = default;
};

// The run's secret: drawn once, shared by every print of the run.
struct print_key {
    std::array<std::uint8_t, 192> secret{};
    static print_key drawn();
};

class print_maker {
public:
    explicit print_maker(const print_key& key);
    ~print_maker();
    print_maker(const print_maker&) = delete;
    print_maker& operator=(const print_maker&) = delete;

    void add(const std::uint8_t* data, std::size_t size);
    void restart();
    output_print print() const;

    // The hash's state, in place: a pass makes one for every input, and a
    // heap block of this alignment for each would scatter the heap.
    static constexpr std::size_t state_size = 640;

private:
    const print_key& key_;
    alignas(64) unsigned char state_[state_size];
    std::uint64_t bytes_ = 0;
};

// A keyed 64-bit hash of a name, for sets of names kept by the thousand.
std::uint64_t name_hash(std::string_view name, const print_key& key);

// The print of the regular file open at fd, read from its start to its end
// (a short read is not the end); false where a read failed.
bool print_of_file(int fd, const print_key& key, output_print& print);

}  // namespace tarnel
