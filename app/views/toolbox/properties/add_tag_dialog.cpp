/*
 * Builds the form for choosing a tag to add to a note and passes the chosen name to the caller's
 * onAdd; nothing here stores the tag. Picking a completion, submitting the field, pressing Add and
 * adopting a recommendation all end in submitText. The constructor first shows the strip in its
 * loading state, then starts a detached coroutine that fetches recommendations and calls
 * updateStrip again with the answer. The widget can be destroyed while that runs or inside onAdd,
 * so callbacks and the coroutine hold a QPointer and test it before touching members.
 */
#include "views/toolbox/properties/add_tag_dialog.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "theme/theme.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/tags/smart_tag_input.h"
#include "views/tags/tag_quick_popover.h"
#include "views/tags/tag_recommendation_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

AddTagDialogContent::AddTagDialogContent(AddTagDialogConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("addTagDialog"));
    setMaximumWidth(kMaxWidth);
    // A QWidget subclass paints a style sheet background only with this attribute; without it the
    // paper colour and rounded corners would not show.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#addTagDialog { background: %1; border-radius: 16px; }").arg(cssColor(m_config.paper)));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 20, 20, 16);
    col->setSpacing(12);
    auto *title = new QLabel(this);
    title->setText(S::current().toolbox_props_add_tag());
    title->setStyleSheet(QStringLiteral("color: %1; font-size: 16px; font-weight: 600;").arg(cssColor(m_config.ink)));
    col->addWidget(title);

    if (m_config.tags) {
        SmartTagInputConfig c;
        c.hintText = S::current().toolbox_props_enter_tag();
        c.textColor = m_config.ink;
        c.hintColor = m_config.secondary;
        c.listBackground = m_config.paper;
        // Tags are excluded by id, so each current name is looked up first; a name without an
        // active tag goes in as itself.
        for (const QString &name : std::as_const(m_config.currentTags))
            c.excludedTags.insert(m_config.tags->findActiveTagIdByName(name).value_or(name));
        QPointer<AddTagDialogContent> self(this);
        c.onSelected = [self](const QString &tagId) {
            if (!self)
                return;
            // The field reports an id while onAdd expects a name. If the tag can't be found, the
            // id itself is submitted.
            const std::optional<TagNode> node = self->m_config.tags->getTag(tagId);
            self->submitText(node ? node->name : tagId);
        };
        c.onSubmitted = [self](const QString &text) {
            if (self)
                self->submitText(text);
        };
        m_input = new SmartTagInput(*m_config.tags, std::move(c), this);
        col->addWidget(m_input);
    }

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancel = new QPushButton(S::current().toolbox_props_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("addTagCancel"));
    m_add = new QPushButton(S::current().toolbox_props_add(), this);
    m_add->setObjectName(QStringLiteral("addTagAdd"));
    m_add->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    col->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_config.onCancel)
            m_config.onCancel();
    });
    connect(m_add, &QPushButton::clicked, this, [this] { submitText(m_input ? m_input->field()->text() : QString()); });
    // Runs while m_loading is still true, so with a tag service the strip appears in its loading
    // state before any answer exists.
    updateStrip();
    if (m_config.tags)
        runDetachedTask(loadRecommendations(), QStringLiteral("Tag recommendations"));
    else
        m_loading = false;
}

AddTagDialogContent::~AddTagDialogContent() = default;

// Blank input and a missing onAdd are ignored, which leaves the dialog open. The trimmed name is a
// local copy, so it survives the destruction of the field it came from.
void AddTagDialogContent::submitText(const QString &text) {
    const QString name = text.trimmed();
    if (name.isEmpty() || !m_config.onAdd)
        return;
    const auto add = m_config.onAdd; // adding closes the dialog and with it this content
    add(name);
}

// Everything the request needs is copied into locals before the co_await, because this object may
// be gone when the coroutine resumes. A failed request is logged and treated as an empty answer.
QCoro::Task<void> AddTagDialogContent::loadRecommendations() {
    QPointer<AddTagDialogContent> self(this);
    TagService *tags = m_config.tags;
    const QString content = m_config.noteContent ? m_config.noteContent() : QString();
    const QStringList current = m_config.currentTags;
    const QString noteId = m_config.noteId;
    const QString title = m_config.note ? m_config.note->title() : QString();
    QList<TagRecommendation> answer;
    try {
        answer = co_await tags->getRecommendations(content, current, noteId, title, true);
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("Tag recommendations failed: ") + errorMessage(e));
        answer.clear();
    }
    if (!self) // the dialog closed meanwhile
        co_return;
    // At most five recommendations are kept. Loading must end before updateStrip runs, since an
    // empty answer removes the strip only when m_loading is false.
    self->m_recommendations = answer.mid(0, kRecommendationCount);
    self->m_loading = false;
    self->updateStrip();
}

// Brings the strip in line with m_loading and m_recommendations: it is removed when there is
// nothing to show, reconfigured if it exists, and created otherwise.
void AddTagDialogContent::updateStrip() {
    const bool wanted = m_loading || !m_recommendations.isEmpty();
    if (!wanted || !m_config.tags) {
        if (m_strip)
            m_strip->deleteLater();
        m_strip = nullptr;
        return;
    }
    TagRecommendationStripConfig c;
    const ThemeData theme = isLightColor(m_config.paper) ? Theme::getLightTheme(m_config.ink) : Theme::getDarkTheme(m_config.ink);
    c.scheme = inkColorScheme(theme.colorScheme, m_config.paper, m_config.ink);
    c.loading = m_loading;
    c.recommendations = m_recommendations;
    c.localRulesOnly = tagRecoNpBlocksAi(m_config.noteIndex, m_config.noteId);
    for (const QString &name : std::as_const(m_config.currentTags))
        c.excludedTagIds.insert(m_config.tags->findActiveTagIdByName(name).value_or(name));
    QPointer<AddTagDialogContent> self(this);
    c.adopt = [self](const TagRecommendation &r) {
        if (!self)
            return;
        // Adopting may yield no id, and then the dialog stays open with nothing submitted.
        const std::optional<QString> id = adoptRecommendedTag(*self->m_config.tags, r);
        if (!id)
            return;
        const std::optional<TagNode> node = self->m_config.tags->getTag(*id);
        self->submitText(node ? node->name : *id);
    };
    if (m_strip) {
        m_strip->setConfig(std::move(c));
        return;
    }
    m_strip = new TagRecommendationStrip(std::move(c), this);
    m_strip->setObjectName(QStringLiteral("addTagStrip"));
    // The layout holds the title at 0 and the field at 1, so index 2 puts the strip under the
    // field and above the buttons.
    static_cast<QVBoxLayout *>(layout())->insertWidget(m_input ? 2 : 1, m_strip);
}

} // namespace zd
