/*
 * Puts a real FolivaneView on top of the default editor, so that a test covers the whole way from
 * a Qt event to the document. A test calls focusEditor, sets a selection with select, sends events
 * to target() and compares dump() with the expected text. Time for the gestures comes from clock,
 * which the test moves on by hand.
 */
#pragma once
// An editor view over a document with the desktop input wired in, shown offscreen: the
// editor as the user meets it, driven with real events in tests and benchmarks.
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/editor.h"
#include "folivane/input/desktop_input.h"
#include "folivane/layout/block_components.h"
#include "folivane/model/document_dump.h"
#include "folivane/model/mutable_document.h"

#include <QApplication>

#include <ostream>

// Readable QString values in test failures.
inline void PrintTo(const QString &value, std::ostream *os) { *os << '"' << value.toStdString() << '"'; }

namespace folivane::testing {

struct EditorHarness {
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    ManualInputClock clock;
    std::unique_ptr<FolivaneView> view;

    explicit EditorHarness(std::vector<DocumentNodePtr> nodes, std::vector<ContentTapDelegateFactory> tapFactories = {}) {
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
        Folivane config;
        config.editor = editor.get();
        config.inputName = QStringLiteral("harness");
        config.componentBuilders = defaultComponentBuilders();
        FolivaneDesktopInputOptions options;
        // Whether two presses make a double click then depends on the test's clock and not on how
        // fast the machine runs.
        options.clock = &clock;
        options.contentTapDelegateFactories = std::move(tapFactories);
        // Has to come before the config is moved into the view, which is built from it.
        useDesktopInput(config, std::move(options));
        view = std::make_unique<FolivaneView>(std::move(config));
        view->resize(600, 800);
        view->show();
        view->ensureLaidOut();
    }

    // The view goes first, while the editor and the clock that it was given as plain pointers
    // still exist.
    ~EditorHarness() { view.reset(); }

    QWidget *target() const { return view->viewport(); }
    // The casts in these two accessors hold because useDesktopInput set up the view's input.
    FolivaneDesktopTextInput &textInput() const { return *static_cast<FolivaneDesktopTextInput *>(view->textInputSystem()); }
    FolivaneDesktopGestures &gestures() const { return *static_cast<FolivaneDesktopGestures *>(view->gestureInteractor()); }
    bool isAttachedToIme() const { return textInput().imeInteractor().isAttachedToIme(); }

    void focusEditor() {
        QApplication::setActiveWindow(view.get());
        view->activateWindow();
        target()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }

    void select(const DocumentSelection &selection) {
        // Goes through the editor and not straight to the composer, so the change runs as a
        // transaction like a user's.
        editor->execute(std::make_shared<ChangeSelectionRequest>(selection, SelectionChangeType::placeCaret));
    }

    QString dump() const { return dumpDocument(*document, composer->selection(), composer->composingRegion().value()); }

    // The viewport point of a document position (on the caret, at its vertical middle).
    QPoint pointOf(const DocumentPosition &position) const {
        // An edit may have left the layout out of date, and the rectangle is only of use if it
        // matches the present text.
        view->ensureLaidOut();
        const auto rect = view->documentLayout().getRectForPosition(position);
        if (!rect)
            return {};
        return view->documentToViewport(QPointF(rect->left() + 0.5, rect->center().y())).toPoint();
    }
};

} // namespace folivane::testing
