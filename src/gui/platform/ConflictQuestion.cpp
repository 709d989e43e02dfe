/*
 * Builds a resolver that puts the conflict's question in a Yes/No box; the dialogs must outlive
 * it.
 */
#include "gui/platform/ConflictQuestion.h"

#include "gui/platform/Dialogs.h"

namespace kv {

ConflictResolver askAboutConflict(Dialogs &dialogs)
{
    return [&dialogs](const PostConflict &conflict) {
        return message(dialogs, QStringLiteral("Сообщение"), conflict.question(), MsgIcon::Question, Yes | No) == Yes;
    };
}

}  // namespace kv
