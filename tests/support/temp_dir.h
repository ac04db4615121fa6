// A fresh temporary directory per test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace quor::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

    void write(const std::string &name, const std::string &content) const;
    std::string read(const std::string &name) const;

private:
    std::string path_;
};

} // namespace quor::test
