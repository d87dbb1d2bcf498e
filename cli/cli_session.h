// The open book of the commands that go through bookfile::BookSession, as the window holds it:
// a Qt application (the backend lays out text), the Qt backend, an engine and the session.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bookfile/book_session.h"
#include "cli/cli_options.h"
#include "common/status.h"
#include "drawing/backend.h"
#include "engine/book_engine.h"

class QGuiApplication;

namespace qw::cli {

// QGuiApplication keeps references to argc and argv for its whole life; these are static.
std::unique_ptr<QGuiApplication> makeGuiApplication();

// Members are destroyed session first, application last.
struct CliSession {
    CliSession();
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<drawing::Backend> backend;
    std::unique_ptr<engine::BookEngine> engine;
    std::unique_ptr<bookfile::BookSession> session;
};

// The session's database password is the run's (common::databasePassword()); "--password P"
// makes P that password for this process. "" when accepted, else the usage error to print.
std::string applyPasswordOption(const ParsedArgs& args);

// A session with no book open yet.
Result<std::unique_ptr<CliSession>> makeSession();
// A session with `path` open and loaded.
Result<std::unique_ptr<CliSession>> openSession(const std::string& path);

// The editing commands refuse a book that the empty edit password does not open; there is no
// way around it here.
Status requireEditable(const CliSession& book);
// A session with `path` open for a command that changes it (requireEditable).
Result<std::unique_ptr<CliSession>> openForEditing(const std::string& path);

// InvalidArgument unless 1 <= page <= the book's page count.
Status requirePage(const CliSession& book, int page);

// Written to a temporary file beside `path` and renamed over it: an existing file is replaced
// whole or not at all.
Status writeFileAtomically(const std::string& path, std::span<const std::byte> bytes);

// The whole file; IoError naming it when it cannot be read.
Result<common::Bytes> readWholeFile(const std::string& path);

// "5 7": page numbers joined by spaces.
std::string pageListText(const std::vector<int>& pages);

// True when both name the same existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace qw::cli
