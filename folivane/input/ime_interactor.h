#pragma once
// Puts the editor on the platform's input method: builds the document input client and its
// delta editor, chains the client decorators, runs the focus and selection policies and the
// hardware key chain, reports caret geometry, and answers the platform's editing selectors.
#include "folivane/editor/pausable_value_notifier.h"
#include "folivane/input/document_ime_input_client.h"
#include "folivane/input/hardware_key_handler.h"
#include "folivane/input/ime_policies.h"
#include "folivane/input/intent_blocker.h"

#include <QObject>
#include <QPointer>

#include <map>
#include <memory>

namespace folivane {

struct FolivaneImeConfiguration {
    bool autocorrectEnabled = true;
    bool suggestionsEnabled = true;
    KeyboardAppearance keyboardAppearance = KeyboardAppearance::light;
    TextInputAction keyboardAction = TextInputAction::newline;

    bool operator==(const FolivaneImeConfiguration &other) const {
        return keyboardAppearance == other.keyboardAppearance && keyboardAction == other.keyboardAction;
    }
    TextInputConfiguration toTextInputConfiguration(qint64 viewId) const;
};

struct FolivaneImePolicies {
    bool imeOnPrimaryFocus = true;
    bool imeOffWithoutPrimaryFocus = false;
    bool imeOnNonPrimaryFocus = true;
    bool imeOffWithoutFocus = true;
    bool imeOnSelection = true;
    bool imeOffWithoutSelection = false;

    bool operator==(const FolivaneImePolicies &) const = default;
};

using SelectorHandler = std::function<void(const FolivaneContext &)>;
using SelectorActions = std::map<QString, SelectorHandler>;

// The platform's text-editing selector names and the document actions that answer them.
const SelectorActions &defaultFolivaneImeSelectorHandlers();

namespace SelectorHandlers {
void moveLeft(const FolivaneContext &c);
void moveRight(const FolivaneContext &c);
void moveUp(const FolivaneContext &c);
void moveDown(const FolivaneContext &c);
void moveWordLeft(const FolivaneContext &c);
void moveWordRight(const FolivaneContext &c);
void moveToLeftEndOfLine(const FolivaneContext &c);
void moveToRightEndOfLine(const FolivaneContext &c);
void moveToBeginningOfParagraph(const FolivaneContext &c);
void moveToEndOfParagraph(const FolivaneContext &c);
void moveToBeginningOfDocument(const FolivaneContext &c);
void moveToEndOfDocument(const FolivaneContext &c);
void moveLeftAndModifySelection(const FolivaneContext &c);
void moveRightAndModifySelection(const FolivaneContext &c);
void moveUpAndModifySelection(const FolivaneContext &c);
void moveDownAndModifySelection(const FolivaneContext &c);
void moveWordLeftAndModifySelection(const FolivaneContext &c);
void moveWordRightAndModifySelection(const FolivaneContext &c);
void moveToLeftEndOfLineAndModifySelection(const FolivaneContext &c);
void moveToRightEndOfLineAndModifySelection(const FolivaneContext &c);
void moveParagraphBackwardAndModifySelection(const FolivaneContext &c);
void moveParagraphForwardAndModifySelection(const FolivaneContext &c);
void moveToBeginningOfDocumentAndModifySelection(const FolivaneContext &c);
void moveToEndOfDocumentAndModifySelection(const FolivaneContext &c);
void indentListItem(const FolivaneContext &c);
void unIndentListItem(const FolivaneContext &c);
void insertNewLine(const FolivaneContext &c);
void deleteBackward(const FolivaneContext &c);
void deleteForward(const FolivaneContext &c);
void deleteWordBackward(const FolivaneContext &c);
void deleteWordForward(const FolivaneContext &c);
void deleteToBeginningOfLine(const FolivaneContext &c);
void deleteToEndOfLine(const FolivaneContext &c);
void scrollToBeginningOfDocument(const FolivaneContext &c);
void scrollToEndOfDocument(const FolivaneContext &c);
void scrollPageUp(const FolivaneContext &c);
void scrollPageDown(const FolivaneContext &c);
} // namespace SelectorHandlers

using BoolNotifier = PausableValueNotifier<bool>;

struct FolivaneImeInteractorConfig {
    FocusNode *focusNode = nullptr;
    const FolivaneContext *editContext = nullptr;
    bool selectionOffWithoutFocus = true;
    bool selectionOffWithoutIme = true;
    SoftwareKeyboardController *softwareKeyboardController = nullptr;
    QString inputName;
    FolivaneImePolicies imePolicies;
    FolivaneImeConfiguration imeConfiguration;
    DeltaTextInputClientDecorator *clientDecorator = nullptr;
    BoolNotifier *isImeConnected = nullptr;
    std::vector<KeyboardAction> keyboardActions;
    SelectorActions selectorActions = defaultFolivaneImeSelectorHandlers();
    // Install an event filter on the focus node's widget; off when the view hands the events
    // over itself (handleEvent).
    bool filterWidgetEvents = true;
    // Runs before a key or input-method event is handled (brings the layout up to date).
    std::function<void()> beforeInput;
};

class FolivaneImeInteractor final : public QObject {
    Q_OBJECT
public:
    // Acts on the focus node's widget: its key, input-method and paint events.
    explicit FolivaneImeInteractor(FolivaneImeInteractorConfig config, QObject *parent = nullptr);
    ~FolivaneImeInteractor() override;

    // A new configuration, as a rebuild of the view would hand it.
    void update(FolivaneImeInteractorConfig config);

    const FolivaneImeInteractorConfig &config() const { return m_config; }
    bool isAttachedToIme() const;
    const FolivaneImeInputId &imeId() const { return m_myImeId; }
    DocumentImeInputClient &documentImeClient() { return *m_documentImeClient; }
    DeltaTextInputClientDecorator &imeClient() { return m_imeClient; }
    const TextInputConfiguration &textInputConfiguration() const { return m_textInputConfiguration; }
    void onPerformSelector(const QString &selectorName);
    std::optional<QRectF> computeCaretRectInViewportSpace() const;
    // A frame went out: report the editable's geometry and caret to the input method.
    void scheduleVisualReport();

    // A key, input-method, query or paint event of the editor widget; true when consumed.
    bool handleEvent(QEvent *event);
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool dispatchEvent(QEvent *event);
    void setupDocumentImeInputClient();
    void configureImeClientDecorators();
    void onSharedImeChange();
    void reportVisualInformationToIme();
    void reportSizeAndTransformToIme();
    void reportCaretRectToIme();
    void buildPolicies();
    QWidget *widget() const;

    FolivaneImeInteractorConfig m_config;
    FolivaneImeInputId m_myImeId;
    ConnectionNotifier m_connectionNotifier;
    TextInputConfiguration m_textInputConfiguration;
    std::unique_ptr<DocumentImeInputClient> m_documentImeClient;
    DeltaTextInputClientDecorator m_imeClient;
    DeltaTextInputClientDecorator m_ownDecorator;
    std::unique_ptr<FolivaneHardwareKeyHandler> m_keyHandler;
    IntentBlocker m_intentBlocker{appleBlockedIntents};
    std::unique_ptr<DocumentSelectionOpenAndCloseImePolicy> m_selectionPolicy;
    std::unique_ptr<ImeFocusPolicy> m_focusPolicy;
    std::unique_ptr<SoftwareKeyboardOpener> m_opener;
    QPointer<QWidget> m_widget;
    bool m_reportScheduled = false;
    struct PendingKey {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool autoRepeat;
        KeyEventResult result;
    };
    // The chain's answer for a key whose shortcut-override phase already ran it.
    std::optional<PendingKey> m_pendingKey;
};

} // namespace folivane
