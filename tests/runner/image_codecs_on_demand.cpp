// OpenCV's image codec functions for the library's test programs under the
// sanitizers, where CTest starts the program anew for every test case.
//
// OpenCV's codec library brings about 120 libraries of its own (GDAL,
// Poppler, HEIF, DICOM, OpenEXR...); loading them, relocating them and
// running their static initialisers costs about half a second of CPU per
// start there, several times what most cases cost. These definitions stand
// in for the codec library at link time: the first call loads the real one
// and every call is handed on to it, so only the cases that encode or decode
// pictures pay for its libraries.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <opencv2/imgcodecs.hpp>

namespace {

[[noreturn]] void stopOnLoadFailure(const char* what) {
    std::fprintf(stderr, "image codecs on demand: cannot load %s: %s\n", what, dlerror());
    std::abort();
}

void* codecLibrary() {
    static void* const library = [] {
        void* handle = dlopen(PW_IMAGE_CODECS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) stopOnLoadFailure(PW_IMAGE_CODECS_LIBRARY);
        return handle;
    }();
    return library;
}

// The codec library's function of this type and (C++) symbol name.
template <typename Function>
Function* codecFunction(const char* symbol) {
    void* address = dlsym(codecLibrary(), symbol);
    if (!address) stopOnLoadFailure(symbol);
    return reinterpret_cast<Function*>(address);
}

}  // namespace

// The symbol names are those of the declarations in opencv2/imgcodecs.hpp
// that each definition below repeats.
namespace cv {

Mat imread(const String& filename, int flags) {
    static auto* const real =
        codecFunction<Mat(const String&, int)>("_ZN2cv6imreadERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi");
    return real(filename, flags);
}

bool imwrite(const String& filename, InputArray image, const std::vector<int>& params) {
    static auto* const real = codecFunction<bool(const String&, InputArray, const std::vector<int>&)>(
        "_ZN2cv7imwriteERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_InputArrayERKSt6vectorIiSaIiEE");
    return real(filename, image, params);
}

Mat imdecode(InputArray buffer, int flags) {
    static auto* const real = codecFunction<Mat(InputArray, int)>("_ZN2cv8imdecodeERKNS_11_InputArrayEi");
    return real(buffer, flags);
}

Mat imdecode(InputArray buffer, int flags, Mat* destination) {
    static auto* const real =
        codecFunction<Mat(InputArray, int, Mat*)>("_ZN2cv8imdecodeERKNS_11_InputArrayEiPNS_3MatE");
    return real(buffer, flags, destination);
}

bool imencode(const String& extension, InputArray image, std::vector<uchar>& buffer, const std::vector<int>& params) {
    static auto* const real =
        codecFunction<bool(const String&, InputArray, std::vector<uchar>&, const std::vector<int>&)>(
            "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
            "InputArrayERSt6vectorIhSaIhEERKSB_"
            "IiSaIiEE");
    return real(extension, image, buffer, params);
}

}  // namespace cv
