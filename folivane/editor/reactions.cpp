/*
 * Reads the events of an edit and answers with further edits: typed prefixes become headers, list
 * items or quotes, hyphens become dashes and rules, addresses become links or images, and task
 * indents are lowered after a deletion. EditInspector decides from the event list whether the user
 * just typed, and the prefix reactions share that test through their base class. Conversions go
 * out through the dispatcher as one batch, in which later requests build on the result of earlier
 * ones. LinkifyReaction instead replaces the node in the document itself, and the image conversion
 * waits for its probe's answer.
 */
#include "folivane/editor/reactions.h"

#include "folivane/editor/composer_commands.h"
#include "folivane/editor/edit_context.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/newline_commands.h"
#include "folivane/editor/requests.h"
#include "folivane/editor/text_tools.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"


#include <typeinfo>

namespace folivane {

namespace {

// Reactions look at every event of a transaction, thousands after a long paste or delete:
// they classify events through the virtual kind calls, not dynamic casts.
const DocumentChange *changeOf(const EditEventPtr &event) { return event->documentChange(); }

// The offset counts in the node's text as it will be once the earlier requests of the same batch
// have run.
EditRequestPtr caretRequest(const QString &nodeId, int offset, SelectionChangeType type, const QString &reason) {
    return std::make_shared<ChangeSelectionRequest>(DocumentSelection::collapsed({nodeId, TextNodePosition(offset)}), type,
                                                    reason);
}

// One e-mail address: local@domain.tld.
const QRegularExpression &emailPattern() {
    // Domain labels start and end with a letter or digit and the last one has two letters or more,
    // so a full stop or hyphen right behind an address stays out of the match.
    static const QRegularExpression re(QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)"
                                                      R"((?:\.[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?)*\.[A-Za-z]{2,})"));
    return re;
}

// Web addresses: with a scheme, or (loose) a bare host with a dot and a top-level domain.
const QRegularExpression &schemeUrlPattern() {
    // Runs up to the next whitespace, angle bracket or double quote, so punctuation right behind
    // an address is captured as well; findAll then cuts off full stops and commas.
    static const QRegularExpression re(QStringLiteral(R"((?:https?|ftp)://[^\s<>"]+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &bareUrlPattern() {
    // The lookbehind keeps a match from starting inside a word or just after an @ sign, so the
    // domain of an e-mail address is not taken for a host. The last label needs two letters: "e.g"
    // gives no match, while "host.tld:80/a" matches as a whole.
    static const QRegularExpression re(
        QStringLiteral(R"((?<![@\w.\-])(?:[A-Za-z0-9](?:[A-Za-z0-9\-]*[A-Za-z0-9])?\.)+[A-Za-z]{2,}(?::\d{1,5})?(?:[/?#][^\s<>"]*)?)"));
    return re;
}

// The text may be shorter than the match because trailing marks are trimmed; start is the match's
// offset in the searched text.
struct Found {
    QString text;
    qsizetype start;
};

// Loops so that mixed endings go too: "x.yz.," loses the comma and then the full stop. Other
// marks, such as an exclamation mark, stay.
QString trimTrailingPeriod(QString s) {
    while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(',')))
        s.chop(1);
    return s;
}

std::vector<Found> findAll(const QRegularExpression &re, const QString &text) {
    std::vector<Found> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        auto m = it.next();
        out.push_back({trimTrailingPeriod(m.captured(0)), m.capturedStart(0)});
    }
    return out;
}

// Addresses with a scheme come first and bare hosts after them, so the result is not in text order
// when both occur.
std::vector<Found> findUrls(const QString &text, bool loose) {
    std::vector<Found> urls = findAll(schemeUrlPattern(), text);
    if (loose) {
        // The bare pattern also hits the host within an address that has a scheme. Matches that
        // start inside an address already found are dropped; otherwise one address would count as
        // two, and tryToParseUrl wants exactly one.
        for (const auto &bare : findAll(bareUrlPattern(), text)) {
            bool inside = false;
            for (const auto &u : urls)
                if (bare.start >= u.start && bare.start < u.start + u.text.size())
                    inside = true;
            if (!inside && !text.mid(bare.start - 1, 1).contains(QLatin1Char('@')))
                urls.push_back(bare);
        }
    }
    return urls;
}

} // namespace

// A cheap test that may say yes too often but does not turn away what the patterns would match,
// since these need a scheme separator or a dot followed by a letter. "3.14" and "end." give false;
// "host.tld" gives true, and so does "e.g".
bool mayHoldUrl(QStringView word) {
    if (word.contains(u"://"))
        return true;
    // Stopping one short of the end keeps the look at the next character in range when the dot
    // comes last.
    for (qsizetype i = word.indexOf(QLatin1Char('.')); i >= 0 && i + 1 < word.size();
         i = word.indexOf(QLatin1Char('.'), i + 1)) {
        const char16_t next = word[i + 1].unicode();
        if ((next >= u'a' && next <= u'z') || (next >= u'A' && next <= u'Z'))
            return true;
    }
    return false;
}

// Tries the forms in order: a single e-mail address becomes a mailto URL, a single web address
// keeps its scheme or gains https, and failing both, a word with "://" is parsed as it stands,
// which admits schemes that the patterns do not list.
std::optional<QUrl> tryToParseUrl(const QString &word) {
    // Every address form below needs a scheme or a domain: without either the word is plain
    // text, answered without running the patterns.
    if (!mayHoldUrl(word))
        return std::nullopt;
    const auto emails = findAll(emailPattern(), word);
    if (emails.size() == 1) {
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(emails.front().text);
        return url;
    }
    const auto urls = findUrls(word, true);
    if (urls.size() == 1) {
        QUrl url(word, QUrl::StrictMode);
        // A valid parse with a scheme is not enough: "host.tld:80" parses as a URL whose scheme is
        // "host.tld". Asking for "://" as well sends such a word on to get https put in front.
        if (url.isValid() && !url.scheme().isEmpty() && word.contains(QStringLiteral("://")))
            return url;
        QUrl withScheme(QStringLiteral("https://") + word, QUrl::StrictMode);
        if (withScheme.isValid())
            return withScheme;
        return std::nullopt;
    }
    if (word.contains(QStringLiteral("://"))) {
        QUrl url(word, QUrl::TolerantMode);
        if (url.isValid())
            return url;
    }
    return std::nullopt;
}

// ---- EditInspector

namespace EditInspector {

// Judges by the last insertion only. It must end in a space, and the first selection change after
// it must put a collapsed caret right behind the inserted text in the same node: 2 characters
// inserted at offset 3 need the caret at 5. An insertion that leaves the caret elsewhere does not
// count as typing.
std::optional<UserTypedText> findLastTextUserTyped(const EditEvents &events) {
    for (size_t i = events.size(); i-- > 0;) {
        auto *insertion = changeAs<TextInsertionEvent>(changeOf(events[i]));
        if (!insertion)
            continue;
        if (!insertion->text().text().endsWith(QLatin1Char(' ')))
            return std::nullopt;
        for (size_t j = i; j < events.size(); ++j) {
            auto *sel = dynamic_cast<const SelectionChangeEvent *>(events[j].get());
            if (!sel)
                continue;
            if (sel->newSelection && sel->newSelection->isCollapsed() &&
                sel->newSelection->extent().nodeId() == insertion->nodeId() &&
                sel->newSelection->extent().nodePosition().isText() &&
                sel->newSelection->extent().nodePosition().asText().offset() ==
                    insertion->offset() + insertion->text().length())
                return UserTypedText{insertion->nodeId(), insertion->text()};
            return std::nullopt;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Walks back to the last document change, which must be the insertion of a single space. A
// selection change logged after it must have its extent in the same node; when there are several,
// the latest counts. Unlike findLastTextUserTyped, this does not compare the caret's offset.
bool didTypeSpace(const MutableDocument &document, const EditEvents &events) {
    if (events.size() < 2)
        return false;
    const SelectionChangeEvent *selection = nullptr;
    for (size_t i = events.size(); i-- > 0;) {
        if (auto *sel = changeOf(events[i]) ? nullptr : dynamic_cast<const SelectionChangeEvent *>(events[i].get())) {
            if (!selection)
                selection = sel;
            continue;
        }
        const DocumentChange *change = changeOf(events[i]);
        if (!change)
            continue;
        auto *insertion = changeAs<TextInsertionEvent>(change);
        if (!insertion || insertion->text().text() != QStringLiteral(" ") || !selection || !selection->newSelection ||
            selection->newSelection->extent().nodeId() != insertion->nodeId())
            return false;
        return bool(nodeAs<TextNode>(document.getNodeById(insertion->nodeId())));
    }
    return false;
}

} // namespace EditInspector

// ---- prefix conversions

void ParagraphPrefixConversionReaction::react(EditContext &context, RequestDispatcher &dispatcher,
                                              const EditEvents &changeList) {
    // Common frame of the prefix conversions: a subclass supplies the pattern and acts in
    // onPrefixMatched. The pattern runs over the whole paragraph, not just the typed part, so one
    // that ends in $ matches only while the prefix is all the paragraph holds.
    const auto typed = EditInspector::findLastTextUserTyped(changeList);
    if (!typed)
        return;
    auto paragraph = nodeAs<ParagraphNode>(context.document().getNodeById(typed->nodeId));
    if (!paragraph)
        return;
    const auto match = m_pattern.match(paragraph->text().text());
    if (match.hasMatch())
        onPrefixMatched(context, dispatcher, *paragraph, match.captured(0));
}

HeaderConversionReaction::HeaderConversionReaction()
    : ParagraphPrefixConversionReaction(QRegularExpression(QStringLiteral(R"(^#{1,6}\s+$)"))) {}

QString HeaderConversionReaction::getHeaderAttributionForLevel(int level) {
    // Levels out of range are pulled to the nearer end: 0 gives "header1" and 9 gives "header6".
    return QStringLiteral("header%1").arg(std::clamp(level, 1, 6));
}

void HeaderConversionReaction::onPrefixMatched(EditContext &, RequestDispatcher &dispatcher,
                                               const ParagraphNode &paragraph, const QString &prefix) {
    // For "## " the level is 2, the first space is at 2 and the range ends at 3, which covers the
    // prefix.
    const int level = int(prefix.count(QLatin1Char('#')));
    const int space = int(paragraph.text().text().indexOf(QLatin1Char(' ')));
    // The prefix may end in other whitespace, such as a tab. Without a plain space the whole text
    // goes, which is the prefix alone because the pattern is anchored at both ends.
    const int end = space < 0 ? paragraph.text().length() : space + 1;
    const DocumentSelection range = paragraph.selectionBetween(0, end);
    // The order matters: the prefix is selected before it is deleted, and the caret goes to 0 last
    // because the offsets behind the prefix are gone by then.
    dispatcher.execute(requests(
        std::make_shared<ChangeParagraphBlockTypeRequest>(paragraph.id(), getHeaderAttributionForLevel(level)),
        std::make_shared<ChangeSelectionRequest>(range, SelectionChangeType::expandSelection, SelectionReason::contentChange),
        std::make_shared<DeleteContentRequest>(range.toRange()),
        std::make_shared<ChangeSelectionRequest>(paragraph.selectionAt(0), SelectionChangeType::deleteContent,
                                                 SelectionReason::userInteraction)));
}

UnorderedListItemConversionReaction::UnorderedListItemConversionReaction()
    : ParagraphPrefixConversionReaction(QRegularExpression(QStringLiteral(R"(^\s*[*-]\s+$)"))) {}

void UnorderedListItemConversionReaction::onPrefixMatched(EditContext &, RequestDispatcher &dispatcher,
                                                          const ParagraphNode &paragraph, const QString &) {
    // The pattern spans the whole paragraph, so starting the item with empty text loses nothing
    // but the marker. The item takes over the paragraph's id, which lets the caret request name
    // it.
    dispatcher.execute(requests(
        std::make_shared<ReplaceNodeRequest>(paragraph.id(), ListItemNode::unordered(paragraph.id(), AttributedText())),
        caretRequest(paragraph.id(), 0, SelectionChangeType::placeCaret, SelectionReason::contentChange)));
}

OrderedListItemConversionReaction::OrderedListItemConversionReaction()
    : ParagraphPrefixConversionReaction(QRegularExpression(QStringLiteral(R"(^\s*\d+[.)]\s+$)"))) {}

void OrderedListItemConversionReaction::onPrefixMatched(EditContext &context, RequestDispatcher &dispatcher,
                                                        const ParagraphNode &paragraph, const QString &prefix) {
    const QString digits = QRegularExpression(QStringLiteral(R"(\d+)")).match(prefix).captured(0);
    bool ok = false;
    const qlonglong number = digits.toLongLong(&ok);
    // A run of digits too long for 64 bits does not convert, and the paragraph stays as typed.
    if (!ok)
        return;
    // 0 or 1 starts a list anywhere. A higher number must continue one: "3. " converts only right
    // after an ordered item whose ordinal is 2, so a sentence that opens with some other number is
    // left alone.
    if (number > 1) {
        auto &document = context.document();
        auto before = nodeAs<ListItemNode>(document.getNodeBeforeById(paragraph.id()));
        if (!before || before->type() != ListItemType::ordered ||
            number != computeListItemOrdinalValue(*before, document) + 1)
            return;
    }
    dispatcher.execute(requests(
        std::make_shared<ReplaceNodeRequest>(paragraph.id(), ListItemNode::ordered(paragraph.id(), AttributedText())),
        caretRequest(paragraph.id(), 0, SelectionChangeType::placeCaret, SelectionReason::contentChange)));
}

// Takes exactly one whitespace character after the mark, where the list patterns accept several.
BlockquoteConversionReaction::BlockquoteConversionReaction()
    : ParagraphPrefixConversionReaction(QRegularExpression(QStringLiteral(R"(^>\s$)"))) {}

void BlockquoteConversionReaction::onPrefixMatched(EditContext &, RequestDispatcher &dispatcher,
                                                   const ParagraphNode &paragraph, const QString &) {
    dispatcher.execute(requests(
        std::make_shared<ReplaceNodeRequest>(
            paragraph.id(), std::make_shared<ParagraphNode>(paragraph.id(), AttributedText(),
                                                            QVariantMap{{NodeMetadata::blockType, BlockTypes::blockquote}})),
        caretRequest(paragraph.id(), 0, SelectionChangeType::placeCaret, SelectionReason::contentChange)));
}

// ---- horizontal rule and dash

void HorizontalRuleConversionReaction::react(EditContext &context, RequestDispatcher &dispatcher,
                                             const EditEvents &changeList) {
    auto &document = context.document();
    if (changeList.size() < 2 || !EditInspector::didTypeSpace(document, changeList))
        return;
    const NodeDocumentChange *last = nullptr;
    for (size_t i = changeList.size(); i-- > 0 && !last;)
        last = dynamic_cast<const NodeDocumentChange *>(changeOf(changeList[i]));
    if (!last)
        return;
    auto node = nodeAs<TextNode>(document.getNodeById(last->nodeId()));
    if (!node)
        return;
    // The second form is needed because DashConversionReaction can turn the first two hyphens into
    // an em dash before the third is typed. The pattern has no $ at its end, so the marker also
    // counts in front of existing text.
    static const QRegularExpression pattern(QStringLiteral(u"^(---|\u2014-)\\s"));
    const auto match = pattern.match(node->text().text());
    if (!match.hasMatch())
        return;
    // Only the marker is deleted: 4 characters for "--- " and 3 for the em dash form. The rule
    // goes in at the node's own index, which pushes the node below it, and the caret moves to the
    // start of the text that is left.
    dispatcher.execute(requests(
        std::make_shared<DeleteContentRequest>(DocumentRange(node->positionAt(0), node->positionAt(int(match.capturedLength(0))))),
        std::make_shared<InsertNodeAtIndexRequest>(document.getNodeIndexById(node->id()),
                                                   std::make_shared<HorizontalRuleNode>(Editor::createNodeId())),
        caretRequest(node->id(), 0, SelectionChangeType::placeCaret, SelectionReason::contentChange)));
}

void DashConversionReaction::react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) {
    if (changeList.size() < 2)
        return;
    const TextInsertionEvent *dash = nullptr;
    for (const auto &e : changeList) {
        auto *insertion = changeAs<TextInsertionEvent>(changeOf(e));
        if (insertion && insertion->text().text() == QStringLiteral("-")) {
            dash = insertion;
            break;
        }
    }
    // A hyphen at offset 0 has no character before it to pair with, and the lookup at offset - 1
    // below relies on this check.
    if (!dash || dash->offset() == 0)
        return;
    auto node = nodeAs<TextNode>(context.document().getNodeById(dash->nodeId()));
    if (!node || dash->offset() > node->text().length() ||
        node->text().text().at(dash->offset() - 1) != QLatin1Char('-'))
        return;
    // With "a--" the second hyphen is at offset 2: characters 1 and 2 are deleted, the em dash
    // goes in at 1, and the caret lands at 2, right behind it.
    const int offset = dash->offset();
    dispatcher.execute(requests(
        std::make_shared<DeleteContentRequest>(DocumentRange(node->positionAt(offset - 1), node->positionAt(offset + 1))),
        std::make_shared<InsertTextRequest>(node->positionAt(offset - 1), QString(QChar(0x2014)),
                                            context.composer().preferences().currentAttributions()),
        caretRequest(node->id(), offset, SelectionChangeType::placeCaret, SelectionReason::contentChange)));
}

// ---- links

void LinkifyReaction::react(EditContext &context, RequestDispatcher &, const EditEvents &changeList) {
    // Two things trigger a check: a typed space followed by a selection change, and the start of a
    // submit or split. This keeps the latest single-space insertion until a selection change finds
    // the caret somewhere other than right behind it.
    const TextInsertionEvent *space = nullptr;
    bool sawSpace = false;
    for (size_t i = 0; i < changeList.size(); ++i) {
        const auto &event = changeList[i];
        if (auto *insertion = changeAs<TextInsertionEvent>(changeOf(event));
            insertion && insertion->text().text() == QStringLiteral(" ")) {
            space = insertion;
            sawSpace = true;
            continue;
        }
        if (changeOf(event)) // neither a selection change nor an intention
            continue;
        if (dynamic_cast<const SelectionChangeEvent *>(event.get())) {
            if (!space)
                continue;
            // Uses the composer's present selection, not the one in the event, so the caret must
            // still be behind the space when the reaction runs. The space's own offset is then
            // passed as the end, which leaves the space out of the word.
            const auto selection = context.composer().selection();
            if (selection && selection->isCollapsed() && selection->extent().nodeId() == space->nodeId() &&
                selection->extent().nodePosition().isText() &&
                selection->extent().nodePosition().asText().offset() == space->offset() + 1)
                extractUpstreamWordAndLinkify(context, space->nodeId(), space->offset());
            else
                space = nullptr;
            continue;
        }
        auto *intention = dynamic_cast<const Intention *>(event.get());
        if (intention && intention->isStart() &&
            (dynamic_cast<const SubmitParagraphIntention *>(intention) ||
             dynamic_cast<const SplitParagraphIntention *>(intention) ||
             dynamic_cast<const SplitListItemIntention *>(intention) ||
             dynamic_cast<const SplitTaskIntention *>(intention)) &&
            i + 1 < changeList.size()) {
            // The event right after the intention names the node to check. No space closes the
            // word here, so the end of the node's text serves as its end.
            if (auto *change = dynamic_cast<const NodeChangeEvent *>(changeOf(changeList[i + 1]))) {
                if (auto node = nodeAs<TextNode>(context.document().getNodeById(change->nodeId())))
                    extractUpstreamWordAndLinkify(context, node->id(), node->text().length());
            }
        }
    }
    Q_UNUSED(sawSpace)
    // Under the preserve policy existing links are never updated by later edits.
    Q_UNUSED(m_policy)
}

// Links the characters between the last plain space before endOffset and endOffset itself. For
// "see x.yz " with endOffset 8 the start is 4 and the link covers 4 to 7, as attribution ranges
// include their end. An endOffset outside the text throws std::out_of_range.
void LinkifyReaction::extractUpstreamWordAndLinkify(EditContext &context, const QString &nodeId, int endOffset) {
    auto &document = context.document();
    auto node = nodeAs<TextNode>(document.getNodeById(nodeId));
    if (!node)
        return;
    const QString &text = node->text().text();
    if (endOffset < 0 || endOffset > text.size())
        throw std::out_of_range(
            QStringLiteral("Index '%1' is out of string range. Length: %2").arg(endOffset).arg(text.size()).toStdString());
    int start = 0;
    // Goes by whole graphemes, so a space that carries a combining mark is not taken for a word
    // break.
    const auto boundaries = graphemeBoundaries(text);
    for (size_t k = 1; k < boundaries.size() && boundaries[k] <= endOffset; ++k)
        if (text.mid(boundaries[k - 1], boundaries[k] - boundaries[k - 1]) == QStringLiteral(" "))
            start = boundaries[k];
    // The word is empty when the text is, or when another space stands right before endOffset.
    if (start >= endOffset)
        return;
    // One linked character is enough to leave the word alone. This also keeps a word from being
    // linked again when several selection changes follow the same space.
    for (int i = start; i < endOffset; ++i)
        for (const auto &a : node->text().getAllAttributionsAt(i))
            if (dynamic_cast<const LinkAttribution *>(a.get()))
                return;
    const auto uri = tryToParseUrl(text.mid(start, endOffset - start));
    if (!uri)
        return;
    AttributedText linked = node->text();
    linked.addAttribution(LinkAttribution::fromUri(*uri), {start, endOffset - 1});
    document.replaceNodeById(nodeId, node->copyTextNodeWith(linked));
}

// ---- image addresses

ImageUrlConversionReaction::ImageUrlConversionReaction(ImageUrlProbe probe)
    : m_probe(std::move(probe)), m_alive(std::make_shared<bool>(true)) {}

// Pending probe callbacks hold only a weak reference to this flag, so they do nothing once the
// reaction is gone.
ImageUrlConversionReaction::~ImageUrlConversionReaction() { *m_alive = false; }

void ImageUrlConversionReaction::react(EditContext &context, RequestDispatcher &dispatcher, const EditEvents &changeList) {
    if (changeList.empty())
        return;
    // The submission must be the very last event; one followed by anything else is ignored.
    auto *submit = dynamic_cast<const SubmitParagraphIntention *>(changeList.back().get());
    if (!submit)
        return;
    qCDebug(lcEditor) << "Checking for image URL after paragraph submission";
    const SelectionChangeEvent *selection = nullptr;
    for (size_t i = changeList.size(); i-- > 0 && !selection;)
        selection = dynamic_cast<const SelectionChangeEvent *>(changeList[i].get());
    if (!selection || !selection->oldSelection) {
        qCDebug(lcEditor) << "There was no selection change. Not an image URL.";
        return;
    }
    // The submitted paragraph is found through the selection as it was before the latest change,
    // since submitting may have moved the caret on to another node.
    const QString nodeId = selection->oldSelection->extent().nodeId();
    auto paragraph = nodeAs<ParagraphNode>(context.document().getNodeById(nodeId));
    if (!paragraph) {
        qCDebug(lcEditor) << "Previous node wasn't a paragraph. Bailing.";
        return;
    }
    const QString text = paragraph->text().text();
    // The strict search is used: a bare host without a scheme does not lead to a probe.
    const auto urls = findUrls(text, false);
    if (urls.size() != 1) {
        qCDebug(lcEditor) << "Didn't find exactly 1 link. Found:" << urls.size();
        return;
    }
    const QString trimmed = text.trimmed();
    // The found text has lost its trailing full stops and commas, so an address followed by one of
    // these differs from the paragraph's text and is not converted.
    if (urls.front().text != trimmed) {
        qCDebug(lcEditor) << "Paragraph had more than just a URL";
        return;
    }
    const QString url = urls.front().text;
    if (!m_probe) {
        qCDebug(lcEditor) << "No image check available. Not an image URL.";
        return;
    }
    // The probe may answer after react has returned. The callback therefore copies the id and
    // strings but holds plain pointers to the context and dispatcher, which must live as long as
    // the reaction does.
    EditContext *ctx = &context;
    RequestDispatcher *editor = &dispatcher;
    std::weak_ptr<bool> alive = m_alive;
    m_probe(QUrl(url), [alive, ctx, editor, nodeId, trimmed, url](bool isImage) {
        auto flag = alive.lock();
        if (!flag || !*flag)
            return;
        if (!isImage) {
            qCDebug(lcEditor) << "Checked URL, but it's not an image";
            return;
        }
        // The document may have changed while the probe ran, so the node is looked up afresh. It
        // must still be a paragraph with the same text, apart from whitespace at either end.
        auto node = ctx->document().getNodeById(nodeId);
        auto now = nodeAs<ParagraphNode>(node);
        if (!now) {
            qCDebug(lcEditor).noquote() << "The node has become something other than a ParagraphNode ("
                                        << (node ? node->toString() : QStringLiteral("null")) << "). Can't convert node.";
            return;
        }
        if (now->text().text().trimmed() != trimmed) {
            qCDebug(lcEditor) << "The node content changed in a non-trivial way. Aborting node conversion.";
            return;
        }
        editor->execute(EditRequests{std::make_shared<ReplaceNodeRequest>(nodeId, std::make_shared<ImageNode>(nodeId, url))});
    });
}

// ---- task indents

void UpdateSubTaskIndentAfterTaskDeletionReaction::modifyContent(EditContext &context, RequestDispatcher &dispatcher,
                                                                 const EditEvents &changeList) {
    // Indents are looked at only after a task was removed. typeid asks for the exact class, so
    // removing a node of a class derived from TaskNode does not count.
    bool taskRemoved = false;
    for (const auto &e : changeList)
        if (auto *removed = changeAs<NodeRemovedEvent>(changeOf(e)))
            taskRemoved = taskRemoved || (removed->removedNode() && typeid(*removed->removedNode()) == typeid(TaskNode));
    if (!taskRemoved)
        return;
    EditRequests fixes;
    // The deepest indent the next task may have: 0 at the top or after a node that is not a task,
    // otherwise one more than the task above. If a parent at 0 is deleted and leaves tasks at 1
    // and 2, they become 0 and 1.
    int allowed = 0;
    for (const auto &node : context.document()) {
        auto task = nodeAs<TaskNode>(node);
        if (!task) {
            allowed = 0;
            continue;
        }
        if (task->indent() > allowed) {
            fixes.push_back(std::make_shared<SetTaskIndentRequest>(task->id(), allowed));
            // Goes on from the corrected indent, not from task->indent(), which still holds the
            // old value until the fixes are dispatched.
            allowed = allowed + 1;
        } else {
            allowed = task->indent() + 1;
        }
    }
    // Sent only after the loop, so the document does not change while it is being iterated.
    if (!fixes.empty())
        dispatcher.execute(fixes);
}

} // namespace folivane
