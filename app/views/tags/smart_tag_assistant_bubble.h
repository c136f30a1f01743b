#pragma once
// The tag assistant's bubble over the note body's lower right corner: the tags recommended
// for the open note as chips to accept or reject, where they come from (the AI, the rules),
// and "Don't show again" and "Accept all". It only shows and reports; the pane decides.
// The bubble can be dragged anywhere inside its parent.
#include "core/tags/recommendation/tag_recommendation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QVariantAnimation;
class QToolButton;

namespace zd {

class FrostedPanel;
class TagService;

struct SmartTagAssistantBubbleConfig {
    QColor textColor;
    QColor paperColor;
    QColor accentColor = QColor(0x5C, 0x6B, 0xC0);
    QList<TagRecommendation> recommendations;
    std::function<void(const TagRecommendation &)> onAccept;
    std::function<void(const TagRecommendation &)> onReject;
    std::function<void()> onAcceptAll;
    std::function<void()> onClose;
    std::function<void()> onNeverAgain;
    std::function<void()> onInteraction;
};

class SmartTagAssistantBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 300;
    static constexpr int kEntranceMs = 350;
    static constexpr int kChipExitMs = 200;

    SmartTagAssistantBubble(const TagService *tags, SmartTagAssistantBubbleConfig config, QWidget *parent);
    // A new list: chips of tags still recommended stay as they are; no entrance again.
    void setRecommendations(QList<TagRecommendation> recommendations);

    // The suggested name, else the tag's name, else its id.
    static QString displayName(const TagRecommendation &r, const TagService *tags);
    // "ai", "rule", both (AI first) or neither, as the header's badges show them.
    QStringList sourceBadges() const;
    QList<QWidget *> chips() const;
    QWidget *header() const { return m_header; }
    QPoint dragOffset() const { return m_offset; }
    QVariantAnimation *entrance() const { return m_entrance; }
    // Places the bubble 24 pixels from the parent's right edge and from `bottomInset` above
    // its bottom, moved by the drag offset.
    void place(int bottomInset);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips();
    QWidget *buildChip(const TagRecommendation &r);
    void rebuildBadges();

    const TagService *m_tags;
    SmartTagAssistantBubbleConfig m_config;
    QWidget *m_content = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_badges = nullptr;
    QWidget *m_chips = nullptr;
    FrostedPanel *m_panel = nullptr;
    QVariantAnimation *m_entrance = nullptr;
    double m_slide = 0; // pixels below its place while it enters
    QPoint m_offset;
    QPoint m_dragStart;
    QPoint m_offsetAtDragStart;
    bool m_dragging = false;
    int m_bottomInset = 0;
};

} // namespace zd
