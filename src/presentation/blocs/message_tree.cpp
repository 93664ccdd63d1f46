#include "presentation/blocs/message_tree.h"

#include <algorithm>

namespace orvanto {

MessageTree::MessageTree(const QList<ChatMessageEntity> &messages)
{
    const qsizetype n = messages.size();
    m_index.reserve(n);
    for (qsizetype i = 0; i < n; ++i)
        m_index.insert(messages.at(i).id, i);
    m_parent.resize(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        const ChatMessageEntity &message = messages.at(i);
        qsizetype parent = i - 1; // a message stored before branches follows the one before it
        if (message.parentId) {
            if (*message.parentId == 0) {
                parent = -1;
            } else {
                // A parent that is gone (or the message itself: a damaged link) leaves the
                // message where an old store would have it.
                const qsizetype found = m_index.value(*message.parentId, -1);
                if (found >= 0 && found != i)
                    parent = found;
            }
        }
        m_parent[i] = parent;
    }
    // A parent may come later than its child (a question sent while the answer before it still
    // streamed is moved behind that answer), so links are checked for loops, which only damage
    // makes: the link that closes one is cut and its message starts a branch.
    QList<char> state(n, 0); // 0 not seen, 1 on the walk now, 2 done
    QList<qsizetype> walk;
    for (qsizetype i = 0; i < n; ++i) {
        walk.clear();
        qsizetype at = i;
        while (at >= 0 && state.at(at) == 0) {
            state[at] = 1;
            walk.append(at);
            at = m_parent.at(at);
        }
        if (at >= 0 && state.at(at) == 1)
            m_parent[walk.last()] = -1;
        for (const qsizetype done : std::as_const(walk))
            state[done] = 2;
    }
    m_firstChild.resize(n + 1, -1);
    m_lastChild.resize(n + 1, -1);
    m_childCount.resize(n + 1, 0);
    m_nextSibling.resize(n, -1);
    m_prevSibling.resize(n, -1);
    m_position.resize(n, 0);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype slot = slotOf(m_parent.at(i));
        if (m_lastChild.at(slot) < 0) {
            m_firstChild[slot] = i;
        } else {
            m_nextSibling[m_lastChild.at(slot)] = i;
            m_prevSibling[i] = m_lastChild.at(slot);
        }
        m_lastChild[slot] = i;
        m_position[i] = ++m_childCount[slot];
    }
}

qsizetype MessageTree::indexOf(std::uint64_t messageId) const
{
    return m_index.value(messageId, -1);
}

qsizetype MessageTree::leaf(std::uint64_t currentLeafId) const
{
    if (currentLeafId != 0) {
        if (const qsizetype found = indexOf(currentLeafId); found >= 0)
            return found;
    }
    // The newest message, or what follows it when questions were moved behind it.
    return newestLeafBelow(size() - 1);
}

qsizetype MessageTree::newestLeafBelow(qsizetype index) const
{
    if (index < 0)
        return index;
    while (m_lastChild.at(index) >= 0)
        index = m_lastChild.at(index);
    return index;
}

QList<qsizetype> MessageTree::pathTo(qsizetype leaf) const
{
    QList<qsizetype> path;
    for (qsizetype at = leaf; at >= 0; at = m_parent.at(at))
        path.append(at);
    std::reverse(path.begin(), path.end());
    return path;
}

QList<qsizetype> MessageTree::subtree(qsizetype index) const
{
    QList<qsizetype> found;
    if (index < 0)
        return found;
    found.append(index);
    for (qsizetype next = 0; next < found.size(); ++next) {
        for (qsizetype child = m_firstChild.at(found.at(next)); child >= 0;
             child = m_nextSibling.at(child))
            found.append(child);
    }
    std::sort(found.begin(), found.end());
    return found;
}

qsizetype MessageTree::alternatives(qsizetype index) const
{
    return m_childCount.at(slotOf(m_parent.at(index)));
}

qsizetype MessageTree::alternativeAt(qsizetype index, qsizetype step) const
{
    for (; step > 0 && m_nextSibling.at(index) >= 0; --step)
        index = m_nextSibling.at(index);
    for (; step < 0 && m_prevSibling.at(index) >= 0; ++step)
        index = m_prevSibling.at(index);
    return index;
}

QList<ChatMessageEntity> currentBranch(const ChatSessionEntity &session)
{
    const QList<ChatMessageEntity> &messages = session.messages.toList();
    const MessageTree tree(messages);
    QList<ChatMessageEntity> branch;
    const QList<qsizetype> path = tree.pathTo(tree.leaf(session.currentLeafId));
    branch.reserve(path.size());
    for (const qsizetype at : path)
        branch.append(messages.at(at));
    return branch;
}

std::uint64_t currentLeafMessageId(const ChatSessionEntity &session)
{
    const QList<ChatMessageEntity> &messages = session.messages.toList();
    const MessageTree tree(messages);
    const qsizetype leaf = tree.leaf(session.currentLeafId);
    return leaf < 0 ? 0 : messages.at(leaf).id;
}

} // namespace orvanto
