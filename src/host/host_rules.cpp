/*
 * Works out the host's start-up values from plain inputs: paths beside the executable, DPI-scaled
 * rectangles, the title bar's dark mode and the entry point's arguments. The functions keep no
 * state and ask the system nothing, so callers pass in what they have read. Text reaches
 * entryArguments by two routes: UTF-16 words are converted by utf8FromUtf16, byte strings are
 * checked by utf8OrEmpty. Both give up a whole string at its first fault instead of repairing it.
 */
#include "host/host_rules.h"

#include <cmath>

namespace vesko::host {

namespace {

#ifdef _WIN32
constexpr std::string_view kLibraryFile = "app.dll";
#else
constexpr std::string_view kLibraryFile = "app.so";
#endif

// Expects a code point up to 0x10FFFF that is not a surrogate; it checks neither, utf8FromUtf16
// sees to both. U+20AC, for example, becomes E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(char16_t u)
{
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char16_t u)
{
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Length of a well-formed UTF-8 sequence starting at s[i], 0 when there is none (the table of
// well-formed byte sequences: the second byte's range depends on the first).
std::size_t sequenceLength(std::string_view s, std::size_t i)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto in = [](unsigned char v, unsigned char lo, unsigned char hi) { return v >= lo && v <= hi; };
    const unsigned char first = b(0);
    const std::size_t left = s.size() - i;
    if (first < 0x80)
        return 1;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (in(first, 0xC2, 0xDF))
        return left >= 2 && in(b(1), 0x80, 0xBF) ? 2 : 0;
    if (in(first, 0xE0, 0xEF)) {
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
        // surrogate.
        const unsigned char lo = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = first == 0xED ? 0x9F : 0xBF;
        return left >= 3 && in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) ? 3 : 0;
    }
    if (in(first, 0xF0, 0xF4)) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        const unsigned char lo = first == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = first == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && in(b(1), lo, hi) && in(b(2), 0x80, 0xBF) && in(b(3), 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

} // namespace

Project projectIn(std::string_view executableDir)
{
    // Avoids a doubled separator; a bare "/" shrinks to nothing and still gives "/data".
    while (!executableDir.empty() && (executableDir.back() == '/' || executableDir.back() == '\\'))
        executableDir.remove_suffix(1);
    Project p;
    p.dataDir = std::string(executableDir) + "/data";
    p.assetsDir = p.dataDir + "/assets";
    p.library = p.dataDir + "/" + std::string(kLibraryFile);
    return p;
}

double scaleForDpi(unsigned dpi)
{
    return dpi == 0 ? 1.0 : dpi / 96.0;
}

Rect scaled(Rect logical, double scale)
{
    // Halves round away from zero: 10 at scale 1.25 is 12.5 and becomes 13.
    const auto px = [scale](int v) { return int(std::lround(v * scale)); };
    return {px(logical.x), px(logical.y), px(logical.width), px(logical.height)};
}

std::optional<bool> darkTitleBar(std::optional<std::uint32_t> appsUseLightTheme)
{
    if (!appsUseLightTheme)
        return std::nullopt;
    return *appsUseLightTheme == 0;
}

std::string utf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (isLowSurrogate(u))
            return {};
        if (!isHighSurrogate(u)) {
            appendUtf8(out, u);
            continue;
        }
        // The size test must come first, as it keeps text[i + 1] in range.
        if (i + 1 == text.size() || !isLowSurrogate(text[i + 1]))
            return {};
        const char16_t low = text[++i];
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(low) - 0xDC00));
    }
    return out;
}

std::string utf8OrEmpty(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = sequenceLength(bytes, i);
        if (n == 0)
            return {};
        i += n;
    }
    return std::string(bytes);
}

std::vector<std::string> entryArguments(const std::vector<std::u16string> &commandLine)
{
    std::vector<std::string> out;
    for (std::size_t i = 1; i < commandLine.size(); ++i)
        out.push_back(utf8FromUtf16(commandLine[i]));
    return out;
}

std::vector<std::string> entryArguments(int argc, const char *const *argv)
{
    std::vector<std::string> out;
    // A null entry counts as empty text, and rejected arguments keep their place, so later ones do
    // not shift.
    for (int i = 1; i < argc; ++i)
        out.push_back(utf8OrEmpty(argv[i] ? std::string_view(argv[i]) : std::string_view()));
    return out;
}

} // namespace vesko::host
