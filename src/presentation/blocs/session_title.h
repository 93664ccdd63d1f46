#pragma once

#include "infrastructure/storage/objectbox_entities.h"

#include <QString>

namespace orvanto {

class ObjectBoxStore;

// A title made from the start of a question: its first line that holds text, blanks and Markdown
// marks that would only clutter a list folded away, cut at a word boundary with "…" when long.
// Empty for a question without any text.
[[nodiscard]] QString titleFromQuestion(const QString &question);

// Gives `session` a title from `question` when the question is the session's first and the session
// still has the default title (a rename always wins) and the settings in `store` allow it. True
// when the title changed.
bool titleFromFirstQuestion(ChatSessionEntity &session, const QString &question,
                            ObjectBoxStore &store);

} // namespace orvanto
