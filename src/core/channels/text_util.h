#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

// Small text helpers of the channels module, with the white-space rules of the playlist format's
// home language (ECMAScript): the same set that `\s` matches and String.trim strips.
namespace vesko::text {

constexpr bool isSpace(char16_t c)
{
    switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

inline QStringView trimmed(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isSpace(s[b].unicode()))
        ++b;
    while (e > b && isSpace(s[e - 1].unicode()))
        --e;
    return s.sliced(b, e - b);
}

inline QString trimmed(const QString &s)
{
    const QStringView v = trimmed(QStringView(s));
    if (v.size() == s.size())
        return s;
    return v.toString();
}

// The lower-case form of `c` as QString::toLower gives it, for the units of the scripts that
// playlists are written in (ASCII, Latin-1, basic Cyrillic, general punctuation); -1 for any other
// unit, whose mapping the caller leaves to Qt. Lower-casing runs several times for every channel
// of every load, and Qt's general path through the full Unicode tables dominated the tagging time.
constexpr int lowerUnit(char16_t c)
{
    if (c < 0x80)
        return c >= u'A' && c <= u'Z' ? c + 32 : c;
    if (c < 0xC0)
        return c;
    if (c < 0x100)
        return c <= 0xDE && c != 0xD7 ? c + 32 : c;
    if (c >= 0x400 && c < 0x460) {
        if (c < 0x410)
            return c + 80;
        return c < 0x430 ? c + 32 : c;
    }
    if (c >= 0x2000 && c < 0x2070)
        return c;
    return -1;
}

// QString::toLower, with the units above lowered in place and everything else left to Qt.
QString lower(QStringView s);
// Same, reusing the capacity of `out`.
void lowerInto(QStringView s, QString &out);

// Calls `f(line)` for every line of `text`, split at "\n", "\r\n" or "\r".
template <typename F>
void forEachLine(QStringView text, F &&f)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c == u'\n' || c == u'\r') {
            f(text.sliced(start, i - start));
            if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        f(text.sliced(start));
}

// Finds which rows of a keyword table have a keyword contained in a text, in one pass over the
// text (Aho-Corasick over UTF-16 units). The tables are scanned for every channel on every load,
// so a plain substring test per keyword would dominate the loading time. Up to 64 rows.
class KeywordMatcher
{
public:
    explicit KeywordMatcher(const std::vector<std::vector<QStringView>> &rows);

    // Bit r is set when row r has a keyword contained in `text`.
    std::uint64_t rows(QStringView text) const;

    enum class Fold { Lower, LowerYoAsYe };
    // The rows of the lower-cased concatenation of `parts` (with "ё" read as "е" under
    // LowerYoAsYe), found without building that text.
    std::uint64_t rowsFolded(std::initializer_list<QStringView> parts, Fold fold = Fold::Lower) const;

private:
    struct Node {
        std::vector<std::pair<char16_t, int>> next; // sorted by unit
        int fail = 0;
        std::uint64_t out = 0;
    };
    // The automaton as a full transition table over the units that occur in some keyword (class 0
    // stands for every other unit and always leads back to the root): one load per text unit.
    std::vector<std::uint16_t> m_class; // unit -> class
    std::vector<std::int32_t> m_delta;  // node * m_classes + class -> node
    std::vector<std::uint64_t> m_out;   // node -> rows ending there
    int m_classes = 1;
};

} // namespace vesko::text
