#pragma once
// The toolbox's style tab: how the note's pages look, at one of three levels (the global
// settings, the note's kind, this note). A row of scopes, a bar of segments, a one-line
// summary that jumps to the segment editing each part, and the visible segment: the theme
// presets or the paper.
#include "config/picker_config.h"
#include "views/toolbox/page_tab/page_tab_model.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QScrollArea;
class QToolButton;
class QVariantAnimation;

namespace zd {

class PageTab : public QWidget {
    Q_OBJECT
public:
    explicit PageTab(PageTabInputs inputs, QWidget *parent = nullptr);
    ~PageTab() override;

    // The pane rebuilt the drawer with new inputs.
    void setInputs(PageTabInputs inputs);
    PageTabModel &model() { return *m_model; }
    const PageTabModel &model() const { return *m_model; }

    QToolButton *scopeButton(StyleScope scope) const;
    QToolButton *segmentButton(int segment) const;
    // The summary's chips: 0 preset, 1 header, 2 paper, 3 font.
    QToolButton *summaryChip(int index) const;
    // The visible segment's content.
    QWidget *content() const;

    // The summary's font part: the name (shortened past 14 characters) and the size.
    static QString summaryFontText(const QString &font, double size);
    // The display name of a paper colour, "Custom" when it has none.
    static QString findColorName(const QString &hex);
    static QString paperStyleLabel(const QString &id);
    static QString paperStyleDesc(const QString &id);
    static QString getDensityLabel(HeaderDensity density);
    static QString fontGroupLabel(const QString &groupId);
    // A stepper press: one step from `value`, kept in the range and rounded to the step's
    // precision (whole numbers, or one decimal).
    static double stepValue(double value, double delta, double min, double max, bool isInt);
    static QString getDensityDescription(HeaderDensity density);

    // How long the small transitions take, in milliseconds.
    static constexpr int kSegmentFadeMs = 200;
    static constexpr int kScopeUnderlineMs = 180;
    static constexpr int kSegmentHighlightMs = 150;
    static constexpr int kPresetCardMs = 160;
    static constexpr int kScopeUnderlineWidth = 20;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void restyleShell();
    void startSegmentFade(QWidget *incoming);
    void endSegmentFade();
    void moveScopeUnderline(QToolButton *button, bool current, bool instant);
    void placeScopeUnderline(QToolButton *button);
    void moveSegmentHighlight(int segment, bool current, bool instant);
    void styleSegmentButton(int segment);
    void stylePresetCard(QWidget *card, double applied);
    QWidget *buildPresetsSegment();
    QWidget *buildPresetCard(const EditorThemePreset &preset);
    QWidget *buildPaperSegment();
    QWidget *buildHeaderSegment();
    QWidget *buildDecorationSegment();
    QWidget *buildPageLayoutSection();
    QWidget *buildTextSegment();
    QWidget *buildFontPicker();
    void fillFontList(QWidget *list);
    QWidget *buildStepperRow(const QString &label, const QString &key, double value, double min, double max,
                             double step, bool isInt, std::function<void(PageStyleValues &, double)> set);
    void pickFontColor();
    QWidget *buildStyleCard(HeaderStyle style, bool selected, double width, double height);
    QWidget *buildPaperStyleCard(const QString &key);
    enum class SwatchTarget { paper, line, font };
    QWidget *buildSwatchRow(const QStringList &hexes, const QString &current, int size, SwatchTarget target);
    QWidget *buildOverrideIndicator(const QString &key);
    QWidget *titleRow(const QString &title, const QString &key);
    void showSavePresetDialog();
    void showPresetMenu(const QPoint &globalPos, const QString &id, const QString &name);
    void confirmDeletePreset(const QString &id, const QString &name);
    void pickPaperColorGrouped();
    void pickLineColor();
    // The dialog of colour dots for one of the style's colours; a dot chosen goes into the
    // values through `store`.
    using ColorGroups = std::vector<std::pair<QString, std::vector<PaperColorOption>>>;
    void pickColor(const QString &title, ColorGroups groups, const QString &current, const QColor &background, int dot,
                   std::function<void(PageStyleValues &, const QString &hex)> store);
    bool handleSegmentShortcut(QKeyEvent *event);

    std::unique_ptr<PageTabModel> m_model;
    QList<QToolButton *> m_scopes;
    QList<QToolButton *> m_segments;
    QList<QToolButton *> m_summary;
    QList<QLabel *> m_summarySeparators;
    QWidget *m_lockRow = nullptr;
    QScrollArea *m_scroll = nullptr;
    QPointer<QWidget> m_content;
    // The segment the content was built for; -1 before the first build.
    int m_builtSegment = -1;
    // The cross-fade between the old segment's look and the new content.
    QVariantAnimation *m_fade = nullptr;
    QPointer<QWidget> m_fadeOverlay;
    // Whether each preset card was drawn applied in the last build of the presets segment, so a
    // rebuilt card moves on from the look it had.
    QHash<QString, bool> m_cardLooks;
    bool m_fontListExpanded = false;
    QString m_fontQuery;
};

} // namespace zd
