/*
 * Builds and tears down the data module. The constructor binds the connection to DatabaseMutex and
 * gives the statement helpers a serve callback. DataModuleCreate reads the settings, which also
 * creates the HTTP transport, then opens the connection. DataModuleDestroy joins the workers
 * before the connection closes. ReadSettingsFile or DataModuleCreate must run before http is used.
 */
#include "app/Tdm.h"

#include "base/UserInterface.h"
#include "db/DbError.h"
#include "exchange/HttpTransport.h"
#include "settings/IniFile.h"

#include <filesystem>
#include <iostream>

namespace harvolen {

std::string DatabaseInUseMessage(const std::string& database) {
    return "База данных " + database +
           " используется другой программой! Закройте её и повторите попытку.";
}

// IBTR is a read-only read_committed transaction, and IBTW a writing concurrency transaction. The
// helpers read settings.MinDelay through the lambda on each use, so settings read later still
// apply.
Tdm::Tdm(UserInterface& ui, std::string settingsPath, Pacing& pacing)
    : ui(ui),
      pacing(pacing),
      IBTR(IBDB, {"wait", "read_committed", "read"}),
      IBTW(IBDB, {"wait", "write", "concurrency", "no_auto_undo"}),
      settingsPath_(std::move(settingsPath)),
      mainThread_(std::this_thread::get_id()),
      helpers_(
          DatabaseMutex, pacing, [this] { return settings.MinDelay; }, logSink) {
    IBDB.SetGuard(&DatabaseMutex);
    helpers_.SetServe([this] {
        // Events are processed only on the thread that constructed the module; on a worker thread
        // the serve call does nothing.
        if (OnMainThread()) {
            this->ui.ProcessEvents();
        }
    });
}

Tdm::~Tdm() {
    DataModuleDestroy();
}

Tdm::CreateResult Tdm::ReadSettingsFile() {
    std::error_code ec;
    // The error_code overload does not throw. A missing path, a directory and a file IniFile::Load
    // rejects all lead to the same message.
    const auto ini = std::filesystem::is_regular_file(settingsPath_, ec)
                         ? IniFile::Load(settingsPath_)
                         : std::nullopt;
    if (!ini) {
        ui.ShowMessage(
            "Инициализационный файл отсутсвует! Обратитесь в службу технической поддержки.");
        return CreateResult::NoSettingsFile;
    }
    settings = ReadSettings(*ini);
    // Each successful read replaces the transport with one built from the new settings.
    http = std::make_unique<HttpTransport>(settings, ui);
    return CreateResult::Ok;
}

Tdm::CreateResult Tdm::DataModuleCreate() {
    if (const CreateResult r = ReadSettingsFile(); r != CreateResult::Ok) {
        return r;
    }

    IBDB.SetDatabaseName(settings.DBServer);
    IBDB.AddParam("user_name=" + settings.DBUser);
    IBDB.AddParam("password=" + settings.DBPass);
    IBDB.AddParam("lc_ctype=WIN1251");
    try {
        // The lock is held only while Open runs and is released at the end of the try block.
        const auto lock = IBDB.Lock();
        IBDB.Open();
    } catch (const DbError& e) {
        // Only the in-use case also writes the client's text to standard error, since the box
        // shows DatabaseInUseMessage instead.
        if (e.InUseByAnotherProgram()) {
            std::cerr << "DataModuleCreate: " << e.what() << std::endl;
            ui.ShowMessage(DatabaseInUseMessage(settings.DBServer));
        } else {
            ui.ShowMessage(e.what());
        }
        return CreateResult::DatabaseFailed;
    }

    ThreadList = std::make_unique<TMyThreadList>();
    PickLock = std::make_unique<std::mutex>();
    // Set only after a successful open; on any earlier return ThreadList and PickLock stay empty.
    created_ = true;
    return CreateResult::Ok;
}

void Tdm::DataModuleDestroy() {
    // Makes the destructor's call a no-op after an explicit one.
    if (destroyed_) {
        return;
    }
    destroyed_ = true;
    // No worker may use the connection after it closes.
    Workers.JoinAll();
    http.reset();
    try {
        // A failing close marks the connection lost instead of letting DbError escape, which
        // matters when the destructor is the caller.
        IBDB.Close();
    } catch (const DbError&) {
        IBDB.MarkLost();
    }
    ThreadList.reset();
    PickLock.reset();
}

std::unique_ptr<Statement> Tdm::NewStatement(std::string sql) {
    auto statement = std::make_unique<Statement>(IBDB, IBTW);
    // An empty text leaves the statement without a text, so the caller or the helpers must supply
    // one before it runs.
    if (!sql.empty()) {
        statement->SetSql(std::move(sql));
    }
    return statement;
}

std::unique_ptr<Dataset> Tdm::NewDataset(std::string sql) {
    auto dataset = std::make_unique<Dataset>(IBDB, IBTR);
    if (!sql.empty()) {
        dataset->SetSql(std::move(sql));
    }
    return dataset;
}

}  // namespace harvolen
