/*
 * Creates a uniquely named folder per object through mkdtemp, under $PW_TEST_TMP or else /tmp,
 * hands out paths into it, and deletes the whole tree when the object is destroyed.
 */
#include "testsupport/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pwtest {

TempDir::TempDir() {
    namespace fs = std::filesystem;
    const char* root = std::getenv("PW_TEST_TMP");
    const fs::path base = root && *root ? fs::path(root) : fs::path("/tmp");
    fs::create_directories(base);
    std::string pattern = (base / "pw-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the buffer itself, so the folder name is read
    // back from pattern afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under " + base.string());
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::fileNames() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool pathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace pwtest
