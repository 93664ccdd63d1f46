#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <QHash>
#include <QList>

#include <cstdint>

namespace orvanto {

// The branches of one chat, built in a few linear passes over its messages. Each message follows
// one parent or starts a branch from the chat's beginning; messages with the
// same parent are alternatives of each other (an edited question, an answer asked for again),
// in the order they were stored. Positions are indices into the list the tree was built from.
class MessageTree
{
public:
    // `messages` in ascending id order, as a session holds them.
    explicit MessageTree(const QList<ChatMessageEntity> &messages);

    [[nodiscard]] qsizetype size() const { return m_parent.size(); }
    // The position of a message; -1 when the tree does not hold it.
    [[nodiscard]] qsizetype indexOf(std::uint64_t messageId) const;
    // The position of the message's parent; -1 for the first message of a branch.
    [[nodiscard]] qsizetype parentOf(qsizetype index) const { return m_parent.at(index); }
    // The message the chat shows last: `currentLeafId` when it names a message of the tree, else
    // the newest message (and what follows it, if anything does); -1 for an empty chat.
    [[nodiscard]] qsizetype leaf(std::uint64_t currentLeafId) const;
    // Down from the message along the newest alternative at each step, to a message that nothing
    // follows: the branch that a switch to this message shows.
    [[nodiscard]] qsizetype newestLeafBelow(qsizetype index) const;
    // The positions from the chat's start to `leaf`, oldest first; empty for -1.
    [[nodiscard]] QList<qsizetype> pathTo(qsizetype leaf) const;
    // The message and everything that follows it in any branch, in ascending position.
    [[nodiscard]] QList<qsizetype> subtree(qsizetype index) const;
    // How many alternatives the message has, itself included, and its place among them (from 1).
    [[nodiscard]] qsizetype alternatives(qsizetype index) const;
    [[nodiscard]] qsizetype alternativePosition(qsizetype index) const
    {
        return m_position.at(index);
    }
    // The alternative `step` places after (or, negative, before) the message, stopping at the
    // ends; the message itself when it has none there.
    [[nodiscard]] qsizetype alternativeAt(qsizetype index, qsizetype step) const;

private:
    [[nodiscard]] qsizetype slotOf(qsizetype parent) const
    {
        return parent < 0 ? m_parent.size() : parent;
    }

    QHash<std::uint64_t, qsizetype> m_index;
    QList<qsizetype> m_parent;
    // Per position, plus one more slot for the chat's start: the children in storing order.
    QList<qsizetype> m_firstChild;
    QList<qsizetype> m_lastChild;
    QList<qsizetype> m_childCount;
    QList<qsizetype> m_nextSibling;
    QList<qsizetype> m_prevSibling;
    QList<qsizetype> m_position;
};

// The messages of the branch the chat shows, from its start to its current leaf.
[[nodiscard]] QList<ChatMessageEntity> currentBranch(const ChatSessionEntity &session);

// The id a new message of the shown branch follows (0 for an empty chat).
[[nodiscard]] std::uint64_t currentLeafMessageId(const ChatSessionEntity &session);

} // namespace orvanto
