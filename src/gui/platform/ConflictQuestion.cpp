#include "gui/platform/ConflictQuestion.h"

#include "gui/platform/Dialogs.h"

namespace kv {

ConflictResolver askAboutConflict()
{
    return [](const PostConflict &conflict) {
        return message(QStringLiteral("Сообщение"), conflict.question(), MsgIcon::Question, Yes | No) == Yes;
    };
}

}  // namespace kv
