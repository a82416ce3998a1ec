// End-to-end: tarnel_extract_all, the real executable, in fresh scratch
// folders.
#include <gtest/gtest.h>

namespace {}  // namespace
