#include "platform/Errors.h"

#include <new>

namespace kv {

namespace {
const QString SystemDetail = QStringLiteral("\nСообщение системы: ");
}

ExplainedError::ExplainedError(const QString &original, const QString &explanation)
    : Failure(explanation + SystemDetail + original, original.toStdString())
{
}

QString errorMessage(const std::exception_ptr &e)
{
    if (!e) return {};
    try {
        std::rethrow_exception(e);
    } catch (const Failure &err) {
        return err.message();
    } catch (const std::bad_alloc &err) {
        return QStringLiteral("Недостаточно памяти для выполнения операции.") + SystemDetail + QString::fromUtf8(err.what());
    } catch (const std::exception &err) {
        return QString::fromUtf8(err.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

QString errorMessage() { return errorMessage(std::current_exception()); }

}  // namespace kv
