/*
 * Creates a unique directory under the system temporary path for one test, throwing if that fails,
 * and deletes it recursively on destruction; write and read handle whole files by name inside it.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quor::test {

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "quor-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Errors are swallowed, so the destructor never throws.
    std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string &name, const std::string &content) const
{
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out << content;
}

std::string TempDir::read(const std::string &name) const
{
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace quor::test
