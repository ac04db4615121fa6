// A small JSON writer for the run report and the probe's output.
#pragma once

#include <cstdint>
#include <string>

namespace quor::sim {

std::string JsonString(const std::string &text); // quoted and escaped

class JsonWriter {
public:
    JsonWriter &BeginObject();
    JsonWriter &EndObject();
    JsonWriter &BeginArray();
    JsonWriter &EndArray();
    JsonWriter &Key(const std::string &key);
    JsonWriter &String(const std::string &value);
    JsonWriter &Number(long long value);
    JsonWriter &Unsigned(uint64_t value);
    JsonWriter &Bool(bool value);
    JsonWriter &Null();
    JsonWriter &Raw(const std::string &json); // an already formatted value
    const std::string &Text() const { return out_; }

private:
    void Separate();
    std::string out_;
    bool needComma_ = false;
};

} // namespace quor::sim
