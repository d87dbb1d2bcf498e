// qwreader: the stand-alone reader a book is written into. It finds the book in its own resource
// RT_RCDATA 100, asks for the reading password when the book has one, and shows the book as
// qwbook's viewer does, over the same engine with the GDI+ backend.
//
// Exit codes: 0 after the window closes, 1 when the book is missing or damaged or cannot be
// shown (after a message naming the cause), 2 when the reading password was not given.
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "common/packed_blob.h"
#include "drawing/gdiplus/gdiplus_backend.h"
#include "engine/book_engine.h"
#include "exebuilder/exe_book_data.h"
#include "reader/book_resource.h"
#include "reader/prompt_window.h"
#include "reader/reader_window.h"
#include "reader/win_text.h"

namespace {

using namespace qw;

constexpr int kExitDamaged = 1;
constexpr int kExitNoPassword = 2;
constexpr int kPasswordTries = 3;

// The reader's own texts.
constexpr char kDamagedTitle[] = "错误";
constexpr char kDamagedBook[] = "图书数据已损坏，无法打开! ";
constexpr char kPasswordTitle[] = "请输入密码!";
constexpr char kPasswordLabel[] = "阅读密码：";
constexpr char kWrongPassword[] = " 抱歉:密码输入错误! ";

int failWith(const std::string& cause)
{
    reader::reportFailure(nullptr, std::string(kDamagedBook) + "(" + cause + ")", kDamagedTitle);
    return kExitDamaged;
}

enum class PasswordAnswer { Right, Cancelled, Wrong };

// Digests are written in lower case; one in upper case means the same password.
bool sameDigest(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Three tries; Wrong after the third wrong one.
PasswordAnswer askReadingPassword(const std::string& digest)
{
    if (digest.empty() || sameDigest(digest, exebuilder::readingPasswordDigest("")))
        return PasswordAnswer::Right;
    std::wstring note;
    for (int i = 0; i < kPasswordTries; ++i) {
        reader::PromptOptions options;
        options.title = reader::wide(kPasswordTitle);
        options.label = reader::wide(kPasswordLabel);
        options.note = note;
        options.masked = true;
        const auto typed = reader::askText(nullptr, options);
        if (!typed)
            return PasswordAnswer::Cancelled;
        if (sameDigest(exebuilder::readingPasswordDigest(reader::utf8(*typed)), digest))
            return PasswordAnswer::Right;
        note = reader::wide(kWrongPassword);
    }
    return PasswordAnswer::Wrong;
}

std::wstring programName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    const auto slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    const auto dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos && dot > 0)
        name.resize(dot);
    return name;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    auto data = reader::readOwnBookData(instance);
    if (!data.ok())
        return failWith(data.status().message());
    auto exeBook = exebuilder::readExeBookData(*data);
    if (!exeBook.ok())
        return failWith(exeBook.status().message());
    data->clear();
    data->shrink_to_fit();
    auto book = exebuilder::toReaderBook(std::move(*exeBook));
    if (!book.ok())
        return failWith(book.status().message());

    switch (askReadingPassword(book->passwordDigest)) {
    case PasswordAnswer::Right: break;
    case PasswordAnswer::Cancelled: return kExitNoPassword;
    case PasswordAnswer::Wrong: reader::reportFailure(nullptr, kWrongPassword, kPasswordTitle); return kExitNoPassword;
    }

    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 0;
    {
        auto backend = drawing::gdiplus::createGdiplusBackend();
        if (!backend.ok())
            return failWith(backend.status().message());
        engine::BookEngine bookEngine(**backend);
        const Status shown = bookEngine.init(book->pageWidth, book->pageHeight, std::move(book->pages),
                                             std::move(book->content), book->look, book->pageShadow,
                                             book->pageNumberStyle);
        if (!shown.ok())
            return failWith(shown.message());

        reader::ReaderWindowOptions options;
        options.atOrigin = reader::environmentFlag(L"QWREADER_AT_ORIGIN");
        options.trace = reader::environmentFlag(L"QWREADER_TRACE");
        options.caption = programName();
        reader::ReaderWindow window(bookEngine, *book, options);
        if (!window.create(instance, show))
            return failWith("the window cannot be created");
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        exitCode = static_cast<int>(message.wParam);
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return exitCode;
}
