/*
 * Thin helpers over nlohmann-json that do not throw on bad input. Parsing runs without exceptions
 * and falls back to an empty object, and lookups give empty text or zero.
 */
#include "common/json.h"

namespace quor::sim {

std::string DumpJson(const Json &value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json ParseJsonObject(const std::string &text)
{
    Json j = Json::parse(text, nullptr, false);
    return j.is_object() ? j : Json::object();
}

std::string JsonText(const Json &object, const char *key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long JsonInt(const Json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number())
        return 0;
    // Unsigned values above the signed range wrap, so 18446744073709551615 becomes -1.
    return it->is_number_unsigned() ? static_cast<long long>(it->get<uint64_t>()) : it->get<long long>();
}

} // namespace quor::sim
