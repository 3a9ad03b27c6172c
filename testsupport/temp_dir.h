// A fresh temporary folder for one test, under $PW_TEST_TMP when set, else
// under /tmp; removed with its contents when the object goes.
#ifndef PANOWEAVE_TESTSUPPORT_TEMP_DIR_H
#define PANOWEAVE_TESTSUPPORT_TEMP_DIR_H

#include <string>
#include <vector>

namespace pwtest {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder path without a trailing separator.
    const std::string& path() const { return path_; }
    // The folder path with a trailing '/'.
    std::string folder() const { return path_ + "/"; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> fileNames() const;

private:
    std::string path_;
};

// Whether a file or folder exists at the path.
bool pathExists(const std::string& path);

}  // namespace pwtest

#endif
