#pragma once
// The properties tab's "Add Tag" dialog: a tag field with completion from the vault's tags,
// the recommendations for the note below it, and Cancel and Add. It reports the name to add;
// the tab stores it.
#include "core/tags/recommendation/tag_recommendation.h"

#include <QCoro/QCoroTask>

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

class QPushButton;

namespace zd {

class NoteEntry;
class NoteIndex;
class SmartTagInput;
class TagRecommendationStrip;
class TagService;

struct AddTagDialogConfig {
    QColor paper, ink, secondary;
    std::shared_ptr<NoteEntry> note;
    QString noteId;
    QStringList currentTags;
    TagService *tags = nullptr;
    const NoteIndex *noteIndex = nullptr;
    std::function<QString()> noteContent;
    std::function<void(const QString &name)> onAdd;
    std::function<void()> onCancel;
};

class AddTagDialogContent : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 300;
    static constexpr int kRecommendationCount = 5;

    explicit AddTagDialogContent(AddTagDialogConfig config, QWidget *parent = nullptr);
    ~AddTagDialogContent() override;

    SmartTagInput *input() const { return m_input; }
    TagRecommendationStrip *strip() const { return m_strip; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *cancelButton() const { return m_cancel; }
    bool loading() const { return m_loading; }
    const QList<TagRecommendation> &recommendations() const { return m_recommendations; }

private:
    QCoro::Task<void> loadRecommendations();
    void updateStrip();
    void submitText(const QString &text);

    AddTagDialogConfig m_config;
    SmartTagInput *m_input = nullptr;
    TagRecommendationStrip *m_strip = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<TagRecommendation> m_recommendations;
    bool m_loading = true;
};

} // namespace zd
