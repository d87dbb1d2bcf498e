#include "exebuilder/version_script.h"

#include <memory>
#include <vector>

namespace qw::exebuilder {

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 1;
constexpr std::uint32_t kFileFlagsMask = 0x3F;
constexpr std::uint16_t kNodeType = 1;

std::string quoted(std::string_view value)
{
    std::string out = "\"";
    for (char c : value) {
        if (c == '"')
            out += "\"\"";
        else if (c == '\r' || c == '\n')
            out += ' ';
        else
            out += c;
    }
    return out + "\"";
}

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The leading decimal digits of a part, as a 16-bit field (0 when there are none).
std::uint32_t decimalPart(std::string_view part)
{
    const std::string t = trimmed(part);
    std::uint32_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9')
            break;
        v = (v * 10 + static_cast<std::uint32_t>(c - '0')) & 0xFFFFFFu;
    }
    return v & 0xFFFF;
}

std::uint32_t hexNumber(std::string_view text)
{
    std::string t = trimmed(text);
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t.erase(0, 2);
    std::uint32_t v = 0;
    for (char c : t) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}

// UTF-8 to UTF-16 code units; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf16Of(std::string_view s)
{
    std::u16string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = len > 0 && i + static_cast<std::size_t>(len) <= s.size();
        for (int k = 1; ok && k < len; ++k) {
            const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            ok = (cb & 0xC0) == 0x80;
            c = (c << 6) | (cb & 0x3F);
        }
        static constexpr char32_t kMinOf[] = {0, 0, 0x80, 0x800, 0x10000};
        ok = ok && c >= kMinOf[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(len);
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// --- the script's tree ---------------------------------------------------------------------------

struct Node {
    std::string key;
    enum class Kind { Block, Text, Words } kind = Kind::Block;
    std::string text;                  // Kind::Text
    std::vector<std::uint16_t> words;  // Kind::Words
    std::vector<std::unique_ptr<Node>> children;
};

struct Script {
    std::string fileVersion;
    std::string productVersion;
    std::uint32_t fileOs = 0;
    std::uint32_t fileType = 0;
    Node root;
};

// A quoted string at s[i] ("" stands for one quote); i moves past it.
bool readQuoted(std::string_view s, std::size_t& i, std::string& out)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    if (i >= s.size() || s[i] != '"')
        return false;
    ++i;
    out.clear();
    while (i < s.size()) {
        if (s[i] == '"') {
            if (i + 1 < s.size() && s[i + 1] == '"') {
                out += '"';
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        out += s[i++];
    }
    return false;
}

bool startsWith(std::string_view line, std::string_view word)
{
    return line.substr(0, word.size()) == word &&
           (line.size() == word.size() || line[word.size()] == ' ' || line[word.size()] == '\t');
}

Result<Script> parse(std::string_view text)
{
    Script script;
    std::vector<Node*> open;  // blocks whose "{" was seen
    Node* pending = nullptr;  // the block a "{" opens next
    bool rootOpened = false;
    std::size_t start = 0;
    int lineNo = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        const std::string line = trimmed(raw);
        const auto bad = [&](const char* why) {
            return Status::invalidArgument("version script line " + std::to_string(lineNo) + ": " + why);
        };
        if (line.empty()) {
            if (end == text.size())
                break;
            continue;
        }
        if (line == "{") {
            if (!rootOpened && open.empty() && !pending) {
                rootOpened = true;
                open.push_back(&script.root);
            } else if (pending) {
                open.push_back(pending);
                pending = nullptr;
            } else {
                return bad("\"{\" opens no block");
            }
        } else if (line == "}") {
            if (open.empty() || pending)
                return bad("\"}\" closes no block");
            open.pop_back();
        } else if (startsWith(line, "BLOCK")) {
            if (open.empty() || pending)
                return bad("BLOCK outside a block");
            std::size_t i = 5;
            auto node = std::make_unique<Node>();
            if (!readQuoted(line, i, node->key))
                return bad("BLOCK without a quoted name");
            pending = node.get();
            open.back()->children.push_back(std::move(node));
        } else if (startsWith(line, "VALUE")) {
            if (open.empty() || pending)
                return bad("VALUE outside a block");
            std::size_t i = 5;
            auto node = std::make_unique<Node>();
            if (!readQuoted(line, i, node->key))
                return bad("VALUE without a quoted name");
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
                ++i;
            if (i >= line.size() || line[i] != ',')
                return bad("VALUE without a value");
            ++i;
            std::size_t q = i;
            if (readQuoted(line, q, node->text)) {
                node->kind = Node::Kind::Text;
            } else {
                node->kind = Node::Kind::Words;
                std::string rest = line.substr(i);
                for (char& c : rest) {
                    if (c == ',')
                        c = ' ';
                }
                std::size_t p = 0;
                while (p < rest.size()) {
                    const std::size_t s = rest.find_first_not_of(' ', p);
                    if (s == std::string::npos)
                        break;
                    std::size_t e = rest.find(' ', s);
                    if (e == std::string::npos)
                        e = rest.size();
                    const std::string word = rest.substr(s, e - s);
                    node->words.push_back(static_cast<std::uint16_t>(
                        word.starts_with("0x") || word.starts_with("0X") ? hexNumber(word) : decimalPart(word)));
                    p = e;
                }
            }
            open.back()->children.push_back(std::move(node));
        } else if (!rootOpened && startsWith(line, "FILEVERSION")) {
            script.fileVersion = trimmed(std::string_view(line).substr(11));
        } else if (!rootOpened && startsWith(line, "PRODUCTVERSION")) {
            script.productVersion = trimmed(std::string_view(line).substr(14));
        } else if (!rootOpened && startsWith(line, "FILEOS")) {
            script.fileOs = hexNumber(std::string_view(line).substr(6));
        } else if (!rootOpened && startsWith(line, "FILETYPE")) {
            script.fileType = hexNumber(std::string_view(line).substr(8));
        } else {
            return bad("unknown statement");
        }
        if (end == text.size())
            break;
    }
    if (!open.empty() || pending)
        return Status::invalidArgument("version script: a block is left open");
    return script;
}

// --- compiling -----------------------------------------------------------------------------------

void putU16(common::Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::byte>(v));
    out.push_back(static_cast<std::byte>(v >> 8));
}

void putU32(common::Bytes& out, std::uint32_t v)
{
    putU16(out, static_cast<std::uint16_t>(v));
    putU16(out, static_cast<std::uint16_t>(v >> 16));
}

void pad4(common::Bytes& out)
{
    while (out.size() % 4 != 0)
        out.push_back(std::byte{0});
}

void setU16(common::Bytes& out, std::size_t at, std::uint16_t v)
{
    out[at] = static_cast<std::byte>(v);
    out[at + 1] = static_cast<std::byte>(v >> 8);
}

void putUtf16(common::Bytes& out, const std::u16string& s)
{
    for (char16_t c : s)
        putU16(out, static_cast<std::uint16_t>(c));
    putU16(out, 0);
}

// Appends a node at a 4-byte boundary of `out` (the record starts at 0).
Status appendNode(common::Bytes& out, const Node& node, const common::Bytes* fixedValue)
{
    pad4(out);
    const std::size_t start = out.size();
    putU16(out, 0);  // wLength
    putU16(out, 0);  // wValueLength
    putU16(out, kNodeType);
    putUtf16(out, utf16Of(node.key));
    pad4(out);
    std::uint16_t valueLength = 0;
    if (fixedValue) {
        out.insert(out.end(), fixedValue->begin(), fixedValue->end());
        valueLength = static_cast<std::uint16_t>(fixedValue->size());
    } else if (node.kind == Node::Kind::Text) {
        const std::size_t valueStart = out.size();
        putUtf16(out, utf16Of(node.text));
        pad4(out);
        valueLength = static_cast<std::uint16_t>((out.size() - valueStart) / 2);
    } else if (node.kind == Node::Kind::Words) {
        for (std::uint16_t w : node.words)
            putU16(out, w);
        valueLength = static_cast<std::uint16_t>(node.words.size() * 2);
    }
    for (const auto& child : node.children)
        QW_RETURN_IF_ERROR(appendNode(out, *child, nullptr));
    const std::size_t length = out.size() - start;
    if (length > 0xFFFF)
        return Status::invalidArgument("version record: a value is too long");
    setU16(out, start, static_cast<std::uint16_t>(length));
    setU16(out, start + 2, valueLength);
    return Status();
}

}  // namespace

std::array<std::uint32_t, 2> versionNumbers(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(',', start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos)
            break;
        start = at + 1;
    }
    if (parts.size() < 4)
        return {0, 0};
    return {decimalPart(parts[0]) << 16 | decimalPart(parts[1]), decimalPart(parts[2]) << 16 | decimalPart(parts[3])};
}

std::string versionScript(const VersionFields& f, ScriptLanguage language)
{
    const bool chinese = language == ScriptLanguage::Chinese;
    std::vector<std::string> lines = {
        "FILEVERSION " + f.version,
        "PRODUCTVERSION " + f.productVersion,
        "FILEOS 0x4",
        "FILETYPE 0x1",
        "{",
        "BLOCK \"StringFileInfo\"",
        "{",
        chinese ? "BLOCK \"080404b0\"" : "BLOCK \"040904b0\"",
        "{",
    };
    const std::string* values[kVersionKeys.size()] = {&f.link, &f.author, &f.description, &f.version, nullptr,
                                                      &f.copyright, nullptr, nullptr, nullptr, &f.name,
                                                      &f.productVersion, nullptr};
    for (std::size_t k = 0; k < kVersionKeys.size(); ++k) {
        if (values[k] && !values[k]->empty())
            lines.push_back("VALUE \"" + std::string(kVersionKeys[k]) + "\", " + quoted(*values[k]));
    }
    for (const char* l : {"}", "}", "BLOCK \"VarFileInfo\"", "{"})
        lines.emplace_back(l);
    lines.push_back(chinese ? "VALUE \"Translation\", 0x0804 0x04B0" : "VALUE \"Translation\", 0x0409 0x04B0");
    lines.emplace_back("}");
    lines.emplace_back("}");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += "\r\n";
        out += lines[i];
    }
    return out;
}

Result<common::Bytes> compileVersionScript(std::string_view text)
{
    auto script = parse(text);
    if (!script.ok())
        return script.status();
    const auto file = versionNumbers(script->fileVersion);
    const auto product = versionNumbers(script->productVersion);
    common::Bytes fixed;
    for (std::uint32_t v : {kFixedSignature, kFixedStructVersion, file[0], file[1], product[0], product[1],
                            kFileFlagsMask, 0u, script->fileOs, script->fileType, 0u, 0u, 0u})
        putU32(fixed, v);
    script->root.key = "VS_VERSION_INFO";
    common::Bytes out;
    QW_RETURN_IF_ERROR(appendNode(out, script->root, &fixed));
    return out;
}

}  // namespace qw::exebuilder
