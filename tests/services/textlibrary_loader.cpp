// Loads the shared text library at run time, as another program would, and prints what its four
// exported functions return: one line per call, "<function> <id>: <text>".
//
//     textlibrary_loader <path of libvexatext.so>
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "platform/core/cstring.h"
#include "services/binary.h"
#include "services/textlib.h"

namespace {

template <typename T> T Symbol(void* library, const char* name)
{
    void* p = dlsym(library, name);
    if (!p) {
        fprintf(stderr, "missing symbol %s: %s\n", name, dlerror());
        return nullptr;
    }
    return reinterpret_cast<T>(p);
}

CBinary Id(BYTE group, BYTE number)
{
    const BYTE id[] = {0xFF, group, 0x00, 0x00, 0x00, number};
    return CBinary(id, 6);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s <libvexatext.so>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto getStdText = Symbol<PFN_ADSGETSTDTEXT>(library, VEXATEXT_SYMBOL_GETSTDTEXT);
    auto getStdTextCString = Symbol<PFN_ADSGETSTDTEXT_CSTRING>(library, VEXATEXT_SYMBOL_GETSTDTEXT_CSTRING);
    auto fromTextLib = Symbol<PFN_ADSGETTEXTFROMTEXTLIB>(library, VEXATEXT_SYMBOL_GETTEXTFROMTEXTLIB);
    auto fromTextLibEx = Symbol<PFN_ADSGETTEXTFROMTEXTLIBEX>(library, VEXATEXT_SYMBOL_GETTEXTFROMTEXTLIBEX);
    // Nothing else of the library is visible.
    const bool hidden = dlsym(library, "_Z14ClearTextCachev") == nullptr && dlsym(library, "g_vctTextCache") == nullptr;
    if (!getStdText || !getStdTextCString || !fromTextLib || !fromTextLibEx)
        return 3;

    for (BYTE n : {BYTE(1), BYTE(2), BYTE(9)}) {
        printf("adsGetStdText 02/%04X: %s\n", n, getStdText(Id(2, n)).c_str());
        printf("adsGetStdText_CString 02/%04X: %s\n", n, getStdTextCString(Id(2, n)).ToUtf8().c_str());
        printf("adsGetTextFromTextLib 02/%04X: %s\n", n, fromTextLib(Id(2, n)).c_str());
    }
    printf("adsGetTextFromTextLibEx 02/0003: %s\n", fromTextLibEx(Id(2, 3), "|").c_str());
    // Once more: the cache answers.
    printf("adsGetStdText 02/0001: %s\n", getStdText(Id(2, 1)).c_str());
    printf("others hidden: %s\n", hidden ? "yes" : "no");
    // Kept loaded until the program ends, as a host normally does: the library frees its cache
    // then. (Unloading it earlier leaves the first thread's code-page converters behind.)
    return 0;
}
