#include "core/channels/text_util.h"

#include <algorithm>
#include <deque>

namespace vesko::text {

KeywordMatcher::KeywordMatcher(const std::vector<std::vector<QStringView>> &rows)
{
    m_nodes.emplace_back();
    for (std::size_t r = 0; r < rows.size() && r < 64; ++r) {
        for (QStringView kw : rows[r]) {
            if (kw.isEmpty())
                continue;
            int node = 0;
            for (QChar qc : kw) {
                const char16_t c = qc.unicode();
                int nx = child(node, c);
                if (nx < 0) {
                    nx = int(m_nodes.size());
                    m_nodes.emplace_back();
                    auto &next = m_nodes[node].next;
                    next.insert(std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0)),
                                {c, nx});
                }
                node = nx;
            }
            m_nodes[node].out |= std::uint64_t(1) << r;
        }
    }
    m_root.assign(65536, 0);
    for (auto [c, nx] : m_nodes[0].next)
        m_root[c] = nx;
    // Breadth-first fail links; a node's output includes everything its fail chain ends with.
    std::deque<int> queue;
    for (auto [c, nx] : m_nodes[0].next) {
        m_nodes[nx].fail = 0;
        queue.push_back(nx);
    }
    while (!queue.empty()) {
        const int u = queue.front();
        queue.pop_front();
        for (auto [c, v] : m_nodes[u].next) {
            int f = m_nodes[u].fail;
            while (f != 0 && child(f, c) < 0)
                f = m_nodes[f].fail;
            int target = f == 0 ? m_root[c] : child(f, c);
            if (target == v)
                target = 0;
            m_nodes[v].fail = target;
            m_nodes[v].out |= m_nodes[target].out;
            queue.push_back(v);
        }
    }
}

int KeywordMatcher::child(int node, char16_t c) const
{
    const auto &next = m_nodes[node].next;
    auto it = std::lower_bound(next.begin(), next.end(), std::make_pair(c, 0),
                               [](const auto &a, const auto &b) { return a.first < b.first; });
    if (it != next.end() && it->first == c)
        return it->second;
    return -1;
}

int KeywordMatcher::step(int node, char16_t c) const
{
    while (node != 0) {
        const int nx = child(node, c);
        if (nx >= 0)
            return nx;
        node = m_nodes[node].fail;
    }
    return m_root[c];
}

std::uint64_t KeywordMatcher::rows(QStringView text) const
{
    std::uint64_t found = 0;
    int node = 0;
    for (QChar qc : text) {
        node = step(node, qc.unicode());
        found |= m_nodes[node].out;
    }
    return found;
}

} // namespace vesko::text
