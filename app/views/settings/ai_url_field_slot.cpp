#include "views/settings/ai_url_field_slot.h"

#include "views/chrome/url_input_field.h"

#include <QBoxLayout>

#include <memory>
#include <utility>

namespace zd {

AiUrlFieldSlot::AiUrlFieldSlot(QBoxLayout *row, int index, QWidget *parent, QString objectName)
    : m_row(row), m_index(index), m_parent(parent), m_objectName(std::move(objectName)) {}

void AiUrlFieldSlot::rebuild(Contents contents) {
    UrlInputFieldConfig config;
    config.labelText = contents.label;
    config.initialValue = contents.address;
    config.hintText = contents.hint;
    auto self = std::make_shared<UrlInputField *>(nullptr);
    config.onChanged = [this, self, stored = std::move(contents.stored), store = std::move(contents.store)](const QString &url) {
        if (*self != m_field || (stored && url == stored()))
            return;
        if (store)
            store(url);
    };
    auto *field = new UrlInputField(std::move(config), m_parent);
    *self = field;
    field->setObjectName(m_objectName);
    // The new field is the one on screen before the old one goes: hiding the old one may take
    // its focus, and what it reports then is dropped.
    UrlInputField *old = std::exchange(m_field, field);
    if (old) {
        old->setObjectName(QString());
        m_row->replaceWidget(old, field);
        old->hide();
        old->deleteLater();
    } else {
        m_row->insertWidget(m_index, field, 1);
    }
    // Shown at once with its row, not on the layout's later turn.
    field->show();
}

} // namespace zd
