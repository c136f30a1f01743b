#pragma once
// The semantic search settings: how close a note must be to the query and how many notes a
// search returns at most, edited on a local copy and handed back only by Save, and the
// rebuild of the embedding index.
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QSlider;

namespace zd {

// The values the dialog edits; the controls change them, nothing else does.
struct SemanticSearchSettingsDialogState {
    static constexpr int kDefaultMaxResults = 20;
    static inline const QString kDefaultPrecision = QStringLiteral("balanced");
    QString precision = kDefaultPrecision;
    int maxResults = kDefaultMaxResults;

    void resetToDefaults() {
        precision = kDefaultPrecision;
        maxResults = kDefaultMaxResults;
    }
};

class SemanticSearchSettingsDialog : public QWidget {
    Q_OBJECT
public:
    using Saved = std::function<void(const QString &precision, int maxResults)>;
    static constexpr int kMinResults = 5;
    static constexpr int kMaxResults = 50;
    static constexpr int kStep = 5;

    SemanticSearchSettingsDialog(QString precision, int maxResults, Saved onSaved, std::function<void()> onRebuildIndex,
                                 bool phoneWidth, QWidget *parent = nullptr);

    // Shows the dialog in a movable frame over `context`; completes when it closes.
    static QCoro::Task<void> show(QWidget *context, int maxResults, QString precision, Saved onSaved,
                                  std::function<void()> onRebuildIndex);

    const SemanticSearchSettingsDialogState &state() const { return m_state; }
    // Hands the values to `onSaved`, then closes.
    void handleSave();
    // Back to "balanced" and 20; nothing is stored until Save.
    void resetToDefaults();

private:
    void refresh();
    void closeDialog();
    QWidget *buildHeader();
    QWidget *buildPrecisionSection();
    QWidget *buildMaxResultsSection();
    QWidget *buildRebuildSection();
    QWidget *buildFooter();

    SemanticSearchSettingsDialogState m_state;
    Saved m_onSaved;
    std::function<void()> m_onRebuildIndex;
    QButtonGroup *m_segments = nullptr;
    QLabel *m_precisionHint = nullptr;
    QLabel *m_badge = nullptr;
    QSlider *m_slider = nullptr;
};

} // namespace zd
