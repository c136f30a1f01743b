#pragma once

#include "folivane/editor/edit_pipeline.h"
#include "folivane/model/attributed_text.h"

#include <QRegularExpression>
#include <QUrl>

#include <functional>
#include <optional>

namespace folivane {

class MutableDocument;
class ParagraphNode;

// Reading a transaction's events.
namespace EditInspector {
struct UserTypedText {
    QString nodeId;
    AttributedText text;
};
// The last typed text that ends with a space, when the caret sits right behind it.
std::optional<UserTypedText> findLastTextUserTyped(const EditEvents &events);
// The last document change is a typed " " with the caret in that text node.
bool didTypeSpace(const MutableDocument &document, const EditEvents &events);
} // namespace EditInspector

// A URI for a word that is one e-mail address or one web address (a bare host gets https://).
std::optional<QUrl> tryToParseUrl(const QString &word);
// False when the word cannot hold any address tryToParseUrl finds: it has no "://" and no dot
// followed by a letter (every domain ends in one). A cheap test before the full parse.
bool mayHoldUrl(QStringView word);

// Base of the reactions that turn a typed Markdown-like prefix into structure; the prefix
// must be the paragraph's whole text when the space after it is typed.
class ParagraphPrefixConversionReaction : public EditReaction {
public:
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;

protected:
    explicit ParagraphPrefixConversionReaction(QRegularExpression pattern) : m_pattern(std::move(pattern)) {}
    virtual void onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher, const ParagraphNode &paragraph,
                                 const QString &prefix) = 0;

private:
    QRegularExpression m_pattern;
};

class HeaderConversionReaction final : public ParagraphPrefixConversionReaction {
public:
    HeaderConversionReaction();
    // "header1" ... "header6".
    static QString getHeaderAttributionForLevel(int level);

protected:
    void onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher, const ParagraphNode &paragraph,
                         const QString &prefix) override;
};

class UnorderedListItemConversionReaction final : public ParagraphPrefixConversionReaction {
public:
    UnorderedListItemConversionReaction();

protected:
    void onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher, const ParagraphNode &paragraph,
                         const QString &prefix) override;
};

class OrderedListItemConversionReaction final : public ParagraphPrefixConversionReaction {
public:
    OrderedListItemConversionReaction();

protected:
    void onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher, const ParagraphNode &paragraph,
                         const QString &prefix) override;
};

class BlockquoteConversionReaction final : public ParagraphPrefixConversionReaction {
public:
    BlockquoteConversionReaction();

protected:
    void onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher, const ParagraphNode &paragraph,
                         const QString &prefix) override;
};

// "--- " at the start of a text node puts a rule above it.
class HorizontalRuleConversionReaction final : public EditReaction {
public:
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;
};

// "-" typed after "-" becomes an em dash.
class DashConversionReaction final : public EditReaction {
public:
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;
};

enum class LinkUpdatePolicy { preserve, update, remove };

// A web or e-mail address ended by a space or Enter becomes a link.
class LinkifyReaction final : public EditReaction {
public:
    explicit LinkifyReaction(LinkUpdatePolicy policy = LinkUpdatePolicy::preserve) : m_policy(policy) {}
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;

private:
    void extractUpstreamWordAndLinkify(EditContext &context, const QString &nodeId, int endOffset);
    LinkUpdatePolicy m_policy;
};

// Asks whether an address serves an image; answers through the callback, possibly later.
// The library does no network I/O itself: the application supplies the check.
using ImageUrlProbe = std::function<void(const QUrl &url, std::function<void(bool isImage)> done)>;

// After Enter, a paragraph that holds only an image address becomes an image once the address
// is known to serve an image; the change is a transaction of its own. Without a probe no
// address is checked and paragraphs stay as they are.
class ImageUrlConversionReaction final : public EditReaction {
public:
    // The editor given here receives the later conversion; it must outlive pending checks or
    // the reaction (checks for a destroyed reaction are dropped).
    explicit ImageUrlConversionReaction(ImageUrlProbe probe);
    ~ImageUrlConversionReaction() override;
    void react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;

private:
    ImageUrlProbe m_probe;
    std::shared_ptr<bool> m_alive;
};

// After a task is removed, pulls the tasks below it back to valid indents.
class UpdateSubTaskIndentAfterTaskDeletionReaction final : public EditReaction {
public:
    void modifyContent(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) override;
};

} // namespace folivane
