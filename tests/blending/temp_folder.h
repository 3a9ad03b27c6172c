// A fresh temporary folder for one test, under $PW_TEST_TMP when set, removed
// with everything in it at the end.
#ifndef PANOWEAVE_TESTS_BLENDING_TEMP_FOLDER_H
#define PANOWEAVE_TESTS_BLENDING_TEMP_FOLDER_H

#include <cstdlib>
#include <filesystem>
#include <string>

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("PW_TEST_TMP");
    std::filesystem::path root = base != nullptr && *base != '\0' ? base : "/tmp";
    std::filesystem::create_directories(root);
    std::string pattern = (root / "pwblendXXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool ok() const { return !path_.empty(); }
  // The folder with a trailing separator, as the flow store expects.
  std::string prefix() const { return path_ + "/"; }

 private:
  std::string path_;
};

#endif
