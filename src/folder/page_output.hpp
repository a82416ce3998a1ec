// The run's page is an output like the others: staged whole beside its
// name and named in one step, by the same rules (verdict.hpp). One
// difference: a page this tool made before (a file whose start holds the
// tool's mark) is the tool's own, and is refreshed in place of being kept.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "events.hpp"
#include "folder/placement.hpp"
#include "folder/verdict.hpp"

namespace tarnel {

struct page_outcome {
    output_outcome outcome = output_outcome::none;
    std::string written_as;  // where the page is (with --rename, maybe a "(k)")
    extract_result result;   // failure, failed_file, error_number where it failed
};

// Hands each piece of the page on, in order; false once a write failed.
using page_writer = std::function<bool(std::string_view piece)>;

// Writes the page that fill hands to its writer as the file name; ours
// tells whether the start of a regular file found there (up to mark_within
// bytes) is a page of ours; run: the run whose inputs and outputs the page
// never replaces.
page_outcome write_page(const std::string& name, const std::function<void(const page_writer&)>& fill,
                        existing_choice choice, bool (*ours)(std::string_view start), std::size_t mark_within,
                        run_view& run);

}  // namespace tarnel
