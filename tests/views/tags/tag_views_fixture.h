/*
 * Supplies the base fixture, the data builders and the click helper that the tag control tests
 * rely on. The tag service and the toast are singletons that outlive a test, so the fixture resets
 * them both before and after, and a test loads the tags it needs itself. Without that, tags,
 * providers or a toast from one test could reach the next.
 */
#pragma once
// A window and a tag service loaded in memory, shared by the tag control tests.
#include "core/overlay/app_toast.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_service.h"
#include "support/wait_until.h"
#include "theme/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <memory>


namespace zd::test {

// Answers a fixed list of recommendations.
class FixedRecommendations : public TagRecommendationProvider {
public:
    explicit FixedRecommendations(QList<TagRecommendation> answer) : m_answer(std::move(answer)) {}
    QString providerId() const override { return QStringLiteral("fixed"); }
    // Ignores its arguments and returns a copy of the list, so the same provider can answer
    // repeatedly.
    QCoro::Task<QList<TagRecommendation>> suggest(QString, QStringList, QString, QString) override {
        co_return m_answer;
    }

private:
    QList<TagRecommendation> m_answer;
};

inline TagRecommendation rec(const QString &id, std::optional<QString> suggested = std::nullopt,
                             const QString &source = QStringLiteral("rule"), QStringList reasons = {}) {
    TagRecommendation r;
    r.tagId = id;
    r.suggestedName = std::move(suggested);
    r.source = source;
    r.reasons = std::move(reasons);
    r.confidence = 0.8;
    return r;
}

// An empty name falls back to the id.
inline TagNode node(const QString &id, QStringList parents = {}, const QString &name = QString()) {
    return TagNode(id, name.isEmpty() ? id : name, std::move(parents));
}

// The fourth constructor argument is what makes the node count as deleted, so isLive() is false.
inline TagNode deletedNode(const QString &id, const QString &name) { return TagNode(id, name, {}, 1'000); }

inline ColorScheme lightScheme() { return Theme::getLightTheme(QColor::fromRgba(0xFF5B7553)).colorScheme; }

// A click as a user makes it: on the widget once it shows with a size.
inline void click(QWidget *w, QPoint at = QPoint(-1, -1)) {
    // A failed ASSERT leaves just this helper; the calling test goes on. A negative x in the
    // position stands for the widget's centre.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(waitUntil([w] { return w->isVisible() && !w->size().isEmpty(); })) << "not shown";
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at.x() < 0 ? w->rect().center() : at);
}

class TagViews : public ::testing::Test {
protected:
    void SetUp() override {
        service().unload();
        AppToast::instance().dismiss();
        window = std::make_unique<QWidget>();
        window->resize(900, 700);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    // The window goes first, so that its widgets are gone before the tags they show are unloaded.
    void TearDown() override {
        window.reset();
        service().unload();
        service().setRecommendationProviders({});
        AppToast::instance().dismiss();
    }
    static TagService &service() { return TagService::instance(); }
    static TagGraph &graph() { return service().graph(); }
    // Gives an empty string when no toast is showing.
    static QString toastText() {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }

    std::unique_ptr<QWidget> window;
};

} // namespace zd::test
