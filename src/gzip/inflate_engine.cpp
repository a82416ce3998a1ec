/*
 * Chooses and builds the raw deflate decoder: default_inflate_engine() prefers ISA-L where the
 * build has it, else zlib, and make_raw_inflater() returns null for ISA-L in a build without it.
 */
#include "gzip/inflate_engine.hpp"

#include "tarnel_config.hpp"

namespace tarnel {

std::unique_ptr<raw_inflater> make_zlib_inflater();
#if TARNEL_HAVE_ISAL
std::unique_ptr<raw_inflater> make_isal_inflater();
#endif

inflate_engine default_inflate_engine() {
#if TARNEL_HAVE_ISAL
    return inflate_engine::isal;
#else
    return inflate_engine::zlib;
#endif
}

std::unique_ptr<raw_inflater> make_raw_inflater(inflate_engine engine) {
    switch (engine) {
        case inflate_engine::zlib:
            return make_zlib_inflater();
        case inflate_engine::isal:
#if TARNEL_HAVE_ISAL
            return make_isal_inflater();
#else
            return nullptr;
#endif
    }
    // Reached only for a value that is neither of the enum's two engines.
    return nullptr;
}

}  // namespace tarnel
