// The settings files of the simulator (profiles, packages) use the unit's own key/value format:
// one key="value" per line; '#' starts a comment line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quor::sim {

class Settings {
public:
    static std::optional<Settings> Load(const std::string &path, std::string *error = nullptr);
    static Settings Parse(const std::string &text);

    bool Has(const std::string &key) const { return values_.count(key) != 0; }
    std::string Get(const std::string &key, const std::string &fallback = "") const;
    // Decimal or 0x-hex; fallback when missing; nullopt-like failure reported through *ok.
    long long Number(const std::string &key, long long fallback = 0, bool *ok = nullptr) const;
    bool Flag(const std::string &key, bool fallback = false) const; // yes/no, 1/0, true/false
    void Set(const std::string &key, const std::string &value) { values_[key] = value; }
    const std::map<std::string, std::string> &All() const { return values_; }
    // Keys with the given prefix, in key order.
    std::vector<std::string> KeysWithPrefix(const std::string &prefix) const;

    std::string Format() const;

private:
    std::map<std::string, std::string> values_;
};

// Sets key to value in a key/value file, replacing its line or appending one; creates the file.
bool SetKeyValue(const std::string &path, const std::string &key, const std::string &value);

std::string ReadFile(const std::string &path, bool *ok = nullptr);
bool WriteFile(const std::string &path, const std::string &data, int mode = 0644);
std::vector<std::string> SplitWords(const std::string &text);
long long ParseNumber(const std::string &text, bool *ok = nullptr);

} // namespace quor::sim
