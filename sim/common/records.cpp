/*
 * Reads and writes tab-separated record lines. FormatRecord escapes each field so that tabs, line
 * ends and other control bytes never appear raw, joins the fields with tabs and adds a newline.
 * ParseRecord splits on tabs and reverses the escape. ParseRecords and ReadRecords apply
 * ParseRecord line by line to text or to a file.
 */
#include "common/records.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace quor::sim {

std::string EscapeField(const std::string &field)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(field.size());
    for (unsigned char c : field) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            // Other control bytes and DEL become \x and two lowercase hex digits, so 0x1B becomes
            // \x1b.
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out;
}

std::string UnescapeField(const std::string &field)
{
    std::string out;
    out.reserve(field.size());
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        // A backslash that ends the field is kept as a literal backslash.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        char n = field[++i];
        switch (n) {
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 'x':
            if (i + 2 < field.size()) {
                out += static_cast<char>(std::stoi(field.substr(i + 1, 2), nullptr, 16));
                i += 2;
            }
            break;
        // Any other escaped byte stands for itself, so a doubled backslash becomes one.
        default:
            out += n;
        }
    }
    return out;
}

std::string FormatRecord(const std::vector<std::string> &fields)
{
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        line += EscapeField(fields[i]);
    }
    line += '\n';
    return line;
}

std::vector<std::string> ParseRecord(const std::string &line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // Every line yields at least one field: an empty line gives one empty field, and a
        // trailing tab gives an empty last field.
        fields.push_back(UnescapeField(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return fields;
}

std::vector<std::vector<std::string>> ParseRecords(const std::string &text)
{
    std::vector<std::vector<std::string>> records;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        records.push_back(ParseRecord(line));
    return records;
}

// A file that cannot be opened yields no records.
std::vector<std::vector<std::string>> ReadRecords(const std::string &path)
{
    std::vector<std::vector<std::string>> records;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
        records.push_back(ParseRecord(line));
    return records;
}

bool AppendRecord(const std::string &path, const std::vector<std::string> &fields)
{
    std::string line = FormatRecord(fields);
    // The file is created with mode 0644 when absent.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Only an interrupted write is retried; a short write makes the call fail, as does a failed
    // close.
    ssize_t n;
    do
        n = write(fd, line.data(), line.size());
    while (n < 0 && errno == EINTR);
    bool ok = n == static_cast<ssize_t>(line.size());
    return close(fd) == 0 && ok;
}

} // namespace quor::sim
