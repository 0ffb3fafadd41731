/*
 * Lower-cases text and finds which rows of a keyword table occur in it. Lowering goes unit by unit
 * through lowerUnit and hands the whole text to Qt at the first unit that is not covered. The
 * matcher builds a trie from the keywords and flattens it into a transition table; rows and
 * rowsFolded then just read that table, carrying one node number from unit to unit.
 */
#include "core/channels/text_util.h"

#include <algorithm>
#include <deque>

namespace vesko::text {

void lowerInto(QStringView s, QString &out)
{
    out.resize(s.size());
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const int c = lowerUnit(s[i].unicode());
        if (c < 0) {
            // Starts over on the whole text, because a general mapping can change the length: "İ"
            // becomes two units.
            out = s.toString().toLower();
            return;
        }
        d[i] = char16_t(c);
    }
}

QString lower(QStringView s)
{
    QString out;
    lowerInto(s, out);
    return out;
}

KeywordMatcher::KeywordMatcher(const std::vector<std::vector<QStringView>> &rows)
{
    std::vector<Node> nodes(1);
    m_class.assign(65536, 0);
    // A row is one bit of a 64-bit mask, so rows past index 63 are left out.
    for (std::size_t r = 0; r < rows.size() && r < 64; ++r) {
        for (QStringView kw : rows[r]) {
            // An empty keyword would put its row on the root and so match any non-empty text.
            if (kw.isEmpty())
                continue;
            int node = 0;
            for (QChar qc : kw) {
                const char16_t c = qc.unicode();
                if (m_class[c] == 0)
                    m_class[c] = std::uint16_t(m_classes++);
                auto &next = nodes[node].next;
                auto it = std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0),
                                           [](const auto &a, const auto &b) { return a.first < b.first; });
                if (it != next.end() && it->first == c) {
                    node = it->second;
                    continue;
                }
                const int nx = int(nodes.size());
                // The insert has to come before emplace_back, which can move the nodes and leave
                // `next` dangling.
                next.insert(it, {c, nx});
                nodes.emplace_back();
                node = nx;
            }
            nodes[node].out |= std::uint64_t(1) << r;
        }
    }

    // Breadth-first: a node's row of the table is its own children over its fail node's row, and
    // its output includes everything its fail chain ends with.
    const std::size_t width = std::size_t(m_classes);
    m_delta.assign(nodes.size() * width, 0);
    m_out.assign(nodes.size(), 0);
    std::deque<int> queue;
    for (auto [c, nx] : nodes[0].next) {
        m_delta[m_class[c]] = nx;
        nodes[nx].fail = 0;
        queue.push_back(nx);
    }
    m_out[0] = nodes[0].out;
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop_front();
        // The fail node is nearer the root, so its table row and output are already final here.
        const int f = nodes[u].fail;
        nodes[u].out |= nodes[f].out;
        m_out[u] = nodes[u].out;
        std::copy_n(m_delta.begin() + std::ptrdiff_t(std::size_t(f) * width), width,
                    m_delta.begin() + std::ptrdiff_t(std::size_t(u) * width));
        for (auto [c, v] : nodes[u].next) {
            // With "ab" in row 0 and "b" in row 1, node "ab" fails to node "b" and so reports both
            // rows, mask 3.
            nodes[v].fail = m_delta[std::size_t(f) * width + m_class[c]];
            m_delta[std::size_t(u) * width + m_class[c]] = v;
            queue.push_back(v);
        }
    }
}

std::uint64_t KeywordMatcher::rows(QStringView text) const
{
    std::uint64_t found = 0;
    std::size_t node = 0;
    const std::size_t width = std::size_t(m_classes);
    for (QChar qc : text) {
        node = std::size_t(m_delta[node * width + m_class[qc.unicode()]]);
        found |= m_out[node];
    }
    return found;
}

std::uint64_t KeywordMatcher::rowsFolded(std::initializer_list<QStringView> parts, Fold fold) const
{
    std::uint64_t found = 0;
    // The node carries over from part to part, so a keyword may begin in one part and end in the
    // next.
    std::size_t node = 0;
    const std::size_t width = std::size_t(m_classes);
    for (QStringView part : parts) {
        for (QChar qc : part) {
            int c = lowerUnit(qc.unicode());
            if (c < 0) {
                // A unit outside the quick table: lower the whole text the general way.
                QString all;
                for (QStringView p : parts)
                    all += p;
                all = all.toLower();
                if (fold == Fold::LowerYoAsYe)
                    all.replace(u'ё', u'е');
                return rows(all);
            }
            if (fold == Fold::LowerYoAsYe && c == u'ё')
                c = u'е';
            node = std::size_t(m_delta[node * width + m_class[char16_t(c)]]);
            found |= m_out[node];
        }
    }
    return found;
}

} // namespace vesko::text
