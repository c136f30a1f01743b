/*
 * Carries widget events into document edits and sends caret geometry back to the platform. Keys go
 * to the hardware key chain first; what it leaves goes to the text input service, which drives
 * m_imeClient, then a decorator, then the document client with its delta editor. Selectors come
 * back from that client through onPerformSelector and run on the edit context. Ownership of the
 * shared FolivaneIme decides whether the decorator points at the document client. That client must
 * exist before the decorators are chained to it.
 */
#include "folivane/input/ime_interactor.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/input/context_access.h"
#include "folivane/input/qt_text_input.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/notifiers.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWindow>

namespace folivane {

TextInputConfiguration FolivaneImeConfiguration::toTextInputConfiguration(qint64 viewId) const {
    TextInputConfiguration c;
    c.viewId = viewId;
    c.multiline = true;
    c.inputAction = keyboardAction;
    c.keyboardAppearance = keyboardAppearance;
    c.autocorrect = autocorrectEnabled;
    c.enableSuggestions = suggestionsEnabled;
    c.textCapitalization = TextCapitalization::sentences;
    // The document client is built around a delta editor, so the platform is asked for deltas
    // instead of whole values.
    c.enableDeltaModel = true;
    c.smartDashes = true;
    c.smartQuotes = true;
    c.readOnly = false;
    c.obscureText = false;
    c.enableInteractiveSelection = true;
    c.enableIMEPersonalizedLearning = true;
    return c;
}

// --- selector handlers ---------------------------------------------------------------------

namespace SelectorHandlers {

using input::moveCaretDownstream;
using input::moveCaretUpstream;

// The boolean handed to the caret helpers separates a plain move (false) from one that extends the
// selection (true); rangeDelete relies on the true form to mark what it removes.
void moveLeft(const FolivaneContext &c) { moveCaretUpstream(c, false, CaretUnit::character); }
void moveRight(const FolivaneContext &c) { moveCaretDownstream(c, false, CaretUnit::character); }
void moveUp(const FolivaneContext &c) { input::moveCaretUp(c, false); }
void moveDown(const FolivaneContext &c) { input::moveCaretDown(c, false); }
void moveWordLeft(const FolivaneContext &c) { moveCaretUpstream(c, false, CaretUnit::word); }
void moveWordRight(const FolivaneContext &c) { moveCaretDownstream(c, false, CaretUnit::word); }
void moveToLeftEndOfLine(const FolivaneContext &c) { moveCaretUpstream(c, false, CaretUnit::line); }
void moveToRightEndOfLine(const FolivaneContext &c) { moveCaretDownstream(c, false, CaretUnit::line); }
void moveToBeginningOfParagraph(const FolivaneContext &c) { moveCaretUpstream(c, false, CaretUnit::paragraph); }
void moveToEndOfParagraph(const FolivaneContext &c) { moveCaretDownstream(c, false, CaretUnit::paragraph); }
void moveToBeginningOfDocument(const FolivaneContext &c) { input::moveSelectionToBeginningOfDocument(c, false); }
void moveToEndOfDocument(const FolivaneContext &c) { input::moveSelectionToEndOfDocument(c, false); }
void moveLeftAndModifySelection(const FolivaneContext &c) { moveCaretUpstream(c, true, CaretUnit::character); }
void moveRightAndModifySelection(const FolivaneContext &c) { moveCaretDownstream(c, true, CaretUnit::character); }
void moveUpAndModifySelection(const FolivaneContext &c) { input::moveCaretUp(c, true); }
void moveDownAndModifySelection(const FolivaneContext &c) { input::moveCaretDown(c, true); }
void moveWordLeftAndModifySelection(const FolivaneContext &c) { moveCaretUpstream(c, true, CaretUnit::word); }
void moveWordRightAndModifySelection(const FolivaneContext &c) { moveCaretDownstream(c, true, CaretUnit::word); }
void moveToLeftEndOfLineAndModifySelection(const FolivaneContext &c) { moveCaretUpstream(c, true, CaretUnit::line); }
void moveToRightEndOfLineAndModifySelection(const FolivaneContext &c) {
    moveCaretDownstream(c, true, CaretUnit::line);
}
void moveParagraphBackwardAndModifySelection(const FolivaneContext &c) {
    moveCaretUpstream(c, true, CaretUnit::paragraph);
}
void moveParagraphForwardAndModifySelection(const FolivaneContext &c) {
    moveCaretDownstream(c, true, CaretUnit::paragraph);
}
void moveToBeginningOfDocumentAndModifySelection(const FolivaneContext &c) {
    input::moveSelectionToBeginningOfDocument(c, true);
}
void moveToEndOfDocumentAndModifySelection(const FolivaneContext &c) { input::moveSelectionToEndOfDocument(c, true); }
void indentListItem(const FolivaneContext &c) { input::indentListItem(c); }
void unIndentListItem(const FolivaneContext &c) { input::unindentListItem(c); }
void insertNewLine(const FolivaneContext &c) {
    input::editorOf(c).execute(std::make_shared<InsertNewlineAtCaretRequest>(Editor::createNodeId()));
}
void deleteBackward(const FolivaneContext &c) { input::deleteUpstream(c); }
void deleteForward(const FolivaneContext &c) { input::deleteDownstream(c); }

// Extends the selection by one unit in the given direction, then deletes the selection. When the
// move reports false the delete is skipped, since no new range was marked for it. The affinity
// tells deleteSelection which way the deletion ran.
static void rangeDelete(const FolivaneContext &c, bool downstream, CaretUnit unit) {
    const bool moved = downstream ? moveCaretDownstream(c, true, unit) : moveCaretUpstream(c, true, unit);
    if (moved)
        input::deleteSelection(c, downstream ? TextAffinity::downstream : TextAffinity::upstream);
}

void deleteWordBackward(const FolivaneContext &c) { rangeDelete(c, false, CaretUnit::word); }
void deleteWordForward(const FolivaneContext &c) { rangeDelete(c, true, CaretUnit::word); }
void deleteToBeginningOfLine(const FolivaneContext &c) { rangeDelete(c, false, CaretUnit::line); }
void deleteToEndOfLine(const FolivaneContext &c) { rangeDelete(c, true, CaretUnit::line); }

// Like the other scroll handlers, does nothing while no scroll view is attached, because the
// extents are used only after that check.
void scrollToBeginningOfDocument(const FolivaneContext &c) {
    const auto m = input::scrollMetrics(c);
    if (m.attached)
        input::animateScrollTo(c, m.minScrollExtent);
}
void scrollToEndOfDocument(const FolivaneContext &c) {
    const auto m = input::scrollMetrics(c);
    if (m.attached)
        input::animateScrollTo(c, m.maxScrollExtent);
}
// Moves by one viewport and stops at the top: offset 300 with a viewport of 500 and a minimum of 0
// gives max(-200, 0), so the target is 0.
void scrollPageUp(const FolivaneContext &c) {
    const auto m = input::scrollMetrics(c);
    if (m.attached)
        input::animateScrollTo(c, std::max(m.offset - m.viewportExtent, m.minScrollExtent));
}
// Mirror of scrollPageUp: offset 900 with a viewport of 500 and a maximum of 1200 gives min(1400,
// 1200), so the target is 1200.
void scrollPageDown(const FolivaneContext &c) {
    const auto m = input::scrollMetrics(c);
    if (m.attached)
        input::animateScrollTo(c, std::min(m.offset + m.viewportExtent, m.maxScrollExtent));
}

} // namespace SelectorHandlers

// Several names share one handler: moveForward and moveRight act alike, insertTab and
// insertBacktab change list indentation, and the decomposing delete is a plain backward delete.
// The trailing colon is part of the key, since onPerformSelector looks names up exactly as they
// arrive.
const SelectorActions &defaultFolivaneImeSelectorHandlers() {
    using namespace SelectorHandlers;
    // Built on first use and shared from then on; each config copies it by default, so a caller
    // can alter its own copy without touching others.
    static const SelectorActions table = {
        {"moveLeft:", moveLeft},
        {"moveRight:", moveRight},
        {"moveUp:", moveUp},
        {"moveDown:", moveDown},
        {"moveForward:", moveRight},
        {"moveBackward:", moveLeft},
        {"moveWordLeft:", moveWordLeft},
        {"moveWordRight:", moveWordRight},
        {"moveToLeftEndOfLine:", moveToLeftEndOfLine},
        {"moveToRightEndOfLine:", moveToRightEndOfLine},
        {"moveToBeginningOfParagraph:", moveToBeginningOfParagraph},
        {"moveToEndOfParagraph:", moveToEndOfParagraph},
        {"moveToBeginningOfDocument:", moveToBeginningOfDocument},
        {"moveToEndOfDocument:", moveToEndOfDocument},
        {"moveLeftAndModifySelection:", moveLeftAndModifySelection},
        {"moveRightAndModifySelection:", moveRightAndModifySelection},
        {"moveUpAndModifySelection:", moveUpAndModifySelection},
        {"moveDownAndModifySelection:", moveDownAndModifySelection},
        {"moveWordLeftAndModifySelection:", moveWordLeftAndModifySelection},
        {"moveWordRightAndModifySelection:", moveWordRightAndModifySelection},
        {"moveToLeftEndOfLineAndModifySelection:", moveToLeftEndOfLineAndModifySelection},
        {"moveToRightEndOfLineAndModifySelection:", moveToRightEndOfLineAndModifySelection},
        {"moveParagraphBackwardAndModifySelection:", moveParagraphBackwardAndModifySelection},
        {"moveParagraphForwardAndModifySelection:", moveParagraphForwardAndModifySelection},
        {"moveToBeginningOfDocumentAndModifySelection:", moveToBeginningOfDocumentAndModifySelection},
        {"moveToEndOfDocumentAndModifySelection:", moveToEndOfDocumentAndModifySelection},
        {"insertTab:", indentListItem},
        {"insertBacktab:", unIndentListItem},
        {"insertNewline:", insertNewLine},
        {"deleteBackward:", deleteBackward},
        {"deleteForward:", deleteForward},
        {"deleteWordBackward:", deleteWordBackward},
        {"deleteWordForward:", deleteWordForward},
        {"deleteToBeginningOfLine:", deleteToBeginningOfLine},
        {"deleteToEndOfLine:", deleteToEndOfLine},
        {"deleteBackwardByDecomposingPreviousCharacter:", deleteBackward},
        {"scrollToBeginningOfDocument:", scrollToBeginningOfDocument},
        {"scrollToEndOfDocument:", scrollToEndOfDocument},
        {"scrollPageUp:", scrollPageUp},
        {"scrollPageDown:", scrollPageDown},
    };
    return table;
}

// --- interactor ----------------------------------------------------------------------------

FolivaneImeInteractor::FolivaneImeInteractor(FolivaneImeInteractorConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_myImeId(m_config.inputName, this),
      m_connectionNotifier(nullptr) {
    // Looked up once and held in a QPointer, which turns null if the widget is destroyed first;
    // the later null checks depend on that.
    m_widget = widget();
    if (m_widget) {
        // Without this attribute Qt does not deliver input method events to the widget.
        m_widget->setAttribute(Qt::WA_InputMethodEnabled, true);
        if (m_config.filterWidgetEvents)
            m_widget->installEventFilter(this);
    }
    connect(&FolivaneIme::instance(), &FolivaneIme::changed, this, &FolivaneImeInteractor::onSharedImeChange);
    // winId() creates the native window if there is none yet. An id of 0 is used when there is no
    // widget, and update carries the id over instead of asking again.
    m_textInputConfiguration = m_config.imeConfiguration.toTextInputConfiguration(
        m_widget && m_widget->window() ? qint64(m_widget->window()->winId()) : 0);
    // The order is fixed: the decorators take a pointer to the document client, so it has to be
    // created first.
    setupDocumentImeInputClient();
    configureImeClientDecorators();
    // The actions are fetched through a callback that returns the list in m_config, so a list
    // replaced by update is seen without rebuilding the handler.
    m_keyHandler = std::make_unique<FolivaneHardwareKeyHandler>(
        m_config.focusNode, m_config.editContext,
        [this]() -> const std::vector<KeyboardAction> & { return m_config.keyboardActions; });
    buildPolicies();
    QPointer<FolivaneImeInteractor> self(this);
    // The first connection state is published a frame later, outside the constructor. Both
    // pointers are tested inside the callback because update may have changed the config in the
    // meantime.
    Frames::onNextFrame(this, [this] {
        if (m_config.isImeConnected && m_config.softwareKeyboardController)
            m_config.isImeConnected->setValue(m_config.softwareKeyboardController->isConnectedToIme());
    });
}

// Takes things down from the outside in. Notifications are cut first, so that releasing ownership
// below cannot call onSharedImeChange on a half-dismantled object; the policies and the opener go
// next, as their callbacks capture this. A decorator supplied by the config must still be alive
// here, because it is dereferenced.
FolivaneImeInteractor::~FolivaneImeInteractor() {
    disconnect(&FolivaneIme::instance(), nullptr, this, nullptr);
    m_opener.reset();
    m_focusPolicy.reset();
    m_selectionPolicy.reset();
    auto &ime = FolivaneIme::instance();
    // Another interactor may have taken the input over already; its ownership must not be released
    // from here.
    if (ime.isOwner(m_myImeId))
        ime.releaseOwnership(m_myImeId);
    auto *decorator = m_config.clientDecorator ? m_config.clientDecorator : &m_ownDecorator;
    // A supplied decorator may by now point at someone else's client, so it is cleared only while
    // it still holds this one.
    if (decorator->isCurrentClient(m_documentImeClient.get()))
        decorator->setClient(nullptr);
    m_imeClient.setClient(nullptr);
    if (m_documentImeClient)
        m_documentImeClient->dispose();
    if (m_widget)
        m_widget->removeEventFilter(this);
}

QWidget *FolivaneImeInteractor::widget() const {
    return m_config.focusNode ? m_config.focusNode->widget() : nullptr;
}

// Creates both policies and the opener from the current config. They share the same id, client
// factory and configuration callback, so whichever of them opens the connection does so with the
// same client. Run again when the edit context changes, because the selection policy is bound to
// that context's editor and selection notifier.
void FolivaneImeInteractor::buildPolicies() {
    // Hands out the outermost link. Its address stays the same for the interactor's whole life, so
    // an open connection survives a change of decorator or document client behind it.
    auto clientFactory = [this]() -> DeltaTextInputClient * { return &m_imeClient; };
    // Reads the member at call time and returns a copy, so a connection opened after update gets
    // the new settings.
    auto configuration = [this] { return m_textInputConfiguration; };
    const auto &p = m_config.imePolicies;
    auto &composer = input::composerOf(*m_config.editContext);
    m_selectionPolicy = std::make_unique<DocumentSelectionOpenAndCloseImePolicy>(
        m_config.focusNode, input::editorOf(*m_config.editContext), composer.selectionNotifier(), m_myImeId,
        clientFactory, configuration,
        SelectionImePolicyFlags{p.imeOnSelection, p.imeOffWithoutSelection, m_config.selectionOffWithoutIme,
                                m_config.selectionOffWithoutFocus});
    m_focusPolicy = std::make_unique<ImeFocusPolicy>(
        m_config.focusNode, m_myImeId, clientFactory, configuration,
        ImeFocusPolicyFlags{p.imeOnPrimaryFocus, p.imeOffWithoutPrimaryFocus, p.imeOnNonPrimaryFocus,
                            p.imeOffWithoutFocus});
    m_opener = std::make_unique<SoftwareKeyboardOpener>(m_config.softwareKeyboardController, m_myImeId, clientFactory,
                                                        configuration);
}

// Binds a new delta editor and client to the current context's editor, document and composer.
// Assigning m_documentImeClient destroys the previous client, so whatever points at it must be
// detached beforehand, as update does.
void FolivaneImeInteractor::setupDocumentImeInputClient() {
    const auto &c = *m_config.editContext;
    auto &composer = input::composerOf(c);
    auto deltaEditor = std::make_unique<TextDeltasDocumentEditor>(input::editorOf(c), input::documentOf(c),
                                                                  composer.selectionNotifier(),
                                                                  composer.composingRegion(), composer.preferences());
    // The client is given m_connectionNotifier, which onSharedImeChange fills and empties; this is
    // how it learns of a connection without being rebuilt.
    m_documentImeClient = std::make_unique<DocumentImeInputClient>(
        composer.selectionNotifier(), composer.composingRegion(), m_connectionNotifier,
        [this](const QString &name) { onPerformSelector(name); }, std::move(deltaEditor));
}

// Links m_imeClient to the decorator and the decorator to the document client. The interactor's
// own decorator fills the middle place when the config supplies none, so the chain has the same
// shape either way. Calling it again is harmless: it sets the same pointers.
void FolivaneImeInteractor::configureImeClientDecorators() {
    auto *decorator = m_config.clientDecorator ? m_config.clientDecorator : &m_ownDecorator;
    decorator->setClient(m_documentImeClient.get());
    m_imeClient.setClient(decorator);
}

bool FolivaneImeInteractor::isAttachedToIme() const {
    return FolivaneIme::instance().isInputAttachedToOS(m_myImeId);
}

// Brings the local state in line with the shared input method. With ownership and an attached
// platform connection, it publishes the connection, restores the chain, and only then reports
// geometry and announces the connected state. In the other cases it unhooks the document client
// and announces false.
void FolivaneImeInteractor::onSharedImeChange() {
    auto &ime = FolivaneIme::instance();
    auto *decorator = m_config.clientDecorator ? m_config.clientDecorator : &m_ownDecorator;
    if (ime.isOwner(m_myImeId) && ime.isAttachedToOS()) {
        m_connectionNotifier.setValue(ime.getImeConnectionForOwner(m_myImeId));
        configureImeClientDecorators();
        reportVisualInformationToIme();
        if (m_config.isImeConnected)
            m_config.isImeConnected->setValue(true);
        return;
    }
    // An owner that is merely detached keeps its last connection in the notifier; only losing
    // ownership clears it.
    if (!ime.isOwner(m_myImeId))
        m_connectionNotifier.setValue(nullptr);
    // Only the inner link is cut. m_imeClient goes on pointing at the decorator, and
    // configureImeClientDecorators restores the link on the next attachment.
    decorator->setClient(nullptr);
    if (m_config.isImeConnected)
        m_config.isImeConnected->setValue(false);
}

// Does nothing for a hidden or destroyed widget, whose position on screen would mean nothing to
// the input method.
void FolivaneImeInteractor::reportVisualInformationToIme() {
    if (!isAttachedToIme())
        return;
    if (m_widget && m_widget->isVisible()) {
        reportSizeAndTransformToIme();
        reportCaretRectToIme();
    }
}

void FolivaneImeInteractor::reportSizeAndTransformToIme() {
    auto connection = FolivaneIme::instance().getImeConnectionForOwner(m_myImeId);
    if (!connection || !m_widget)
        return;
    // The transform is a pure translation to the widget's place on the screen: a widget whose
    // corner lies at (100, 50) reports translate(100, 50). The caret rectangle is sent in widget
    // coordinates to go with it.
    const QPoint origin = m_widget->mapToGlobal(QPoint(0, 0));
    connection->setEditableSizeAndTransform(m_widget->size(), QTransform::fromTranslate(origin.x(), origin.y()));
}

void FolivaneImeInteractor::reportCaretRectToIme() {
    auto connection = FolivaneIme::instance().getImeConnectionForOwner(m_myImeId);
    if (!connection)
        return;
    // With no rectangle to compute, nothing is sent, and the last reported caret stays in force.
    if (auto rect = computeCaretRectInViewportSpace())
        connection->setCaretRect(*rect);
}

// Takes the caret from document coordinates through global ones to the widget's own. Yields
// nothing when there is no selection, widget or layout, or when the layout has no rectangle for
// the position.
std::optional<QRectF> FolivaneImeInteractor::computeCaretRectInViewportSpace() const {
    const auto selection = input::composerOf(*m_config.editContext).selection();
    if (!selection || !m_widget)
        return std::nullopt;
    VisualDocumentLayout *layout = input::layoutOf(*m_config.editContext);
    if (!layout)
        return std::nullopt;
    // The extent is the end of the selection that moves, so an expanded selection reports the
    // place where the caret is.
    const auto rect = layout->getRectForPosition(selection->extent());
    if (!rect)
        return std::nullopt;
    // Both corners are mapped: the view may show the document at a scale.
    const QPointF topLeft = m_widget->mapFromGlobal(layout->getGlobalOffsetFromDocumentOffset(rect->topLeft()));
    // For example, at scale 2 with no offset, a caret from (10, 20) to (12, 40) becomes (20, 40)
    // to (24, 80); reusing the document size would leave it half as tall.
    const QPointF bottomRight = m_widget->mapFromGlobal(layout->getGlobalOffsetFromDocumentOffset(rect->bottomRight()));
    return QRectF(topLeft, bottomRight);
}

// Folds repeated requests into one report: the first sets m_reportScheduled, and others arriving
// before the next frame return at once.
void FolivaneImeInteractor::scheduleVisualReport() {
    if (m_reportScheduled || !isAttachedToIme())
        return;
    m_reportScheduled = true;
    Frames::onNextFrame(this, [this] {
        // Cleared before reporting, so a request made during the report can schedule another.
        // Attachment is tested again in reportVisualInformationToIme, since it may have ended
        // while waiting.
        m_reportScheduled = false;
        reportVisualInformationToIme();
    });
}

// Names without an entry are ignored. An entry holding an empty function is skipped too, as
// calling it would throw, so mapping a name to an empty handler switches that selector off.
void FolivaneImeInteractor::onPerformSelector(const QString &selectorName) {
    auto it = m_config.selectorActions.find(selectorName);
    if (it != m_config.selectorActions.end() && it->second)
        it->second(*m_config.editContext);
}

// Compares the new config with the old one and redoes only the parts that depend on what changed.
// The comparisons come first because the move into m_config overwrites the old values they need.
void FolivaneImeInteractor::update(FolivaneImeInteractorConfig config) {
    auto &ime = FolivaneIme::instance();
    const bool nameChanged = config.inputName != m_config.inputName;
    const bool contextChanged = config.editContext != m_config.editContext;
    const bool imeConfigChanged = !(config.imeConfiguration == m_config.imeConfiguration);
    const bool decoratorChanged = config.clientDecorator != m_config.clientDecorator;
    // Resolved from the old config; after the assignment below, m_config names the new decorator
    // and the old one could no longer be detached.
    DeltaTextInputClientDecorator *oldDecorator = m_config.clientDecorator ? m_config.clientDecorator : &m_ownDecorator;
    m_config = std::move(config);

    if (nameChanged) {
        // Ownership is tied to the id, so it is given up under the old name and taken again under
        // the new one, but only if it was held before. A rename alone must not seize the input
        // from another owner.
        const bool owned = ime.isOwner(m_myImeId);
        ime.releaseOwnership(m_myImeId);
        m_myImeId = FolivaneImeInputId(m_config.inputName, this);
        if (owned)
            ime.takeOwnership(m_myImeId);
        // The policies and the opener keep the id they were built with and have to be told of the
        // new one.
        m_focusPolicy->setImeInputId(m_myImeId);
        m_selectionPolicy->setImeInputId(m_myImeId);
        m_opener->setImeInputId(m_myImeId);
    }
    if (contextChanged) {
        // The old client is disposed and unhooked before setupDocumentImeInputClient replaces and
        // destroys it; otherwise the decorator would be left with a dangling pointer.
        m_documentImeClient->dispose();
        oldDecorator->setClient(nullptr);
        setupDocumentImeInputClient();
        m_keyHandler->setEditContext(m_config.editContext);
        buildPolicies();
        // Connects the new document client if the input method is currently attached to this
        // interactor, and leaves the decorator empty if not.
        onSharedImeChange();
    }
    if (imeConfigChanged) {
        m_textInputConfiguration = m_config.imeConfiguration.toTextInputConfiguration(m_textInputConfiguration.viewId);
        // An open connection was given the earlier settings, so it has to be sent the new ones;
        // without one, the configuration callback supplies them at the next opening.
        if (isAttachedToIme())
            if (auto connection = ime.getImeConnectionForOwner(m_myImeId))
                connection->updateConfig(m_textInputConfiguration);
    }
    if (decoratorChanged) {
        // A replaced decorator may live on elsewhere and must not go on feeding this document.
        oldDecorator->setClient(nullptr);
        configureImeClientDecorators();
    }
    m_opener->setController(m_config.softwareKeyboardController);
}

// Only events of the editor widget are handled; those of other watched objects get the default
// treatment.
bool FolivaneImeInteractor::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_widget)
        return QObject::eventFilter(watched, event);
    return handleEvent(event);
}

QVariant FolivaneImeInteractor::inputMethodQuery(Qt::InputMethodQuery query) const {
    return QtTextInputService::instance().inputMethodQuery(&m_imeClient, query, {}, m_widget);
}

bool FolivaneImeInteractor::handleEvent(QEvent *event) {
    // Exceptions never reach Qt's event dispatch: an edit that fails leaves the document as
    // its transaction left it and the event counts as handled.
    try {
        return dispatchEvent(event);
    } catch (const std::exception &e) {
        qCWarning(lcEditor).noquote() << "[FolivaneImeInteractor] handleEvent:" << event->type() << "failed:" << e.what();
        // A failed event is reported as consumed, so neither the widget nor its parent tries the
        // same key or text again.
        event->accept();
        return true;
    }
}

// Returns true when the event needs no further handling. A key can pass through twice, as a
// shortcut override and then as a press; m_pendingKey carries the result across, so the keyboard
// actions run once.
bool FolivaneImeInteractor::dispatchEvent(QEvent *event) {
    auto &service = QtTextInputService::instance();
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
        if (m_config.beforeInput)
            m_config.beforeInput();
        break;
    default:
        break;
    }
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // The editor's keyboard actions see a key before the application's shortcuts: the
        // chain runs here, and only a key it leaves unconsumed may trigger a shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_config.beforeInput)
            m_config.beforeInput();
        const KeyEventResult result = m_keyHandler->onQtKeyEvent(key);
        // Stored whatever the result was, since an unhandled key must not go through the chain a
        // second time either.
        m_pendingKey = PendingKey{key->key(), key->modifiers(), key->isAutoRepeat(), result};
        // Accepting the override makes Qt deliver the key as an ordinary press instead of firing a
        // matching shortcut.
        if (result == KeyEventResult::handled || m_intentBlocker.blocks(*key))
            key->accept();
        return false;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        auto *key = static_cast<QKeyEvent *>(event);
        KeyEventResult result;
        // Key, modifiers and repeat flag must all match, so a result left from another key is not
        // reused. Without the reuse, an action that toggles something would be undone by its own
        // key press.
        if (event->type() == QEvent::KeyPress && m_pendingKey && m_pendingKey->key == key->key() &&
            m_pendingKey->modifiers == key->modifiers() && m_pendingKey->autoRepeat == key->isAutoRepeat()) {
            result = m_pendingKey->result; // the chain already ran for this key
        } else {
            result = m_keyHandler->onQtKeyEvent(key);
        }
        // Dropped after any press or release, matching or not, so that one stored result answers
        // for at most one press.
        m_pendingKey.reset();
        if (result == KeyEventResult::handled) {
            key->accept();
            return true;
        }
        // A release goes no further than the key chain; text input and blocking concern presses
        // alone.
        if (event->type() == QEvent::KeyRelease)
            return false;
        // Left unconsumed: the platform's input method takes the key.
        if (service.handleUnconsumedKey(&m_imeClient, key)) {
            key->accept();
            return true;
        }
        if (m_intentBlocker.blocks(*key)) {
            // Focus traversal, scrolling and activation keys stay with the editor.
            key->accept();
            return true;
        }
        // Nobody wanted the key, so it is left to the widget and the application.
        return false;
    }
    case QEvent::InputMethod:
        if (service.handleInputMethodEvent(&m_imeClient, static_cast<QInputMethodEvent *>(event))) {
            event->accept();
            return true;
        }
        return false;
    case QEvent::InputMethodQuery: {
        auto *query = static_cast<QInputMethodQueryEvent *>(event);
        // One event may ask for several values, each a bit in the mask: ImEnabled with
        // ImCursorPosition is 0x9, so bits 0 and 3 are answered and the rest skipped.
        for (int bit = 0; bit < 32; ++bit) {
            // The unsigned 1u matters at bit 31, which Qt uses for ImPlatformData and which a
            // signed int cannot hold as a positive value.
            const auto q = Qt::InputMethodQuery(1u << bit);
            if (query->queries() & q)
                query->setValue(q, service.inputMethodQuery(&m_imeClient, q, {}, m_widget));
        }
        query->accept();
        return true;
    }
    // Scrolling, resizing and caret moves all show up as repaints, so painting prompts the
    // geometry report. Returning false lets the widget still paint itself.
    case QEvent::Paint:
        scheduleVisualReport();
        return false;
    default:
        return false;
    }
}

} // namespace folivane
