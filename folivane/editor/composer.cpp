/*
 * Keeps the composer's state in step with transactions. Each selection is recorded with its
 * reason, and a flag notes whether one set during the transaction differed from the one before;
 * onTransactionEnd reads that flag to queue a single signal with the last recorded change.
 * Preference changes take another path and reach the composer's own listeners at once, even inside
 * a transaction.
 */
#include "folivane/editor/composer.h"

#include "folivane/model/editor_log.h"

#include <QMetaObject>

namespace folivane {

void ComposerPreferences::addStyles(const AttributionSet &styles) {
    for (const auto &a : styles)
        m_attributions.insert(a);
    notify();
}

void ComposerPreferences::removeStyles(const AttributionSet &styles) {
    for (const auto &a : styles)
        m_attributions.remove(a);
    notify();
}

// Each style is flipped on its own: with bold held, toggling bold and italics leaves only italics.
void ComposerPreferences::toggleStyles(const AttributionSet &styles) {
    for (const auto &a : styles)
        if (!m_attributions.remove(a))
            m_attributions.insert(a);
    notify();
}

void ComposerPreferences::clearStyles() {
    m_attributions.clear();
    notify();
}

int ComposerPreferences::addListener(std::function<void()> listener) {
    m_listeners.emplace_back(m_next, std::move(listener));
    return m_next++;
}

void ComposerPreferences::removeListener(int handle) {
    std::erase_if(m_listeners, [&](const auto &l) { return l.first == handle; });
}

void ComposerPreferences::notify() {
    // Iterating over a copy lets a listener add or remove listeners. One removed during the round
    // is still called in it.
    const auto snapshot = m_listeners;
    for (const auto &l : snapshot)
        l.second();
}

MutableDocumentComposer::MutableDocumentComposer(std::optional<DocumentSelection> initialSelection, QObject *parent)
    : QObject(parent), m_selection(std::move(initialSelection)) {
    m_preferencesListener = m_preferences.addListener([this] {
        qCDebug(lcEditor) << "Composer preferences changed";
        const auto snapshot = m_listeners;
        for (const auto &l : snapshot)
            l.second();
    });
}

MutableDocumentComposer::~MutableDocumentComposer() = default;

void MutableDocumentComposer::setSelectionWithReason(std::optional<DocumentSelection> selection, const QString &reason) {
    const std::optional<DocumentSelection> previous =
        m_latestChange ? m_latestChange->selection : std::optional<DocumentSelection>();
    // Compares with the preceding set, not with the transaction's start, so going from A to B and
    // back to A still raises the flag.
    if (m_inTransaction && selection != previous)
        m_selectionChangedDuringTransaction = true;
    // Recorded before the notifier is set, so a listener it calls reads the matching reason.
    m_latestChange = DocumentSelectionChange{selection, reason};
    m_selection.setValue(std::move(selection));
}

int MutableDocumentComposer::addListener(std::function<void()> listener) {
    m_listeners.emplace_back(m_next, std::move(listener));
    return m_next++;
}

void MutableDocumentComposer::removeListener(int handle) {
    std::erase_if(m_listeners, [&](const auto &l) { return l.first == handle; });
}

void MutableDocumentComposer::dispose() {
    m_preferences.dispose();
    m_listeners.clear();
    m_disposed = true;
}

void MutableDocumentComposer::onTransactionStart() {
    m_selection.pauseNotifications();
    m_composingRegion.pauseNotifications();
    m_interactionMode.pauseNotifications();
    m_inTransaction = true;
    m_selectionChangedDuringTransaction = false;
}

void MutableDocumentComposer::onTransactionEnd(const EditEvents &) {
    m_inTransaction = false;
    m_selection.resumeNotifications();
    if (m_latestChange && m_selectionChangedDuringTransaction && !m_disposed) {
        const DocumentSelectionChange change = *m_latestChange;
        // The event loop runs this later, and Qt drops it if the composer is destroyed first. The
        // captured copy is unaffected by later selections.
        QMetaObject::invokeMethod(
            this, [this, change] { emit selectionChanges(change); }, Qt::QueuedConnection);
    }
    m_composingRegion.resumeNotifications();
    m_interactionMode.resumeNotifications();
}

} // namespace folivane
