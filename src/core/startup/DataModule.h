#pragma once
// The data module: the program's data with the start-up decision (main window, branch
// registration, or the first start of a head installation with its imports).

#include "model/FormDescription.h"
#include "model/ProgramData.h"

#include <QString>

#include <exception>
#include <functional>
#include <future>
#include <optional>

namespace kv {

class DataModule : public ProgramData {
public:
    enum class StartWindow { None, Main, BranchRegistration };

    DataModule(const QString &programDir, const Settings &settings);
    ~DataModule() override;
    DataModule(const DataModule &) = delete;
    DataModule &operator=(const DataModule &) = delete;

    // Also forgets what the opening thread read.
    void disconnect() override;

    // Connects and decides which window opens; createWindow is called with the decision
    // inside the same error guard. Errors, also one raised while the window is being
    // created, raise a Failure "Ошибка подключения к БД - ..."; a first start without the list
    // of organisations raises a Failure saying so. After a Failure no window is open; a first
    // start whose imports fail leaves the database as it was.
    // meanwhile, when given, runs on this thread while the database is being opened on another
    // (deriving the key of an encrypted file takes a while): work for the first window that
    // needs no database. A connection error comes first; an error of meanwhile counts only when
    // the main window is to open, as one raised while creating it.
    StartWindow start(const std::function<void(StartWindow)> &createWindow,
                      const std::function<void()> &meanwhile = {});
    // Begins opening the database on a thread of its own; the next start takes the result
    // (its errors included) in place of connecting. Needs no application object, so the key
    // can be derived while the application starts.
    void beginOpening();
    // The notifier of the connection's busy waits (db::Connection::setBusyWaitNotifier), given
    // to the connection at once or, while the database is being opened, as the start takes the
    // connection back from the opening thread.
    void setBusyWaitNotifier(std::function<void()> notify);
    // The generic sections of the form, read by the opening thread right after the
    // connection opened (the main window needs them first), handed over once: an error of
    // that reading is raised here, by the one who takes them. Empty when nothing was read for
    // this form on this connection.
    std::optional<std::vector<GenericSection>> takeGenericSections(int formId);

    // First-start imports. False when the list of organisations is missing.
    bool importInstitutionFromXml();
    bool importDataFromXml();
    // Marks organisations with rows in the form's protected sections (P1 = 1, the form's
    // exempt organisations 0).
    void markProtectedInstitutions();

private:
    StartWindow decide(const std::function<void()> &meanwhile, std::exception_ptr &meanwhileFailure);

    // What the opening thread read of the form description, and its error.
    std::optional<std::vector<GenericSection>> m_sections;
    std::exception_ptr m_sectionsFailure;
    std::optional<std::function<void()>> m_busyWaitNotifier;  // for the connection being opened
    // The opening begun and not yet taken; the last member, so that it is waited for before
    // the connection goes.
    std::future<void> m_opening;
};

inline const QString ConnectionErrorPrefix = QStringLiteral("Ошибка подключения к БД - ");

}  // namespace kv
