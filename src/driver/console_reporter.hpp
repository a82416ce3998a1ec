// tarnel_extract's reporter: each event becomes its message at once, on
// standard output or standard error, byte for byte.
#pragma once

#include "console.hpp"
#include "events.hpp"

namespace tarnel {

class console_reporter final : public reporter {
public:
    explicit console_reporter(const console& io) : io_(io) {}
    void report(const event& what) override;

private:
    const console& io_;
};

}  // namespace tarnel
