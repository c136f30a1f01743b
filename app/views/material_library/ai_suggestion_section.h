#pragma once
// "AI Pick" under the sticker panel's header: on request the decoration suggester proposes
// four stickers of the existing packs for the open note, shown as small previews with their
// reasons as tooltips; a tapped one goes to the panel's pick action. Nothing is generated.
#include "core/decorations/decoration_suggester.h"
#include "views/stickers/sticker_panel_sections.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;

namespace zd {

class AiSuggestionSection : public QWidget {
    Q_OBJECT
public:
    enum class AiSuggestStatus { idle, loading, results, error };
    static constexpr int kCount = 4;

    AiSuggestionSection(AiSuggestionInputs inputs, DecorationSuggester &suggester, QWidget *parent = nullptr);
    ~AiSuggestionSection() override;

    AiSuggestStatus status() const { return m_status; }
    const QList<DecorationSuggestion> &suggestions() const { return m_suggestions; }

    QCoro::Task<void> runSuggest();
    void dismiss();
    // The language code the suggester is asked with: the interface locale's language.
    static QString interfaceLanguageCode();

signals:
    void statusChanged();

private:
    void setStatus(AiSuggestStatus status);
    void rebuild();
    QWidget *buildTile(const DecorationSuggestion &suggestion, QWidget *parent);
    QWidget *dismissButton(QWidget *parent);

    AiSuggestionInputs m_inputs;
    DecorationSuggester &m_suggester;
    QColor m_ink;
    AiSuggestStatus m_status = AiSuggestStatus::idle;
    QList<DecorationSuggestion> m_suggestions;
    int m_serial = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QWidget *m_content = nullptr;
    QHBoxLayout *m_root = nullptr;
};

} // namespace zd
