// Writes the bytes a hex seed spells: pairs of hex digits, white space between
// them ignored, and '#' starting a comment to the end of its line.
#include <cctype>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: hex_seed IN.hex OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string bytes;
    std::string pair;
    bool comment = false;
    for (const char c : text) {
        if (c == '\n') {
            comment = false;
        } else if (c == '#') {
            comment = true;
        } else if (!comment && std::isxdigit(static_cast<unsigned char>(c))) {
            pair += c;
            if (pair.size() == 2) {
                bytes += static_cast<char>(std::stoi(pair, nullptr, 16));
                pair.clear();
            }
        } else if (!comment && !std::isspace(static_cast<unsigned char>(c))) {
            std::cerr << argv[1] << ": '" << c << "' is not a hex digit\n";
            return 1;
        }
    }
    if (!in || !pair.empty()) {
        std::cerr << argv[1] << ": cannot be read, or ends in half a byte\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << bytes;
    return 0;
}
