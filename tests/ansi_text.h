#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Reading a colour bulletin back as a terminal would: its colour sequences and the colour
// each byte is shown in.
namespace tambrix::test {

// `bytes` with every SGR sequence (ESC [ parameters m) taken out.
inline std::string without_sgr(std::string_view bytes) {
    std::string plain;
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
            if (end != std::string_view::npos && bytes[end] == 'm') {
                i = end + 1;
                continue;
            }
        }
        plain += bytes[i++];
    }
    return plain;
}

// Parameters only of ANSI.SYS's sixteen colours: 0, bold 1, 30-37 and 40-47.
inline bool is_ansi_sys_colour(const std::string& parameters) {
    std::size_t from = 0;
    while (from <= parameters.size()) {
        const std::size_t end = std::min(parameters.find(';', from), parameters.size());
        const std::string number = parameters.substr(from, end - from);
        if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        const int value = std::stoi(number);
        if (value != 0 && value != 1 && !(value >= 30 && value <= 37) && !(value >= 40 && value <= 47)) {
            return false;
        }
        from = end + 1;
    }
    return true;
}

struct AnsiCell {
    unsigned char byte = ' ';
    std::string colour;  // the parameters of the sequence in force, "0" before any
};

struct AnsiLine {
    std::vector<AnsiCell> cells;
    std::vector<std::string> sequences;  // in order, the line's closing reset left out
    int needless_sequences = 0;          // one that sets the colour in force, or is followed by another
    bool ends_in_reset = false;          // ESC [ 0 m just before the CR LF
};

// The lines of `bytes`, each ended by CR LF.
inline std::vector<AnsiLine> read_ansi(std::string_view bytes) {
    constexpr std::string_view reset = "\x1B[0m";
    std::vector<AnsiLine> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        std::string_view text = bytes.substr(start, end == std::string_view::npos ? bytes.npos : end - start);
        start = end == std::string_view::npos ? bytes.size() : end + 2;
        AnsiLine line;
        line.ends_in_reset = text.ends_with(reset);
        if (line.ends_in_reset) {
            text.remove_suffix(reset.size());
        }
        std::string colour = "0";
        bool shown_since = true;
        std::size_t i = 0;
        while (i < text.size()) {
            if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
                const std::size_t m = text.find('m', i);
                const std::string parameters(text.substr(i + 2, m - i - 2));
                line.sequences.push_back(parameters);
                line.needless_sequences += (parameters == colour || !shown_since) ? 1 : 0;
                colour = parameters;
                shown_since = false;
                i = m + 1;
                continue;
            }
            line.cells.push_back({static_cast<unsigned char>(text[i]), colour});
            shown_since = true;
            ++i;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace tambrix::test
