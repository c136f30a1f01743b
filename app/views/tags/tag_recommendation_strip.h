#pragma once
// The recommended tags of a note as a row of small chips under a "Smart Suggestions"
// heading; one click on a chip adopts the recommendation. The strip shows what its caller
// hands it and keeps only whether it is expanded.
#include "core/tags/recommendation/tag_recommendation.h"
#include "theme/color_scheme.h"

#include <QAbstractButton>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zd {

class TagService;

// The display form of a recommendation.
struct TagRecommendationView {
    QString tagId;
    QString label;
    double confidence = 0;
    std::optional<QString> reason;
    bool isNew = false;
    std::optional<QString> source;

    static TagRecommendationView from(const TagRecommendation &recommendation);
};

// The live tag id a recommendation stands for, creating the tag with the style suggested for
// its name when no tag has the id; none while the tags are not loaded, and none (with a
// toast) when the id belongs to a tag in the recycle bin. `lookupExisting` maps an id to an
// already known id; without it `service` is asked for a live tag of that id.
std::optional<QString> adoptRecommendedTag(TagService &service, const TagRecommendation &recommendation,
                                           std::function<std::optional<QString>(const QString &)> lookupExisting = {});

struct TagRecommendationStripConfig {
    ColorScheme scheme;
    bool loading = false;
    QList<TagRecommendation> recommendations;
    // The note has its own password: only local rules were asked.
    bool localRulesOnly = false;
    QSet<QString> excludedTagIds;
    std::function<void(const TagRecommendation &)> adopt;
    double horizontalInset = 16;
    bool divider = true;
};

// One recommendation: an outlined pill with a plus, the label, a "New tag" badge when the
// tag does not exist yet, and the source badge.
class TagRecommendationChip : public QAbstractButton {
    Q_OBJECT
public:
    TagRecommendationChip(const TagRecommendation &recommendation, const ColorScheme &scheme,
                          QWidget *parent = nullptr);
    const TagRecommendationView &view() const { return m_view; }
    QString labelText() const;
    bool showsNewBadge() const { return m_newBadge != nullptr; }
    QString sourceBadgeText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TagRecommendationView m_view;
    QColor m_accent;
    QLabel *m_label = nullptr;
    QLabel *m_newBadge = nullptr;
    QLabel *m_sourceBadge = nullptr;
};

class TagRecommendationStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCollapsedCount = 4;

    explicit TagRecommendationStrip(TagRecommendationStripConfig config, QWidget *parent = nullptr);

    // Rebuilds from a new configuration; the expanded flag stays.
    void setConfig(TagRecommendationStripConfig config);
    const TagRecommendationStripConfig &config() const { return m_config; }
    bool expanded() const { return m_expanded; }
    static QColor accentColor(const ColorScheme &scheme);

    // What is shown now: the recommendation chips in order, and the "+N" or collapse chip.
    QList<TagRecommendationChip *> chips() const { return m_chips; }
    QAbstractButton *toggleChip() const { return m_toggle; }
    bool showsLoading() const { return m_loadingRow != nullptr; }
    QLabel *localRulesNotice() const { return m_localNotice; }

private:
    void rebuild();

    TagRecommendationStripConfig m_config;
    bool m_expanded = false;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_body = nullptr;
    QList<TagRecommendationChip *> m_chips;
    QAbstractButton *m_toggle = nullptr;
    QWidget *m_loadingRow = nullptr;
    QLabel *m_localNotice = nullptr;
};

} // namespace zd
