#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <utility>
#include <vector>

#include <mpv/client.h>

#include "vesko/app_export.h"

namespace vesko::media {

// Owns every piece of an mpv_node tree that we build ourselves (strings, arrays, maps), so
// nothing handed to libmpv can leak or dangle. libmpv copies what it is given, so the tree only
// has to live through the call. Nodes that libmpv allocates are freed with mpv_free_node_contents
// (see MpvResultNode).
class MpvNodeTree
{
public:
    MpvNodeTree() = default;
    MpvNodeTree(const MpvNodeTree &) = delete;
    MpvNodeTree &operator=(const MpvNodeTree &) = delete;

    mpv_node string(const QString &text) { return string(text.toUtf8()); }
    mpv_node string(QByteArray bytes)
    {
        m_strings.push_back(std::move(bytes));
        mpv_node n{};
        n.format = MPV_FORMAT_STRING;
        n.u.string = m_strings.back().data();
        return n;
    }
    static mpv_node flag(bool v)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_FLAG;
        n.u.flag = v ? 1 : 0;
        return n;
    }
    static mpv_node number(double v)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_DOUBLE;
        n.u.double_ = v;
        return n;
    }
    static mpv_node integer(int64_t v)
    {
        mpv_node n{};
        n.format = MPV_FORMAT_INT64;
        n.u.int64 = v;
        return n;
    }

    mpv_node array(std::vector<mpv_node> values)
    {
        Block &b = m_blocks.emplace_back();
        b.values = std::move(values);
        b.list.num = int(b.values.size());
        b.list.values = b.values.data();
        b.list.keys = nullptr;
        mpv_node n{};
        n.format = MPV_FORMAT_NODE_ARRAY;
        n.u.list = &b.list;
        return n;
    }

    mpv_node map(const std::vector<std::pair<QString, mpv_node>> &entries)
    {
        Block &b = m_blocks.emplace_back();
        for (const auto &[key, value] : entries) {
            m_strings.push_back(key.toUtf8());
            b.keys.push_back(m_strings.back().data());
            b.values.push_back(value);
        }
        b.list.num = int(b.values.size());
        b.list.values = b.values.data();
        b.list.keys = b.keys.data();
        mpv_node n{};
        n.format = MPV_FORMAT_NODE_MAP;
        n.u.list = &b.list;
        return n;
    }

private:
    struct Block {
        std::vector<mpv_node> values;
        std::vector<char *> keys;
        mpv_node_list list{};
    };
    // Deques keep element addresses stable while the tree grows.
    std::deque<QByteArray> m_strings;
    std::deque<Block> m_blocks;
};

// A node filled by libmpv (synchronous command results); frees its contents on scope exit.
class MpvResultNode
{
public:
    MpvResultNode() { m_node.format = MPV_FORMAT_NONE; }
    ~MpvResultNode() { mpv_free_node_contents(&m_node); }
    MpvResultNode(const MpvResultNode &) = delete;
    MpvResultNode &operator=(const MpvResultNode &) = delete;
    mpv_node *get() { return &m_node; }

private:
    mpv_node m_node{};
};

// Per-item options of one loadfile, by libmpv option name ("user-agent", "referrer").
using ItemOptions = std::vector<std::pair<QString, QString>>;

// The loadfile that replaces the current item with `url`, its arguments named. libmpv 0.38 (client
// API 2.3) put an insertion index before the per-item options, so passed by position the options
// land in the index there; by name the same command reads right on every libmpv from 0.35 on.
VESKO_APP_EXPORT mpv_node loadfileCommand(MpvNodeTree &tree, const QString &url, const ItemOptions &options);

} // namespace vesko::media
