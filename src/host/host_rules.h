#pragma once

// The host program's decisions that do not depend on the operating system, kept apart so that
// they are tested anywhere and shared by every platform's layer. Plain C++: no Qt, no Win32.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::host {

inline constexpr char kWindowTitle[] = "Vesko TV";

// The one line written to standard error whenever the interface cannot be brought up (the
// library missing or refusing to start, no scene graph); the program then exits with 1.
inline constexpr char kViewFailed[] = "Failed to create view controller.";

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const Rect &, const Rect &) = default;
};

// Where the window opens before it is maximised, in logical pixels (96 DPI).
inline constexpr Rect kWindowRect{10, 10, 1280, 720};

// Everything the program runs from sits in "data" beside the executable. Qt brings its own
// Unicode tables, so that folder holds no ICU data file.
struct Project {
    std::string dataDir;
    std::string assetsDir;
    std::string library;
};

// Paths are joined with '/', which Qt and Windows both accept.
Project projectIn(std::string_view executableDir);

// A monitor's DPI as the factor logical pixels are multiplied by; an unknown DPI (0) counts as 96.
double scaleForDpi(unsigned dpi);

// Origin and size multiplied by the factor, rounded to whole device pixels.
Rect scaled(Rect logical, double scale);

// The per-user "apps use light theme" value as the title bar's dark mode: on for 0, off for any
// other value, and no decision at all (leave the title bar alone) when it could not be read.
std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme);

// UTF-16 as UTF-8; text with an unpaired surrogate cannot be converted and gives "".
std::string utf8FromUtf16(std::u16string_view text);

// Well-formed UTF-8 unchanged, anything else (overlong forms, surrogates, cut sequences) "".
std::string utf8OrEmpty(std::string_view bytes);

// The arguments the library's entry point receives: the command line without the program path,
// each converted to UTF-8 on its own, so one bad argument becomes "" and the rest stay.
std::vector<std::string> entryArguments(const std::vector<std::u16string> &commandLine);
std::vector<std::string> entryArguments(int argc, const char *const *argv);

} // namespace vesko::host
