// What the builder's tests share: the stand-in reader program, and pefile's reading of an
// executable (the independent check of what we write).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "common/bytes.h"
#include "support/test_util.h"

namespace qw::test {

// The stub's path comes from the build. Without it the result is empty, which QW_SKIP_WITHOUT_STUB
// turns into a skipped test.
inline common::Bytes stubReader()
{
#ifdef QW_STUB_READER
    return readFileBytes(QW_STUB_READER);
#else
    return {};
#endif
}

// The do/while(0) makes the macro a single statement. GTEST_SKIP returns only from the function it
// is in, so the macro must be used in the test body itself, not in a helper.
#define QW_SKIP_WITHOUT_STUB(bytes)                                                      \
    do {                                                                                 \
        if ((bytes).empty())                                                             \
            GTEST_SKIP() << "no stand-in reader program (x86_64-w64-mingw32-gcc missing)"; \
    } while (0)

inline bool havePefile()
{
    // Checks the same full-path Python that pefileView runs, so the check and the use agree.
    return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0;
}

inline void writeFile(const std::filesystem::path& path, common::ByteSpan bytes)
{
    // Truncates an existing file, so shorter content leaves no tail of the old one behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a command and returns its standard output.
inline std::string commandOutput(const std::string& command)
{
    // On popen failure the output is empty. The command's exit status from pclose is dropped, so
    // callers judge by the output alone.
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// pefile's view of an executable, one "key=value" per line: the resources as
// "res.<type>.<name>.<lang>=<size>", the fixed version fields, the strings and the translation.
inline std::map<std::string, std::string> pefileView(const std::filesystem::path& exe)
{
    // Prints one key=value per line. Entries without a name use their numeric ids, so keys read
    // like res.3.1.1033.
    static const char* const script = R"PY(
import sys, pefile
pe = pefile.PE(sys.argv[1])
print('checksum_ok=%d' % pe.verify_checksum())
print('size_of_image=%d' % pe.OPTIONAL_HEADER.SizeOfImage)
for t in (pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, 'DIRECTORY_ENTRY_RESOURCE') else []):
    for n in t.directory.entries:
        for l in n.directory.entries:
            print('res.%s.%s.%s=%d' % (t.id if t.name is None else t.name, n.id if n.name is None else n.name, l.id, l.data.struct.Size))
if hasattr(pe, 'VS_FIXEDFILEINFO'):
    f = pe.VS_FIXEDFILEINFO[0]
    for k in ('Signature', 'StrucVersion', 'FileVersionMS', 'FileVersionLS', 'ProductVersionMS', 'ProductVersionLS',
              'FileFlagsMask', 'FileFlags', 'FileOS', 'FileType', 'FileSubtype', 'FileDateMS', 'FileDateLS'):
        print('fixed.%s=%d' % (k, getattr(f, k)))
    for info in pe.FileInfo[0]:
        if info.Key == b'StringFileInfo':
            for st in info.StringTable:
                print('table=%s' % st.LangID.decode())
                for k, v in st.entries.items():
                    print('string.%s=%s' % (k.decode(), v.decode('utf-8')))
        if info.Key == b'VarFileInfo':
            for var in info.Var:
                for k, v in var.entry.items():
                    print('var.%s=%s' % (k.decode(), v))
)PY";
    // The script is written beside the executable, in the test's scratch folder.
    const std::filesystem::path py = exe.parent_path() / "pefile_view.py";
    {
        std::ofstream out(py);
        out << script;
    }
    std::map<std::string, std::string> view;
    // Standard error is merged, so a Python traceback arrives as lines without '=', which are
    // collected under "error".
    const std::string text = commandOutput("/usr/bin/python3 " + py.string() + " " + exe.string() + " 2>&1");
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // Splits at the first '=', so a version string that itself contains '=' is kept whole.
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos)
            view[line.substr(0, eq)] = line.substr(eq + 1);
        else if (!line.empty())
            view["error"] += line + "\n";
    }
    return view;
}

}  // namespace qw::test
