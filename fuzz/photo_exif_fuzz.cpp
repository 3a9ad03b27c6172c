// libFuzzer target: the program's photo-information and shot-identity
// readers and EXIF rewriter on arbitrary bytes. The input is written as one file that serves
// as camera file, lens picture and extracted picture of a rewrite into a
// second file; the in-memory record reader and segment builder also run on
// the input from its first FF E1 on.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exifrewrite.h"
#include "photoinfo.h"
#include "scratch_folder.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

void readPhotoInfo(const std::string& path) {
    parvex::ParsePhoto reader;
    char* info = nullptr;
    reader.getPhotoInfo(path.c_str(), &info);
    // The text must be zero-terminated within its buffer.
    if (info) {
        volatile size_t length = std::strlen(info);
        (void)length;
    }
}

void rewriteInMemory(const uint8_t* data, size_t size) {
    const void* app1 = size >= 2 ? memmem(data, size, "\xFF\xE1", 2) : nullptr;
    if (!app1) return;
    const auto* segment = static_cast<const unsigned char*>(app1);
    const unsigned len = unsigned(size - size_t(segment - data));
    const parvex::ModifyExif rewriter;
    parvex::tagExifFileInfo info;
    if (rewriter.getExifFromBuf(segment, len, &info) != 0) return;
    rewriter.getExposureFromBuf(segment, len, &info);
    parvex::ByteBuffer out;
    rewriter.makeExifBuf(info, &out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string in = scratchFolder() + "in.jpg";
    const std::string out = scratchFolder() + "out.jpg";
    if (!writeFile(in, data, size) || !writeFile(out, data, size)) return 0;
    readPhotoInfo(in);
    parvex::readShotIdentity(in.c_str());
    parvex::readShotIdentity(data, unsigned(size));
    parvex::ModifyExif().modifyExifInfo(in.c_str(), in.c_str(), in.c_str(), out.c_str());
    rewriteInMemory(data, size);
    unlink(in.c_str());
    unlink(out.c_str());
    return 0;
}
