/* A fresh temporary folder for one test, under $PW_TEST_TMP when set. */
#ifndef PANOWEAVE_TESTS_IMAGECORE_TEMP_DIR_H
#define PANOWEAVE_TESTS_IMAGECORE_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir {
public:
    /* Creates the root if missing, then lets mkdtemp overwrite the six X's in the string's buffer
       with a unique name; any failure throws, so a constructed TempDir always names a folder it
       made. */
    TempDir() {
        const char* base = std::getenv("PW_TEST_TMP");
        std::filesystem::path root = base ? base : "/tmp";
        std::filesystem::create_directories(root);
        std::string pattern = (root / "imagecore-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    /* Errors go to ec and are dropped, so the destructor never throws. */
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    /* Copies are refused so two objects never remove one folder. */
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

#endif
