/*
 * Declares two policies that react on their own to focus and selection, and a controller with its
 * opener that act when asked. Controllers, openers and focus nodes are held through QPointer, so
 * they may be destroyed before their users. The selection policy instead keeps plain references to
 * the editor and the selection notifier, and both must outlive it. Input-method clients and
 * configurations come from factories that are called at the moment of opening.
 */
#pragma once
// When the editor holds the shared input-method connection: tied to focus, to the document
// selection, and opened on request through the software keyboard controller.
#include "folivane/editor/composer.h"
#include "folivane/input/focus_node.h"
#include "folivane/input/folivane_ime.h"

#include <QObject>
#include <QPointer>

#include <functional>

namespace folivane {

class Editor;
class SoftwareKeyboardOpener;

using ImeClientFactory = std::function<DeltaTextInputClient *()>;
using TextInputConfigurationFactory = std::function<TextInputConfiguration()>;

// Lets the editor view open the input-method connection (and the on-screen keyboard).
class SoftwareKeyboardController final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Null when no opener is attached or the attached one has been destroyed.
    SoftwareKeyboardOpener *delegate() const { return m_delegate; }
    // Replaces an earlier opener without telling it, which is why a dying opener checks who is
    // attached before it detaches.
    void attach(SoftwareKeyboardOpener *opener) { m_delegate = opener; }
    void detach() { m_delegate = nullptr; }
    void open();
    bool isConnectedToIme() const;

private:
    QPointer<SoftwareKeyboardOpener> m_delegate;
};

// Attaches itself to the controller on construction and carries the controller's requests to
// FolivaneIme under its own input id.
class SoftwareKeyboardOpener final : public QObject {
    Q_OBJECT
public:
    SoftwareKeyboardOpener(SoftwareKeyboardController *controller, FolivaneImeInputId imeInputId,
                           ImeClientFactory imeClientFactory, TextInputConfigurationFactory configurationFactory,
                           QObject *parent = nullptr);
    ~SoftwareKeyboardOpener() override;

    void setController(SoftwareKeyboardController *controller);
    // Just stores the id; ownership and connection are looked at again on the next call that uses
    // it.
    void setImeInputId(const FolivaneImeInputId &id) { m_id = id; }
    void open();
    bool isConnectedToIme() const;
    bool ownsIme() const;

private:
    QPointer<SoftwareKeyboardController> m_controller;
    FolivaneImeInputId m_id;
    ImeClientFactory m_clientFactory;
    TextInputConfigurationFactory m_configurationFactory;
};

// With these defaults the connection survives a move from primary to non-primary focus and ends
// when focus is lost altogether.
struct ImeFocusPolicyFlags {
    bool imeOnPrimaryFocus = true;
    bool imeOffWithoutPrimaryFocus = false;
    // Takes effect when imeOffWithoutPrimaryFocus has not already closed the connection in the
    // same focus change.
    bool imeOnNonPrimaryFocus = true;
    bool imeOffWithoutFocus = true;
};

class ImeFocusPolicy final : public QObject {
    Q_OBJECT
public:
    ImeFocusPolicy(FocusNode *focusNode, FolivaneImeInputId imeInputId, ImeClientFactory imeClientFactory,
                   TextInputConfigurationFactory platformConfiguration, ImeFocusPolicyFlags flags = {},
                   QObject *parent = nullptr);
    ~ImeFocusPolicy() override;

    void setFocusNode(FocusNode *focusNode);
    void setImeInputId(const FolivaneImeInputId &id) { m_id = id; }
    void onFocusChange();

private:
    void openWhenPossible();

    QPointer<FocusNode> m_focusNode;
    // Has meaning only together with the node in m_focusNode that issued it.
    FocusNode::ListenerId m_listener = 0;
    FolivaneImeInputId m_id;
    ImeClientFactory m_clientFactory;
    TextInputConfigurationFactory m_configuration;
    ImeFocusPolicyFlags m_flags;
};

struct SelectionImePolicyFlags {
    bool imeOnSelection = true;
    // Off by default, so clearing the selection leaves the connection open.
    bool imeOffWithoutSelection = false;
    // Acts on the change from attached to detached; an input that was not attached before keeps
    // its selection.
    bool selectionOffWithoutIme = true;
    bool selectionOffWithoutFocus = true;
};

class DocumentSelectionOpenAndCloseImePolicy final : public QObject {
    Q_OBJECT
public:
    DocumentSelectionOpenAndCloseImePolicy(FocusNode *focusNode, Editor &editor,
                                           PausableValueNotifier<std::optional<DocumentSelection>> &selectionNotifier,
                                           FolivaneImeInputId imeInputId, ImeClientFactory imeClientFactory,
                                           TextInputConfigurationFactory platformConfiguration,
                                           SelectionImePolicyFlags flags = {}, QObject *parent = nullptr);
    ~DocumentSelectionOpenAndCloseImePolicy() override;

    void setImeInputId(const FolivaneImeInputId &id);
    void onSelectionChange();
    void onConnectionChange();
    void onFocusChange();

private:
    QPointer<FocusNode> m_focusNode;
    FocusNode::ListenerId m_focusListener = 0;
    Editor &m_editor;
    // The destructor removes its listener from this notifier, so the notifier must still exist
    // then.
    PausableValueNotifier<std::optional<DocumentSelection>> &m_selection;
    int m_selectionListener = 0;
    FolivaneImeInputId m_id;
    ImeClientFactory m_clientFactory;
    TextInputConfigurationFactory m_configuration;
    SelectionImePolicyFlags m_flags;
    // The attachment state seen last, against which onConnectionChange detects a lost connection.
    bool m_wasAttached = false;
};

} // namespace folivane
