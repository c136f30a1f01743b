#pragma once
// Maps and sets of text keys that keep insertion order, with hashed look-up: the order of
// the JSON documents they are read from and written to, and the order walks take. Removing
// keys compacts the storage, so it costs time in proportion to the map.
#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <utility>
#include <vector>

namespace zd {

template <typename V>
class OrderedMap {
public:
    using Item = std::pair<QString, V>;
    using value_type = Item;

    bool contains(const QString &key) const { return m_index.contains(key); }
    qsizetype size() const { return qsizetype(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }

    V *find(const QString &key) {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_items[*it].second;
    }
    const V *find(const QString &key) const {
        const auto it = m_index.constFind(key);
        return it == m_index.cend() ? nullptr : &m_items[*it].second;
    }
    // The value under the key, appended with a default value when missing.
    V &operator[](const QString &key) {
        const auto it = m_index.constFind(key);
        if (it != m_index.cend())
            return m_items[*it].second;
        m_index.insert(key, m_items.size());
        m_items.emplace_back(key, V{});
        return m_items.back().second;
    }
    // Sets the value; a new key is appended, a known one keeps its place.
    void insert(const QString &key, V value) { (*this)[key] = std::move(value); }
    void insertOrAssign(const QString &key, V value) { (*this)[key] = std::move(value); }
    V value(const QString &key, V fallback = V{}) const {
        const V *v = find(key);
        return v ? *v : fallback;
    }

    bool remove(const QString &key) {
        return removeIf([&](const QString &k, const V &) { return k == key; }) > 0;
    }
    // Removes every entry the predicate accepts, in one pass (it may change the values it
    // keeps); returns how many went.
    template <typename Pred>
    int removeIf(Pred pred) {
        std::vector<Item> kept;
        kept.reserve(m_items.size());
        int removed = 0;
        for (Item &item : m_items) {
            if (pred(std::as_const(item.first), item.second))
                ++removed;
            else
                kept.push_back(std::move(item));
        }
        if (removed == 0) {
            m_items = std::move(kept);
            return 0;
        }
        m_items = std::move(kept);
        reindex();
        return removed;
    }
    void clear() {
        m_items.clear();
        m_index.clear();
    }
    void reserve(qsizetype n) {
        m_items.reserve(size_t(n));
        m_index.reserve(n);
    }
    QStringList keys() const {
        QStringList out;
        out.reserve(size());
        for (const auto &item : m_items)
            out << item.first;
        return out;
    }
    bool operator==(const OrderedMap &other) const { return m_items == other.m_items; }

    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.cbegin(); }
    auto end() const { return m_items.cend(); }

private:
    void reindex() {
        m_index.clear();
        m_index.reserve(qsizetype(m_items.size()));
        for (size_t i = 0; i < m_items.size(); ++i)
            m_index.insert(m_items[i].first, i);
    }

    std::vector<Item> m_items;
    QHash<QString, size_t> m_index;
};

// A set of texts that keeps insertion order.
class OrderedSet {
public:
    bool contains(const QString &v) const { return m_set.contains(v); }
    bool insert(const QString &v) {
        if (m_set.contains(v))
            return false;
        m_set.insert(v);
        m_list.append(v);
        return true;
    }
    bool remove(const QString &v) {
        if (!m_set.remove(v))
            return false;
        m_list.removeOne(v);
        return true;
    }
    template <typename Pred>
    int removeIf(Pred pred) {
        const qsizetype before = m_list.size();
        m_list.removeIf([&](const QString &v) { return pred(v); });
        if (m_list.size() == before)
            return 0;
        m_set = QSet<QString>(m_list.cbegin(), m_list.cend());
        return int(before - m_list.size());
    }
    void clear() {
        m_set.clear();
        m_list.clear();
    }
    qsizetype size() const { return m_list.size(); }
    bool isEmpty() const { return m_list.isEmpty(); }
    const QStringList &values() const { return m_list; }
    auto begin() const { return m_list.cbegin(); }
    auto end() const { return m_list.cend(); }
    bool operator==(const OrderedSet &o) const { return m_list == o.m_list; }

private:
    QSet<QString> m_set;
    QStringList m_list;
};

} // namespace zd
