/*
 * Turns the shown notes and the links of the derived index into the graph, and gives its nodes
 * their groups and colours. buildGraphData() drives the rest: it collects written links, drops
 * isolated notes if asked, then either refreshes the present graph in place or replaces it and
 * requests a layout. Groups have to be assigned before applySameGroupFlags() compares them, and a
 * graph must exist before links, groups or colours can be applied. Everything works on the public
 * members of GraphViewState, and the widget is reached only through hooks, which may be unset.
 */
#include "ui/graph/graph_view_state.h"

#include "core/derived/derived_service.h"
#include "core/tags/tag_service.h"
#include "models/note/note_entry.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

namespace {

// The tag ids the note carries: its public static assignments, else the flat list.
QStringList tagIdsOf(const NoteMeta &meta) {
    // When tagsV2 is present but has no public static tags, the result is empty; the flat list is
    // not used as a second choice.
    if (!meta.tagsV2) return meta.tags;
    QStringList out;
    for (const TagAssignment &a : meta.tagsV2->publicStaticTags()) out.append(a.tagId);
    return out;
}

// Mixes each channel linearly: t = 0 gives a, t = 1 gives b. Alpha is not carried over, so the
// result is opaque.
QColor blend(const QColor &a, const QColor &b, double t) {
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    return QColor::fromRgbF(float(mix(a.redF(), b.redF())), float(mix(a.greenF(), b.greenF())),
                            float(mix(a.blueF(), b.blueF())));
}

} // namespace

double Vec3::length() const {
    return std::sqrt(x * x + y * y + z * z);
}

Vec3 Vec3::normalized() const {
    const double l = length();
    // A fixed direction avoids dividing by a length at or near zero.
    if (l < 1e-12) return {0, 0, 1};
    return {x / l, y / l, z / l};
}

GraphViewState::GraphViewState() : derived(&DerivedService::instance()) {}

GraphViewState::~GraphViewState() {
    delete m_autoRotateTimer;
}

void GraphViewState::callRepaint() const {
    if (repaint) repaint();
}

// Reads only graph.edges, in their order; graph.inferredEdges is left out.
QList<std::pair<QString, QString>> GraphViewState::edgePairs(const GraphData &graph) {
    QList<std::pair<QString, QString>> out;
    out.reserve(graph.edges.size());
    for (const GraphEdge &e : graph.edges) out.append({e.source, e.target});
    return out;
}

void GraphViewState::buildGraphData() {
    QSet<QString> shown;
    for (const auto &note : notes) shown.insert(note->id());

    QList<GraphEdge> edges;
    QHash<QString, int> outCount, inCount;
    // Without an initialized index the graph still gets its nodes, just no written links.
    if (derived && derived->isInitialized()) {
        QSet<QString> recorded;
        for (const auto &note : notes) {
            const QString s = note->id();
            for (const BacklinkIndexEntry &link : derived->getOutgoingLinksFrom(s)) {
                const QString &t = link.targetNoteId;
                // A link to a note outside the shown set would have no node at its end.
                if (!shown.contains(t)) continue;
                const QString key = GraphEdge::edgeKey(s, t);
                // Two notes share at most one edge, whichever way they link. If A comes first and
                // both link to each other, only A to B is kept: A's out-degree and B's in-degree
                // rise by one, and the link back adds nothing.
                if (recorded.contains(key) || recorded.contains(GraphEdge::edgeKey(t, s))) continue;
                recorded.insert(key);
                GraphEdge e;
                e.source = s;
                e.target = t;
                edges.append(std::move(e));
                outCount[s] += 1;
                inCount[t] += 1;
            }
        }
    }

    QList<std::shared_ptr<GraphNode>> nodes;
    nodes.reserve(notes.size());
    for (const auto &note : notes) {
        auto n = std::make_shared<GraphNode>();
        n->id = note->id();
        n->title = note->meta().title;
        n->inDegree = inCount.value(n->id);
        n->outDegree = outCount.value(n->id);
        n->isCurrent = currentNoteId && n->id == *currentNoteId;
        nodes.append(std::move(n));
    }

    if (hideIsolated) {
        QSet<QString> connected;
        for (const GraphEdge &e : edges) {
            connected.insert(e.source);
            connected.insert(e.target);
        }
        // Inferred links keep a note visible only when they are the chosen source. With `mixed`, a
        // note that has nothing but inferred links is removed.
        if (linkSource == GraphLinkSource::inferred) {
            for (const kg::InferredEdge &e : inferredEdges) {
                connected.insert(e.source);
                connected.insert(e.target);
            }
        }
        // The current note stays even when nothing links to it.
        nodes.removeIf([&](const std::shared_ptr<GraphNode> &n) { return !n->isCurrent && !connected.contains(n->id); });
    }

    if (graphData) {
        QSet<QString> oldIds, newIds;
        for (const auto &n : graphData->nodes) oldIds.insert(n->id);
        for (const auto &n : nodes) newIds.insert(n->id);
        const QList<QString> oldKeyList = graphData->writtenEdgeKeys();
        QSet<QString> oldKeys(oldKeyList.cbegin(), oldKeyList.cend()), newKeys;
        for (const GraphEdge &e : edges) newKeys.insert(e.key());
        // Same nodes and same written links: the graph object and its positions are kept, and only
        // the current note, colours, groups and inferred links are refreshed, with no new layout.
        if (oldIds == newIds && oldKeys == newKeys) {
            graphData->setCurrentNote(currentNoteId);
            assignNodeColors();
            assignGroups();
            applySameGroupFlags();
            // No layout follows on this path, so the request must not linger and affect a later,
            // unrelated one.
            keepViewportOnNextLayout = false;
            attachInferred();
            callRepaint();
            return;
        }
    }

    QSet<QString> remaining;
    for (const auto &n : nodes) remaining.insert(n->id);
    // Focus cannot stay on a node that is about to vanish. The fade is started only if no node is
    // hovered.
    if (focusedNodeId && !remaining.contains(*focusedNodeId)) {
        focusedNodeId.reset();
        focusNeighbours.clear();
        if (!hoveredNodeId && fadeHoverOut) fadeHoverOut();
    }
    // Nodes that survive take over their old positions, so the next layout starts from the
    // familiar picture. This has to happen before graphData is replaced, as the old positions are
    // lost with it.
    if (graphData) {
        for (const auto &n : nodes) {
            if (const GraphNode *old = graphData->getNode(n->id)) {
                n->x = old->x;
                n->y = old->y;
            }
        }
    }
    graphData = std::make_shared<GraphData>(std::move(nodes), std::move(edges));
    callRepaint();
    attachInferred();
    assignNodeColors();
    assignGroups();
    applySameGroupFlags();
    if (scheduleLayout) scheduleLayout();
}

// A set hook replaces the whole step, including the linkSource check below. Without one, the
// source `mine` passes an empty list, which takes out links attached earlier.
void GraphViewState::attachInferred() {
    if (attachInferredHook) {
        attachInferredHook();
        return;
    }
    if (!graphData) return;
    QList<GraphEdge> list;
    if (linkSource != GraphLinkSource::mine) {
        for (const kg::InferredEdge &e : inferredEdges) list.append(GraphEdge::fromInferred(e));
    }
    graphData->setInferredEdges(list);
}

void GraphViewState::applySameGroupFlags() {
    if (!graphData) return;
    for (GraphEdge &e : graphData->edges) {
        // Two nodes without a group do not count as being in the same one; both need a group, and
        // the values must match.
        e.sameGroup = e.sourceNode && e.targetNode && e.sourceNode->group && e.targetNode->group &&
                      *e.sourceNode->group == *e.targetNode->group;
    }
}

// Gives each node the root tag its note falls under. If the tags are not loaded or there are no
// roots, it returns before the reset, and the groups stay as they were.
void GraphViewState::assignGroups() {
    if (!graphData || !tags || !tags->isLoaded()) return;
    const TagGraph &tagGraph = tags->graph();
    const QStringList rootList = tagGraph.getRoots();
    if (rootList.isEmpty()) return;
    const QSet<QString> roots(rootList.cbegin(), rootList.cend());
    QHash<QString, const NoteEntry *> byId; // the last note of an id wins
    for (const auto &note : notes) byId.insert(note->id(), note.get());
    for (const auto &node : graphData->nodes) {
        node->group.reset();
        const NoteEntry *note = byId.value(node->id);
        if (!note) continue;
        // The note's tag order decides. With roots R and S and tags [x, R], where x lies under S,
        // the group is S because x is looked at first.
        for (const QString &tag : tagIdsOf(note->meta())) {
            if (roots.contains(tag)) {
                node->group = tag;
                break;
            }
            for (const QString &ancestor : tagGraph.getEffectiveAncestors(tag)) {
                if (roots.contains(ancestor)) {
                    node->group = ancestor;
                    break;
                }
            }
            if (node->group) break;
        }
    }
}

void GraphViewState::assignNodeColors() {
    if (!graphData) return;
    // Here the first note of an id wins, unlike in assignGroups().
    QHash<QString, const NoteEntry *> firstById;
    for (const auto &note : notes) {
        if (!firstById.contains(note->id())) firstById.insert(note->id(), note.get());
    }
    switch (colorMode) {
    case NodeColorMode::uniform:
        for (const auto &n : graphData->nodes) n->color.reset();
        break;
    case NodeColorMode::byTag:
        for (const auto &n : graphData->nodes) {
            const NoteEntry *note = firstById.value(n->id);
            const QStringList list = note ? note->meta().displayTags(tagsOrUnloaded(tags)) : QStringList();
            if (list.isEmpty()) {
                // No colour of its own, the same state that `uniform` gives every node.
                n->color.reset();
            } else {
                n->color = tagHueColor(list.first());
            }
        }
        break;
    case NodeColorMode::byDegree: {
        static const QColor stops[5] = {QColor(0x2C, 0x3E, 0x6B), QColor(0x1B, 0x6B, 0x7A), QColor(0x2A, 0x9D, 0x8F),
                                        QColor(0x8A, 0xB1, 0x7D), QColor(0xE9, 0xC4, 0x6A)};
        // Starting at 1 avoids dividing by zero when no node has a link.
        int maxDegree = 1;
        for (const auto &n : graphData->nodes) maxDegree = std::max(maxDegree, n->degree());
        for (const auto &n : graphData->nodes) {
            const double t = double(n->degree()) / maxDegree;
            if (t <= 0) {
                n->color = stops[0];
            } else if (t >= 1) {
                n->color = stops[4];
            } else {
                // Five stops make four equal segments; i is the segment and 4 * t - i the position
                // inside it. With a maximum of 10, degree 3 gives t = 0.3 and 4 * t = 1.2, so the
                // colour lies a fifth of the way from stops[1] to stops[2].
                const int i = std::clamp(int(std::floor(4 * t)), 0, 3);
                n->color = blend(stops[i], stops[i + 1], 4 * t - i);
            }
        }
        break;
    }
    case NodeColorMode::byAge: {
        constexpr qint64 kLargest = std::numeric_limits<qint64>::max();
        qint64 newest = 0, oldest = kLargest;
        for (const auto &note : notes) {
            const qint64 c = note->meta().createdMs.value_or(0);
            newest = std::max(newest, c);
            // Undated notes count as 0 and are kept out of the minimum; otherwise one of them
            // would stretch the span back to the epoch and squeeze the dated notes together.
            if (c > 0) oldest = std::min(oldest, c);
        }
        // newest - oldest may be negative when nothing is dated; the span stays at least 1.
        const qint64 span = std::clamp<qint64>(newest - oldest, 1, kLargest);
        for (const auto &n : graphData->nodes) {
            const NoteEntry *note = firstById.value(n->id);
            // An undated note is coloured like the oldest one.
            const qint64 c = note && note->meta().createdMs ? *note->meta().createdMs : oldest;
            const double f = std::clamp(double(c - oldest) / double(span), 0.0, 1.0);
            // The hue runs from 240 degrees for the oldest to 30 for the newest. With oldest 1000
            // and newest 5000, a note from 4000 has f = 0.75 and hue 240 - 157.5 = 82.5.
            n->color = QColor::fromHslF(float((240 - 210 * f) / 360.0), 0.6f, 0.5f);
        }
        break;
    }
    }
}

} // namespace zd
