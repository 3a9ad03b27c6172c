// OpenCV's image codec functions, loaded at the first call.
//
// OpenCV's codec library brings about 120 libraries of its own (GDAL,
// Poppler, HEIF, DICOM, OpenEXR...); loading them, relocating them and
// running their static initialisers costs a large part of a short job's
// start. These definitions stand in for the codec library at link time: the
// first call loads the real one and every call is handed on to it, so only
// a process that encodes or decodes a picture through OpenCV pays for its
// libraries (the stitch job's own JPEGs go through TurboJPEG).
//
// When the codec library or one of its functions cannot be loaded, the call
// fails as a failed decode or encode does (an empty picture, false), once
// reported on stderr, and the caller returns its result code.
//
// The library is named by PW_IMAGE_CODECS_LIBRARY. The definitions are
// hidden: callers in the same module bind to them, nothing outside sees
// them. They repeat the declarations of opencv2/imgcodecs.hpp, whose
// symbol names the calls are handed on to.
#include <dlfcn.h>

#include <cstdio>
#include <opencv2/core.hpp>

namespace {

void reportLoadFailure(const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "image codecs: cannot load %s: %s\n", what, reason != nullptr ? reason : "not found");
}

// The codec library, loaded once (thread-safe); null when it cannot be.
void* codecLibrary() {
    static void* const library = [] {
        void* handle = dlopen(PW_IMAGE_CODECS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) reportLoadFailure(PW_IMAGE_CODECS_LIBRARY);
        return handle;
    }();
    return library;
}

// The codec library's function of this type and (C++) symbol name; null
// when the library or the function cannot be loaded.
template <typename Function>
Function* codecFunction(const char* symbol) {
    void* library = codecLibrary();
    if (library == nullptr) return nullptr;
    void* address = dlsym(library, symbol);
    if (address == nullptr) reportLoadFailure(symbol);
    return reinterpret_cast<Function*>(address);
}

}  // namespace

#define PW_HIDDEN __attribute__((visibility("hidden")))

namespace cv {

PW_HIDDEN Mat imread(const String& filename, int flags);
PW_HIDDEN bool imwrite(const String& filename, InputArray image, const std::vector<int>& params);
PW_HIDDEN Mat imdecode(InputArray buffer, int flags);
PW_HIDDEN Mat imdecode(InputArray buffer, int flags, Mat* destination);
PW_HIDDEN bool imencode(const String& extension, InputArray image, std::vector<uchar>& buffer,
                        const std::vector<int>& params);

Mat imread(const String& filename, int flags) {
    static auto* const real =
        codecFunction<Mat(const String&, int)>("_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi");
    return real != nullptr ? real(filename, flags) : Mat();
}

bool imwrite(const String& filename, InputArray image, const std::vector<int>& params) {
    static auto* const real = codecFunction<bool(const String&, InputArray, const std::vector<int>&)>(
        "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE");
    return real != nullptr && real(filename, image, params);
}

Mat imdecode(InputArray buffer, int flags) {
    static auto* const real = codecFunction<Mat(InputArray, int)>("_ZN2cv8imdecodeERKNS_11_InputArrayEi");
    return real != nullptr ? real(buffer, flags) : Mat();
}

Mat imdecode(InputArray buffer, int flags, Mat* destination) {
    static auto* const real =
        codecFunction<Mat(InputArray, int, Mat*)>("_ZN2cv8imdecodeERKNS_11_InputArrayEiPNS_3MatE");
    if (real != nullptr) return real(buffer, flags, destination);
    if (destination != nullptr) destination->release();
    return Mat();
}

bool imencode(const String& extension, InputArray image, std::vector<uchar>& buffer, const std::vector<int>& params) {
    static auto* const real =
        codecFunction<bool(const String&, InputArray, std::vector<uchar>&, const std::vector<int>&)>(
            "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
            "InputArrayERSt6vectorIhSaIhEERKSB_"
            "IiSaIiEE");
    return real != nullptr && real(extension, image, buffer, params);
}

}  // namespace cv
