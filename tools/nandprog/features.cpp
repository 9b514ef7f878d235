// The features file: the special features a job hands the module.
#include <set>

#include "files.h"
#include "include/ProgAPI.h"
#include "job.h"

namespace nandprog {

namespace {

// A text value: everything between the quotes, no quote and no control
// character inside. "" or the problem.
std::string ParseText(const std::string& value, const std::string& name, std::string& text) {
    // The caller has seen the opening quote at index 0, so the search starts at 1. There is no
    // escape: the next quote ends the text. For "ab" with its quotes, close is 3 and the text is
    // the 2 characters from index 1; two quotes alone give an empty text.
    const size_t close = value.find('"', 1);
    if (close == std::string::npos) return "the text of \"" + name + "\" has no closing '\"'";
    if (close + 1 != value.size())
        return "'" + value.substr(close + 1) + "' after the text of \"" + name + "\"";
    text = value.substr(1, close - 1);
    // The cast matters where char is signed: without it, bytes from 0x80 up, as in UTF-8 text,
    // would compare as negative and be refused as control characters.
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return "the text of \"" + name + "\" holds a control character";
    // The limit counts bytes, not characters, and a text of exactly SF_STRING_MAX bytes is already
    // too long.
    if (text.size() >= FlashProgAPI::SF_STRING_MAX)
        return "the text of \"" + name + "\" is " + std::to_string(text.size()) +
               " bytes, more than the " + std::to_string(FlashProgAPI::SF_STRING_MAX - 1) +
               " a text feature holds";
    return "";
}

}  // namespace

std::string LoadFeatures(const std::string& path, Features& out) {
    std::string text;
    if (auto err = ReadRegularFile("features file", path, kTextFileMax, text); !err.empty())
        return err;
    return ParseFeatures(text, path, out);
}

// Stops at the first bad line. Features are appended as they are read, so after an error out still
// holds those of the lines before it.
std::string ParseFeatures(const std::string& text, const std::string& where, Features& out) {
    std::set<std::string> seen;
    int n = 0;
    for (const auto& raw : TextLines(text)) {
        ++n;
        const std::string line = Trim(raw);
        // Some of the system's feature names start with '#' ("# of Allowable
        // Bad Blocks in Boot Area"): a '#' line is a comment only without '='.
        if (line.empty() || (line[0] == '#' && line.find('=') == std::string::npos)) continue;
        const std::string at = where + " line " + std::to_string(n) + ": ";
        // The first '=' splits the line, so a name cannot hold one, while a quoted text can: Mode
        // = "a=b" gives the name Mode and the text a=b.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) return at + "no '=' in the line ('" + line + "')";
        Feature f;
        f.line = n;
        f.name = Trim(line.substr(0, eq));
        const std::string value = Trim(line.substr(eq + 1));
        if (f.name.empty()) return at + "no feature name before '='";
        if (!value.empty() && value[0] == '"') {
            f.is_text = true;
            if (auto err = ParseText(value, f.name, f.text); !err.empty()) return at + err;
        } else if (value.find('=') != std::string::npos) {
            return at + "a second '=' in the line (one 'name = value' a line)";
        } else if (!ParseNumber(value, f.value)) {
            return at + "value '" + value + "' of \"" + f.name +
                   "\" is not a decimal or 0x-hex number of at most 32 bits (a text goes in "
                   "double quotes)";
        }
        if (!seen.insert(f.name).second) return at + "\"" + f.name + "\" is given twice";
        out.push_back(std::move(f));
    }
    return "";
}

}  // namespace nandprog
