/*
 * Gives the canvas tests small documents and a view that runs on them. A test fills data, calls
 * open, and then drives the view through state() or with events, while the host's callbacks count
 * and store what the view reports. The document is shared with the view, so a test can edit or
 * check it at any time through data.
 */
#pragma once
// A canvas view in a shown window with a recording host, for the canvas view tests.
#include "core/canvas/canvas_data.h"
#include "core/overlay/app_toast.h"
#include "utils/json_util.h"
#include "views/canvas/infinite_canvas_widget.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QPushButton>
#include <QTest>

#include <memory>

namespace zd::test {

inline CanvasNode makeNode(const QString &id, double x = 0, double y = 0, double w = 200, double h = 120) {
    CanvasNode n;
    n.id = id;
    n.x = x, n.y = y, n.width = w, n.height = h;
    return n;
}

inline CanvasEdge makeEdge(const QString &id, const QString &from, const QString &to) {
    CanvasEdge e;
    e.id = id;
    e.fromNode = from;
    e.toNode = to;
    return e;
}

struct CanvasHarness {
    std::shared_ptr<CanvasData> data = std::make_shared<CanvasData>();
    int changes = 0;
    int undos = 0;
    int redos = 0;
    int exits = 0;
    // Kept as text because the document itself goes on changing after the report.
    QList<QByteArray> stored; // the JSON text of every reported change
    QList<CanvasViewport> viewports;
    // Declared last so that the view is destroyed first, while the counters and lists its
    // callbacks write to still exist.
    std::unique_ptr<InfiniteCanvasWidget> view;

    // The callbacks hold this harness by pointer, so it must stay in place and outlive the view
    // that gets the host.
    InfiniteCanvasHost host() {
        InfiniteCanvasHost h;
        h.onChanged = [this](CanvasData &d) {
            ++changes;
            EXPECT_EQ(&d, data.get()) << "the host gets its own document back";
            stored << dumpJson(d.toJson());
        };
        h.onUndo = [this] { ++undos; };
        h.onRedo = [this] { ++redos; };
        h.onExit = [this] { ++exits; };
        h.onViewportChanged = [this](const CanvasViewport &v) { viewports << v; };
        return h;
    }

    InfiniteCanvasWidget &open(InfiniteCanvasHost h, QSize size = QSize(800, 600)) {
        view = std::make_unique<InfiniteCanvasWidget>(data, std::move(h));
        view->resize(size);
        view->show();
        // EXPECT, as ASSERT needs a function that returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->activateWindow();
        view->setFocus();
        return *view;
    }
    InfiniteCanvasWidget &open() { return open(host()); }
    // Valid only after open, since there is no view before.
    InfiniteCanvasWidgetState &state() { return view->state(); }
    QString lastToast() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
};

} // namespace zd::test
