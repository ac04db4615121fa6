#include "common/json.h"

#include <cstdio>

namespace quor::sim {

std::string JsonString(const std::string &text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::Separate()
{
    if (needComma_)
        out_ += ',';
    needComma_ = true;
}

JsonWriter &JsonWriter::BeginObject()
{
    Separate();
    out_ += '{';
    needComma_ = false;
    return *this;
}
JsonWriter &JsonWriter::EndObject()
{
    out_ += '}';
    needComma_ = true;
    return *this;
}
JsonWriter &JsonWriter::BeginArray()
{
    Separate();
    out_ += '[';
    needComma_ = false;
    return *this;
}
JsonWriter &JsonWriter::EndArray()
{
    out_ += ']';
    needComma_ = true;
    return *this;
}

JsonWriter &JsonWriter::Key(const std::string &key)
{
    Separate();
    out_ += JsonString(key);
    out_ += ':';
    needComma_ = false;
    return *this;
}

JsonWriter &JsonWriter::String(const std::string &value)
{
    Separate();
    out_ += JsonString(value);
    return *this;
}
JsonWriter &JsonWriter::Number(long long value)
{
    Separate();
    out_ += std::to_string(value);
    return *this;
}
JsonWriter &JsonWriter::Unsigned(uint64_t value)
{
    Separate();
    out_ += std::to_string(value);
    return *this;
}
JsonWriter &JsonWriter::Bool(bool value)
{
    Separate();
    out_ += value ? "true" : "false";
    return *this;
}
JsonWriter &JsonWriter::Null()
{
    Separate();
    out_ += "null";
    return *this;
}
JsonWriter &JsonWriter::Raw(const std::string &json)
{
    Separate();
    out_ += json;
    return *this;
}

} // namespace quor::sim
