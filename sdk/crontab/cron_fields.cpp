/*
 * Parses one crontab field into a bit set of allowed values between lo and hi. Elements are split
 * at commas; each is "*", a value, or a range, and "*" or a range may take a "/step". Values are
 * numbers or three-letter names, a name's value being first plus its index. Range errors report
 * the offending number through badValue; every other malformed element is Syntax.
 */
#include "crontab/cron_fields.h"

#include <charconv>
#include <strings.h>

namespace quor::crontab {

namespace {

// A number or a name at the front of text. Syntax when there is neither.
FieldError read_value(std::string_view &text, int lo, int hi, const char *const *names, int first, int &value,
                      long &badValue)
{
    // Counts the leading digits of the element.
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    if (n > 0) {
        long v = 0;
        // More digits than any field needs are out of range, whatever they say.
        if (n > 6 || std::from_chars(text.data(), text.data() + n, v).ec != std::errc()) {
            badValue = -1;
            return FieldError::Range;
        }
        text.remove_prefix(n);
        // The number is consumed before the check, and badValue holds it, such as 61 for a field
        // limited to 59.
        if (v < lo || v > hi) {
            badValue = v;
            return FieldError::Range;
        }
        value = static_cast<int>(v);
        return FieldError::None;
    }
    // Without digits, counts the leading ASCII letters; the | 0x20 folds upper case into lower
    // case.
    while (n < text.size() && ((text[n] | 0x20) >= 'a' && (text[n] | 0x20) <= 'z'))
        ++n;
    // A name must be exactly three letters, and the field must have names at all.
    if (n != 3 || !names)
        return FieldError::Syntax;
    for (int i = 0; names[i]; ++i)
        if (strncasecmp(text.data(), names[i], 3) == 0) {
            text.remove_prefix(3);
            // Example: with first 1, the third name in the table gives 3.
            value = first + i;
            return FieldError::None;
        }
    return FieldError::Syntax;
}

} // namespace

FieldError read_field(std::string_view text, int lo, int hi, const char *const *names, int first, Field &out,
                      long &badValue)
{
    // out is reset first, so a failed parse leaves no bits from an earlier call.
    out = Field{};
    // star only records whether the whole field starts with '*'.
    out.star = !text.empty() && text.front() == '*';
    if (text.empty())
        return FieldError::Syntax;
    for (;;) {
        std::size_t comma = text.find(',');
        std::string_view element = text.substr(0, comma);
        // "*" keeps the defaults lo to hi, with step 1.
        int from = lo, to = hi, step = 1;
        bool range = true;
        if (!element.empty() && element.front() == '*') {
            element.remove_prefix(1);
        } else {
            if (FieldError e = read_value(element, lo, hi, names, first, from, badValue); e != FieldError::None)
                return e;
            // A single value is the range from..from; range becomes true only if a '-' follows.
            to = from;
            range = !element.empty() && element.front() == '-';
            if (range) {
                element.remove_prefix(1);
                if (FieldError e = read_value(element, lo, hi, names, first, to, badValue); e != FieldError::None)
                    return e;
                // Example: "5-3" is Syntax, not a wrapping range.
                if (to < from)
                    return FieldError::Syntax;
            }
        }
        // Only "*" and a range take a step.
        if (range && !element.empty() && element.front() == '/') {
            element.remove_prefix(1);
            std::size_t n = 0;
            while (n < element.size() && element[n] >= '0' && element[n] <= '9')
                ++n;
            long s = 0;
            // The step must be 1 to 999999 digits-wise; "/0" or a bare "/" is Syntax.
            if (n == 0 || n > 6 || std::from_chars(element.data(), element.data() + n, s).ec != std::errc() ||
                s < 1)
                return FieldError::Syntax;
            element.remove_prefix(n);
            step = static_cast<int>(s);
        }
        // Any leftover text, as in "5x", makes the element malformed.
        if (!element.empty())
            return FieldError::Syntax;
        // Example: "1-10/3" sets bits 1, 4, 7 and 10.
        for (int v = from; v <= to; v += step)
            out.bits |= std::uint64_t{1} << v;
        if (comma == std::string_view::npos)
            return FieldError::None;
        // A trailing comma leaves an empty element, which read_value rejects as Syntax.
        text.remove_prefix(comma + 1);
    }
}

} // namespace quor::crontab
