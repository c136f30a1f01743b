#pragma once
// The library search's "general" settings: the colour the note list highlights matches
// with and the four score weights (title, tags, body, pin bonus). The dialog edits copies;
// only Save hands them on (colour first, then the weights), to the application's root,
// which stores and saves them.
#include "main/home/highlight_color_option.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QWidget>

#include <array>
#include <functional>
#include <vector>

class QLabel;
class QSlider;
class QToolButton;

namespace zd {

class HomePage;

struct SearchWeights {
    double title = 5.0;
    double tag = 3.0;
    double body = 1.0;
    double pin = 0.5;
    bool operator==(const SearchWeights &) const = default;
};

// What the application's root keeps of the library search and takes back from the dialog.
class SearchHighlightSettings {
public:
    virtual ~SearchHighlightSettings() = default;
    virtual QColor highlightColor() const = 0;
    virtual void pickHighlight(const QColor &color) = 0;
    virtual void updateWeights(double title, double tag, double body, double pin) = 0;
};

class SearchHighlightDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr double kStep = 0.5;
    static constexpr double kMaxWeight = 8.0;
    static constexpr double kMaxPin = 2.0;
    static constexpr int kMinLabelWidth = 52;
    static constexpr int kChipSize = 32;
    static constexpr QSize kMaxSize{420, 560};

    using ColorChosen = std::function<void(const QColor &)>;
    using WeightsChosen = std::function<void(double title, double tag, double body, double pin)>;

    // The eight colours in display order.
    static std::vector<HighlightColorOption> colorPalette();
    // A stored weight as its slider holds it: inside 0…max on the 0.5 grid; a value that is
    // not a number is the default.
    static double sliderValue(double stored, double max, double fallback);

    SearchHighlightDialog(QColor color, SearchWeights weights, ColorChosen onColor, WeightsChosen onWeights,
                          QWidget *parent = nullptr);

    // Opens the dialog over `context` and completes when it closes.
    static QCoro::Task<void> show(QWidget *context, QColor color, ColorChosen onColor, WeightsChosen onWeights,
                                  SearchWeights weights);

    QColor highlightColor() const { return m_color; }
    SearchWeights weights() const { return m_weights; }
    const std::vector<HighlightColorOption> &palette() const { return m_palette; }
    QSlider *slider(int row) const { return m_sliders.at(size_t(row)); }
    QLabel *badge(int row) const { return m_badges.at(size_t(row)); }
    const std::vector<QToolButton *> &chips() const { return m_chips; }
    // The common width of the four labels: the widest word of any, at least 52 px.
    int sliderLabelWidth() const;

    void resetToDefaults();
    void handleSave();

private:
    QWidget *buildHeader();
    QWidget *buildColorSection();
    QWidget *buildWeightSection();
    void refresh();
    void close();

    QColor m_color;
    SearchWeights m_weights;
    ColorChosen m_onColor;
    WeightsChosen m_onWeights;
    const std::vector<HighlightColorOption> m_palette;
    std::vector<QToolButton *> m_chips;
    std::array<QSlider *, 4> m_sliders{};
    std::array<QLabel *, 4> m_badges{};
};

// The search field's settings button: a menu with the semantic search settings and the
// general ones (this dialog); completes when the chosen dialog, if any, closes.
QCoro::Task<void> openSearchSettingsMenu(HomePage &page, QWidget *anchor, SearchHighlightSettings &root);
QCoro::Task<void> openSearchWeightedDialog(HomePage &page, SearchHighlightSettings &root);
// The semantic search settings over the library: precision and maximum stored on Save, the
// embedding index rebuilt on request.
QCoro::Task<void> openSemanticSearchSettingsDialog(HomePage &page);

} // namespace zd
