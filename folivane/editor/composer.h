#pragma once

#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/model/attribution.h"
#include "folivane/model/document_change.h"
#include "folivane/model/document_position.h"

#include <QObject>

#include <functional>
#include <optional>

namespace folivane {

namespace SelectionReason {
inline const QString userInteraction = QStringLiteral("userInteraction");
inline const QString contentChange = QStringLiteral("contentChange");
} // namespace SelectionReason

// A selection that was set, with why.
struct DocumentSelectionChange {
    std::optional<DocumentSelection> selection;
    QString reason = SelectionReason::userInteraction;
    bool operator==(const DocumentSelectionChange &) const = default;
};

// The styles the next typed text takes.
class ComposerPreferences {
public:
    const AttributionSet &currentAttributions() const { return m_attributions; }
    // Each change tells the listeners, whether or not the set changed.
    void addStyles(const AttributionSet &styles);
    void removeStyles(const AttributionSet &styles);
    void toggleStyles(const AttributionSet &styles);
    void clearStyles();

    int addListener(std::function<void()> listener);
    void removeListener(int handle);
    void dispose() { m_listeners.clear(); }

private:
    void notify();

    AttributionSet m_attributions;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_next = 1;
};

// What the user is doing in the document: the selection (caret), the input method's composing
// region, interaction mode and the styles of the next typed text. Kept under "composer" in the
// edit context; its notifiers hold back while a transaction runs, so listeners see one
// state per transaction.
class MutableDocumentComposer : public QObject, public Editable {
    Q_OBJECT

public:
    explicit MutableDocumentComposer(std::optional<DocumentSelection> initialSelection = std::nullopt,
                                     QObject *parent = nullptr);
    ~MutableDocumentComposer() override;

    // The current selection; while paused, the value held back.
    std::optional<DocumentSelection> selection() const { return m_selection.value(); }
    PausableValueNotifier<std::optional<DocumentSelection>> &selectionNotifier() { return m_selection; }
    PausableValueNotifier<std::optional<DocumentRange>> &composingRegion() { return m_composingRegion; }
    PausableValueNotifier<bool> &isInInteractionMode() { return m_interactionMode; }
    ComposerPreferences &preferences() { return m_preferences; }
    const std::optional<DocumentSelectionChange> &latestSelectionChange() const { return m_latestChange; }

    void setSelectionWithReason(std::optional<DocumentSelection> selection,
                                const QString &reason = SelectionReason::userInteraction);
    void clearSelection() { setSelectionWithReason(std::nullopt, SelectionReason::userInteraction); }
    void setComposingRegion(std::optional<DocumentRange> region) { m_composingRegion.setValue(std::move(region)); }
    void setIsInteractionMode(bool on) { m_interactionMode.setValue(on); }

    // Listeners told when the composer preferences change.
    int addListener(std::function<void()> listener);
    void removeListener(int handle);
    void dispose();

    void onTransactionStart() override;
    void onTransactionEnd(const EditEvents &events) override;

signals:
    // At most one per transaction, delivered after the call that ended the transaction returns.
    void selectionChanges(const folivane::DocumentSelectionChange &change);

private:
    PausableValueNotifier<std::optional<DocumentSelection>> m_selection;
    PausableValueNotifier<std::optional<DocumentRange>> m_composingRegion;
    PausableValueNotifier<bool> m_interactionMode{false};
    ComposerPreferences m_preferences;
    std::optional<DocumentSelectionChange> m_latestChange;
    bool m_inTransaction = false;
    bool m_selectionChangedDuringTransaction = false;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_next = 1;
    int m_preferencesListener = 0;
    bool m_disposed = false;
};

using DocumentComposer = MutableDocumentComposer;

} // namespace folivane
