#pragma once
// The notice the editor page shows while handwriting cannot be recognised because the
// recogniser has no data for the user's language: on this system, the Tesseract language
// data, with the name of the package that installs it.
#include "core/ink_text/ink_text_bridge.h"

#include <QWidget>

#include <optional>

namespace zd {

// True only for a known capability that is not available for the reason "languageMissing".
bool inkLanguageMissing(const std::optional<InkTextCapability> &capability);

class InkLanguageMissingTile : public QWidget {
public:
    explicit InkLanguageMissingTile(const InkTextCapability &capability, QWidget *parent = nullptr);
};

} // namespace zd
