#pragma once
// One tag recommendation inside a chat suggestion message: its label with "new" and source
// badges and the confidence, the first reason below, and buttons to confirm or reject it.
#include "views/tags/tag_recommendation_strip.h"

#include <QColor>
#include <QFrame>

#include <functional>

class QLabel;
class QToolButton;

namespace zd {

class TagSuggestionChip : public QFrame {
    Q_OBJECT
public:
    TagSuggestionChip(TagRecommendationView view, int percent, QColor textColor, QColor mutedBase,
                      std::function<void()> onConfirm = {}, std::function<void()> onReject = {}, QWidget *parent = nullptr);

    const TagRecommendationView &view() const { return m_view; }
    QString newBadgeText() const;
    // Empty without a source.
    QString sourceBadgeText() const;

private:
    TagRecommendationView m_view;
    std::function<void()> m_onConfirm;
    std::function<void()> m_onReject;
};

} // namespace zd
