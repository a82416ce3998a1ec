// make_tarnel: writes a Tarnel file from its parts.
//
//   make_tarnel jpeg OUT --id HEX6 [--age NAME] --image NAME --data FILE [--plain]
//   make_tarnel text OUT --id HEX6 [--text-type N] --short FILE --long FILE [--plain]
//
// The output is gzip-compressed unless --plain is given. Names are taken as
// the bytes of the argument; texts and pictures are read from files.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "gzip.hpp"
#include "resource_builder.hpp"

namespace {

int usage() {
    std::cerr << "usage: make_tarnel jpeg OUT --id HEX6 [--age NAME] --image NAME --data FILE [--plain]\n"
                 "       make_tarnel text OUT --id HEX6 [--text-type N] --short FILE --long FILE [--plain]\n";
    return 2;
}

// The whole file is read as binary. A path that cannot be opened gives nothing, and that includes
// the empty path a missing option leaves.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return usage();
    }
    const std::string kind = argv[1];
    const std::string out_path = argv[2];
    std::map<std::string, std::string> options;
    bool plain = false;
    // Options start after the kind and OUT. Any other --key takes the next argument as its value,
    // and a repeated key keeps the last value. A stray word, or a trailing key with no value, ends
    // in usage with exit code 2.
    for (int i = 3; i < argc; ++i) {
        const std::string key = argv[i];
        if (key == "--plain") {
            plain = true;
        } else if (key.rfind("--", 0) == 0 && i + 1 < argc) {
            options[key] = argv[++i];
        } else {
            return usage();
        }
    }
    // operator[] inserts an empty value for a missing --id, so a missing id fails parsing just
    // like a malformed one.
    const auto id = tarnel::build::parse_resource_id(options["--id"]);
    if (!id) {
        std::cerr << "make_tarnel: --id takes six hexadecimal digits\n";
        return 2;
    }

    std::string resource;
    if (kind == "jpeg") {
        tarnel::build::jpeg_fields fields;
        fields.id = *id;
        fields.age_name = options["--age"];
        fields.image_name = options["--image"];
        const auto data = read_file(options["--data"]);
        // Names longer than 65535 bytes would overflow the 16-bit counts that the builder writes
        // before each name.
        if (!data || fields.age_name.size() > 0xFFFF || fields.image_name.size() > 0xFFFF) {
            std::cerr << "make_tarnel: cannot read --data, or a name is longer than 65535 bytes\n";
            return 1;
        }
        fields.image_data = *data;
        resource = tarnel::build::jpeg_resource(fields);
    } else if (kind == "text") {
        tarnel::build::text_fields fields;
        fields.id = *id;
        fields.text_type =
            static_cast<std::uint8_t>(std::strtoul(options["--text-type"].c_str(), nullptr, 0));
        const auto short_text = read_file(options["--short"]);
        const auto long_text = read_file(options["--long"]);
        if (!short_text || !long_text || short_text->size() > 0xFFFF) {
            std::cerr
                << "make_tarnel: cannot read --short or --long, or the short text is over 65535 bytes\n";
            return 1;
        }
        fields.short_text = *short_text;
        fields.long_text = *long_text;
        resource = tarnel::build::text_resource(fields);
    } else {
        return usage();
    }

    // The output is gzip at level 9 unless --plain is given. Exit code 1 marks input and output
    // failures, and 2 marks usage errors.
    if (!tarnel::build::write_file(out_path, plain ? resource : tarnel::build::gzip(resource, 9))) {
        std::cerr << "make_tarnel: cannot write " << out_path << "\n";
        return 1;
    }
    return 0;
}
