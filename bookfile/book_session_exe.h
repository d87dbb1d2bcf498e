// The book session's reader executables: building a stand-alone Windows reader of the open book,
// and turning a reader back into a book (to save it, or to open it as a book).
//
// Build (the builder window's "确 定" and qwbook-cli build-exe):
//   1. the extension rule (readerPathFor); the reader program must be carried by this build
//   2. the icon: none when it is the built-in default icon (equal bytes) or empty; else its first
//      image, which becomes RT_ICON 1 (a bad icon does not stop the build: report.iconStatus)
//   3. the version record compiled from the fields' script (Chinese form)
//   4. the book as the engine holds it (pages read one at a time through storedPagePicture, so
//      a large book is never copied whole) packed into ExeBookData, settings as loaded
//   5. reader program + resources RT_RCDATA 100, RT_VERSION 1 (and RT_ICON 1), language 2052,
//      written to a temporary file beside the chosen one and renamed over it at the end: a
//      failure leaves nothing new under the chosen name, and an existing file there as it was.
//
// Unpack: a reader's RT_RCDATA 100 becomes a new book: the page rows (pictures byte for byte,
// texts), the settings the INI carries, the back cover, the backgrounds, titles, illustrations
// and the music list. The reader does not carry the edit password: the new book has none.
//
// Every operation returns a Status with its cause: NotSupported when this build carries no reader
// program, Corruption for a file that is no reader, IoError for a file that cannot be written.
#pragma once

#include <functional>
#include <string>

#include "bookfile/book_session.h"
#include "common/bytes.h"
#include "common/status.h"
#include "exebuilder/exe_book_data.h"
#include "exebuilder/version_script.h"

namespace qw::bookfile {

// The builder window's fields. Texts UTF-8.
struct ReaderFields {
    std::string password;            // reading password; empty for none
    exebuilder::VersionFields version;  // version, name, author, link, description, copyright
    std::string about;               // the reader's about text
};

// The defaults of the window and of qwbook-cli build-exe: this product's own texts.
ReaderFields defaultReaderFields();

// The reader's settings text of a book: its settings, the reading password's digest, the
// author and the link address.
exebuilder::ExeSettings exeSettingsOf(const BookSettings& s, const ReaderFields& fields);

// ".exe" is appended unless the file name holds ".exe" (any case) after its first character;
// folders are not searched, as for books (bookfile/book_path.h).
std::string readerPathFor(const std::string& chosen);

struct ReaderBuildReport {
    std::string path;          // the file written
    bool customIcon = false;   // an icon other than the default was given
    Status iconStatus;         // why that icon was not put in; OK when it was (or none was given)
    std::uint64_t bytes = 0;   // size of the file written
};

// pagesDone of pageCount pages packed so far.
using ReaderProgress = std::function<void(int pagesDone, int pageCount)>;

// Builds the reader of the session's open book (steps above). `icon` is the ICO file's bytes
// (empty or the default icon for none); `readerProgram` the program to carry the book
// (bookfile/reader_program.h).
Status buildReader(BookSession& session, const ReaderFields& fields, common::ByteSpan icon,
                   const std::string& chosen, common::ByteSpan readerProgram,
                   const ReaderProgress& progress = {}, ReaderBuildReport* report = nullptr);

// The book data a reader executable carries.
Result<exebuilder::ExeBook> readReaderBook(common::ByteSpan readerExe);

// Writes the book a reader carries as a new book file at `bookPath` (the path as given: callers
// apply the extension rule they want). Built beside it and renamed at the end.
Status unpackReader(const std::string& readerExePath, const std::string& bookPath,
                    jet::FileSystem& fs = jet::defaultFileSystem());

// Opens a reader executable as a book: unpacked to a temporary book file, which is then opened
// (Save As writes it where the user wants). The previous book stays open on failure.
// *bookPath: the temporary book.
Status openReader(BookSession& session, const std::string& readerExePath, std::string* bookPath = nullptr);

// True when the file starts like a Windows program ("MZ"), for callers choosing between open
// and openReader.
bool looksLikeProgram(const std::string& path);

}  // namespace qw::bookfile
