#pragma once
// A one-line field for a tag name with completion from the vault's tags: while the user types,
// the best matches drop down below it, each with its place in the hierarchy; a pick (pointer,
// arrows and Enter) or the typed text as a new name is reported, and nothing else is done.
#include "core/tags/smart_tag_match.h"

#include <QColor>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;


namespace zd {

class TagService;

struct SmartTagInputConfig {
    QString hintText;
    std::optional<QColor> textColor;
    std::optional<QColor> hintColor;
    std::optional<QColor> listBackground;
    QSet<QString> excludedTags;
    std::function<void(const QString &tagId)> onSelected;
    std::function<void(const QString &text)> onSubmitted;
    bool takeFocus = true;
};

class SmartTagInput : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDebounceMs = 150;

    SmartTagInput(TagService &tags, SmartTagInputConfig config, QWidget *parent = nullptr);
    ~SmartTagInput() override;

    QLineEdit *field() const { return m_field; }
    const QList<TagMatch> &matches() const { return m_matches; }
    int highlightedIndex() const { return m_highlighted; }
    // The floating list while it shows, else none.
    QListWidget *list() const { return m_listShown ? m_list.data() : nullptr; }
    // Recomputes the matches for the field's text now (the debounce does it after typing).
    void updateMatches();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void selectMatch(const TagMatch &match);
    void commit();
    void showList();
    void removeList();
    void placeList();

    TagService &m_tags;
    SmartTagInputConfig m_config;
    QColor m_text, m_hint, m_background;
    QLineEdit *m_field = nullptr;
    QPointer<QListWidget> m_list;
    bool m_listShown = false;
    QList<TagMatch> m_matches;
    int m_highlighted = -1;
    QTimer m_debounce;
};

} // namespace zd
