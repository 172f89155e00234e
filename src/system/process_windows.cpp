#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string_view>

#include "system/process.h"
#include "system/unicode_windows.h"

namespace tambrix {

std::vector<std::string> program_arguments(int argc, char* argv[]) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        // Out of memory this early: the ANSI arguments are all there is.
        return {argv + (argc > 0 ? 1 : 0), argv + argc};
    }
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        arguments.push_back(narrow(wide[i]));
    }
    LocalFree(static_cast<void*>(wide));
    return arguments;
}

void standard_streams_as_bytes() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// A handle the program opens never becomes a standard handle on Windows: those are set only
// by SetStdHandle, which nothing here calls. A parent may start the program with none (a
// detached process, or standard handles of nothing), as a POSIX one may close a descriptor.
MissingStandard open_missing_standard_descriptors() {
    const auto missing = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    return {.output = missing(STD_OUTPUT_HANDLE), .error = missing(STD_ERROR_HANDLE)};
}

}  // namespace tambrix
