#pragma once
// Finds where note titles occur in a plain text: case-insensitively, longest title first,
// without overlaps, and only on word boundaries (titles of three or more CJK ideographs may
// also touch ideographs and ASCII word characters). Offsets are UTF-16 code units, ends
// exclusive. Pure functions; safe on any thread.
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zd::kg {

struct TitleMention {
    QString title; // as the caller passed it
    QString text;  // as it stands in the text
    int start = 0;
    int end = 0;
    int occurrence = 0; // earlier accepted hits with the same folded text
    bool operator==(const TitleMention &) const = default;
};

// A multi-pattern automaton over folded code units.
class AhoCorasick {
public:
    explicit AhoCorasick(const std::vector<std::vector<char16_t>> &patterns);
    ~AhoCorasick();
    AhoCorasick(AhoCorasick &&) noexcept;
    AhoCorasick &operator=(AhoCorasick &&) noexcept;

    // Every (start, pattern index) whose pattern occurs in the units.
    std::vector<std::pair<int, int>> findAll(const char16_t *units, qsizetype length) const;
    std::vector<std::pair<int, int>> findAll(const std::vector<char16_t> &units) const {
        return findAll(units.data(), qsizetype(units.size()));
    }
    // Marks patterns for findAllOpen (none are marked at first).
    void setFlags(const std::vector<bool> &flagged);
    // Like findAll, but where `closedAt(end)` holds only marked patterns ending there are
    // reported (the others cannot be accepted there), so a run of word characters costs no
    // walk along the output links.
    std::vector<std::pair<int, int>> findAllOpen(const char16_t *units, qsizetype length,
                                                 const std::function<bool(qsizetype end)> &closedAt) const;
    int patternLength(int pattern) const { return m_lengths[size_t(pattern)]; }
    int stateCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<int> m_lengths;
};

// The titles made into one automaton, for scanning many texts with the same title list.
class TitleMatcher {
public:
    explicit TitleMatcher(const QStringList &titles);
    QList<TitleMention> find(const QString &text) const;
    bool isEmpty() const { return m_titles.isEmpty(); }

private:
    QStringList m_titles;        // per pattern, as passed
    std::vector<bool> m_longCjk; // per pattern
    std::unique_ptr<AhoCorasick> m_automaton;
};

QList<TitleMention> findTitleMentions(const QString &text, const QStringList &titles);
std::vector<char16_t> foldUnits(const QString &text);
QString foldString(const QString &text);
char16_t foldUnit(char16_t unit);
bool mentionBoundaryOk(const QString &text, int start, int end, const QString &title);
std::pair<QString, QString> mentionContext(const QString &text, int start, int end);
bool hasCjk(const QString &text);
bool isCjkIdeograph(char16_t unit);
bool isWordChar(char16_t unit);

} // namespace zd::kg
