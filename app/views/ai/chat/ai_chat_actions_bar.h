#pragma once
// The strip of one-click AI actions between the chat panel's title bar and the conversation:
// continue writing, rewrite, translate (with a row of target languages), summarise and a
// "More" row with extraction, template, tag, title, reminder and related-note actions. Each
// action prepares the controller's context chips, then runs its quick action.
#include "core/ai/ai_writing_service.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QToolButton;

namespace zd {

class AiChatController;
class AiChatIconButton;
class TranslateSplitButton;

class AiChatActionsBar : public QWidget {
    Q_OBJECT
public:
    AiChatActionsBar(AiChatController *controller, const QColor &foreground, const QColor &background, bool collapsed,
                     std::function<void()> onShowTemplatePicker, bool templateMode, QWidget *parent = nullptr);

    // The panel passes these again on each rebuild; the open rows survive.
    void setCollapsed(bool collapsed);
    void setTemplateMode(bool templateMode);
    void setController(AiChatController *controller);
    bool collapsed() const { return m_collapsed; }

    // ---- State ----
    bool languagePickerOpen() const { return m_languagePickerOpen; }
    bool moreOpen() const { return m_moreOpen; }
    const QString &capturedSelection() const { return m_capturedSelection; }

    // ---- Operations ----
    void triggerAction(const QString &actionId);
    void executeTranslate();
    void toggleLanguagePicker();
    void selectLanguage(AiTranslateLanguage language);
    AiTranslateLanguage savedLanguage() const;
    bool hasSelection() const;

    // ---- Controls ----
    // The pill of a quick action id ("continueWriting", ..., "template" for the AI Template
    // pill, "more" for the More pill); null when it has none.
    AiChatIconButton *pill(const QString &id) const;
    TranslateSplitButton *translateButton() const { return m_translate; }
    QWidget *languageRow() const { return m_languageRow; }
    QWidget *moreRow() const { return m_moreRow; }
    QList<QToolButton *> languageChips() const { return m_languageChips; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AiChatIconButton *makePill(const QString &id, char32_t glyph, const QString &label, QWidget *row,
                               std::function<void()> onTap);
    void stylePill(AiChatIconButton *pill, const QString &label, bool enabled, bool active);
    void refresh();
    QString selectedText() const;
    void toggleSelectionAndTranslate(AiTranslateLanguage language, const QString &text);

    QPointer<AiChatController> m_controller;
    QMetaObject::Connection m_listener;
    QColor m_foreground;
    QColor m_background;
    bool m_collapsed;
    std::function<void()> m_onShowTemplatePicker;
    bool m_templateMode;

    bool m_languagePickerOpen = false;
    bool m_moreOpen = false;
    QString m_capturedSelection;

    QWidget *m_content = nullptr;
    QWidget *m_mainRow = nullptr;
    QWidget *m_languageRow = nullptr;
    QWidget *m_moreRow = nullptr;
    TranslateSplitButton *m_translate = nullptr;
    QList<std::pair<QString, AiChatIconButton *>> m_pills;
    QList<std::pair<QString, QString>> m_pillLabels;
    QList<QToolButton *> m_languageChips;
};

} // namespace zd
