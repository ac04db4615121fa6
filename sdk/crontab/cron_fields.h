// The time fields of a crontab line, read the way cron reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace quor::crontab {

// The values one time field selects: bit v for value v.
struct Field {
    std::uint64_t bits = 0;
    bool star = false; // the field begins with "*" (cron then ands days of month and week)
};

enum class FieldError { None, Syntax, Range };

// Reads a comma list of "*", "N" and "N-M", where "*" and "N-M" may carry a step "/S". Values
// lie within lo..hi; names (three letters, any case) stand for first + their index. Forms cron
// refuses, and ranges written backwards, whose meaning differs between cron versions, are
// refused; badValue then holds a number out of range.
FieldError read_field(std::string_view text, int lo, int hi, const char *const *names, int first, Field &out,
                      long &badValue);

} // namespace quor::crontab
