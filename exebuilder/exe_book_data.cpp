#include "exebuilder/exe_book_data.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "common/gbk.h"
#include "common/md5.h"
#include "common/number_text.h"
#include "common/packed_blob.h"

namespace qw::exebuilder {

namespace {

// The separators of the title and illustration blocks, in UTF-8; written as GBK.
constexpr std::string_view kTitleList = "§标数§";
constexpr std::string_view kTitlePage = "#标页#";
constexpr std::string_view kTitlePosition = "#标位#";
constexpr std::string_view kTitleText = "#标容#";
constexpr std::string_view kTitleColour = "#标色#";
constexpr std::string_view kTitleFont = "#标样#";
constexpr std::string_view kIllustrationList = "§图数§";
constexpr std::string_view kIllustrationPage = "#图页#";
constexpr std::string_view kIllustrationPosition = "#图位#";
constexpr std::string_view kIllustrationPicture = "#图图#";

constexpr int kBlockCount = 9;
// As the book reader accepts a stored window.
constexpr int kMinWindowSide = 16;
constexpr int kMaxWindowSide = 8192;

std::string_view textOf(common::ByteSpan b) { return common::asText(b); }

common::Bytes bytesOf(std::string_view s) { return common::toBytes(s); }

bool contains(std::string_view piece, std::string_view sep)
{
    return piece.find(sep) != std::string_view::npos;
}

// True when a reader splitting piece + sep at the first sep finds it right after the piece: the
// piece holds no sep, and no end of it joins the sep's start into an earlier one.
bool endsCleanlyBefore(std::string_view piece, std::string_view sep)
{
    if (contains(piece, sep))
        return false;
    const std::size_t keep = std::min(piece.size(), sep.size() - 1);
    std::string joined(piece.substr(piece.size() - keep));
    joined += sep;
    return joined.find(sep) == keep;
}

Status pieceHoldsSeparator(const std::string& what)
{
    return Status::invalidArgument(what + " holds a separator of the reader's data");
}

// --- the settings INI --------------------------------------------------------------------------

// Sections and keys in the order first written; a key written again keeps its place and takes
// the new value. Blank names are not written.
class IniText {
public:
    void set(std::string_view section, std::string_view key, std::string value)
    {
        if (blank(section) || blank(key))
            return;
        auto s = std::find_if(m_sections.begin(), m_sections.end(),
                              [&](const Section& x) { return x.name == section; });
        if (s == m_sections.end()) {
            m_sections.push_back({std::string(section), {}});
            s = std::prev(m_sections.end());
        }
        std::replace(value.begin(), value.end(), '\r', ' ');
        std::replace(value.begin(), value.end(), '\n', ' ');
        for (auto& kv : s->keys) {
            if (kv.first == key) {
                kv.second = std::move(value);
                return;
            }
        }
        s->keys.emplace_back(std::string(key), std::move(value));
    }

    std::string text() const
    {
        std::string out;
        for (const Section& s : m_sections) {
            out += "[" + s.name + "]\r\n";
            for (const auto& [k, v] : s.keys)
                out += k + "=" + v + "\r\n";
            out += "\r\n";
        }
        return out;
    }

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };
    static bool blank(std::string_view s)
    {
        return s.find_first_not_of(" \t") == std::string_view::npos;
    }
    std::vector<Section> m_sections;
};

std::string truth(bool b) { return b ? "真" : "假"; }

std::string trimmed(std::string_view s)
{
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

void readInt(const std::string& value, int& into)
{
    const auto v = common::parseTruncatedInteger(value);
    if (v && *v >= std::numeric_limits<int>::min() && *v <= std::numeric_limits<int>::max())
        into = static_cast<int>(*v);
}

void readColour(const std::string& value, std::int32_t& into)
{
    const auto v = common::parseTruncatedInteger(value);
    if (v && *v >= std::numeric_limits<std::int32_t>::min() && *v <= std::numeric_limits<std::uint32_t>::max())
        into = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
}

void applySetting(ExeSettings& s, const std::string& section, const std::string& key, const std::string& value)
{
    if (section == "pz") {
        if (key == "宽度") readInt(value, s.windowWidth);
        else if (key == "高度") readInt(value, s.windowHeight);
        else if (key == "程序速度") readInt(value, s.flipSpeed);
        else if (key == "鼠标速度") readInt(value, s.dragSpeed);
        else if (key == "开始页数") readInt(value, s.numberOffset);
        else if (key == "渐变色") readColour(value, s.shadowColour);
        else if (key == "分页阴影") s.pageShadow = value == "真";
    } else if (section == "字体") {
        if (key == "名称") s.fontName = value;
        else if (key == "大小") readInt(value, s.fontSize);
        else if (key == "颜色") readColour(value, s.fontColour);
        else if (key == "样式") s.fontStyle = value;
    } else if (section == "文本矩形") {
        if (key == "左") readInt(value, s.textLeft);
        else if (key == "顶") readInt(value, s.textTop);
        else if (key == "宽") readInt(value, s.textWidth);
        else if (key == "高") readInt(value, s.textHeight);
    } else if (section == "页数位置") {
        if (key == "左") readInt(value, s.numberX);
        else if (key == "顶") readInt(value, s.numberY);
        else if (key == "页数样式") s.numberPattern = value;
    } else if (section == "图书") {
        if (key == "MD5") s.passwordDigest = value;
        else if (key == "作者") s.author = value;
        else if (key == "连接地址") s.link = value;
    }
}

// --- writing -----------------------------------------------------------------------------------

class BlockWriter {
public:
    explicit BlockWriter(const ByteSink& sink) : m_sink(sink) {}

    Status put(common::ByteSpan bytes) { return bytes.empty() ? Status() : m_sink(bytes); }
    Status put(std::string_view bytes) { return put(common::asBytes(bytes)); }
    Status endBlock() { return put(kBlockSeparator); }

    // An item of block 2 or 3 and its item separator.
    Status item(std::string_view bytes, const std::string& what)
    {
        if (contains(bytes, kBlockSeparator) || !endsCleanlyBefore(bytes, kItemSeparator))
            return pieceHoldsSeparator(what);
        QW_RETURN_IF_ERROR(put(bytes));
        return put(kItemSeparator);
    }

    // A whole block of text or one picture.
    Status block(std::string_view bytes, const std::string& what)
    {
        if (!endsCleanlyBefore(bytes, kBlockSeparator))
            return pieceHoldsSeparator(what);
        QW_RETURN_IF_ERROR(put(bytes));
        return endBlock();
    }

private:
    const ByteSink& m_sink;
};

// Lists of items, each item followed by its list's item separator and each list by the list
// separator (GBK). Checks that a reader splits it back where it was joined.
class ListBlock {
public:
    ListBlock(std::string_view listSep, std::string what) : m_listSep(common::toGbk(listSep)), m_what(std::move(what)) {}

    Status list(const std::vector<std::string>& items, std::string_view itemSep)
    {
        const std::string sep = common::toGbk(itemSep);
        std::string text;
        for (const std::string& item : items) {
            if (!endsCleanlyBefore(item, sep) || contains(item, m_listSep) || contains(item, kBlockSeparator))
                return pieceHoldsSeparator(m_what);
            text += item;
            text += sep;
        }
        if (!endsCleanlyBefore(text, m_listSep))
            return pieceHoldsSeparator(m_what);
        m_text += text;
        m_text += m_listSep;
        return Status();
    }

    const std::string& text() const { return m_text; }

private:
    std::string m_listSep;
    std::string m_what;
    std::string m_text;
};

Result<std::string> titleBlock(const std::vector<ExeTitle>& titles)
{
    std::vector<std::string> pages, positions, texts, colours, fonts;
    for (const ExeTitle& t : titles) {
        pages.push_back(std::to_string(t.page));
        positions.push_back(common::toGbk(t.position));
        texts.push_back(common::toGbk(t.text));
        colours.push_back(std::to_string(t.colour));
        fonts.push_back(common::toGbk(t.font));
    }
    ListBlock block(kTitleList, "a title");
    QW_RETURN_IF_ERROR(block.list(pages, kTitlePage));
    QW_RETURN_IF_ERROR(block.list(positions, kTitlePosition));
    QW_RETURN_IF_ERROR(block.list(texts, kTitleText));
    QW_RETURN_IF_ERROR(block.list(colours, kTitleColour));
    QW_RETURN_IF_ERROR(block.list(fonts, kTitleFont));
    return block.text();
}

Result<std::string> illustrationBlock(const std::vector<ExeIllustration>& illustrations)
{
    std::vector<std::string> pages, positions, pictures;
    for (const ExeIllustration& i : illustrations) {
        pages.push_back(std::to_string(i.page));
        positions.push_back(common::toGbk(i.position));
        pictures.emplace_back(textOf(i.picture));
    }
    ListBlock block(kIllustrationList, "an illustration");
    QW_RETURN_IF_ERROR(block.list(pages, kIllustrationPage));
    QW_RETURN_IF_ERROR(block.list(positions, kIllustrationPosition));
    QW_RETURN_IF_ERROR(block.list(pictures, kIllustrationPicture));
    return block.text();
}

// A reader unpacks no more than this.
Status checkDataLength(std::uint64_t length)
{
    if (length > common::kMaxUnpackedBytes)
        return Status::invalidArgument("the book is too large for a reader: its data exceeds " +
                                       std::to_string(common::kMaxUnpackedBytes >> 20) + " MB");
    return Status();
}

// Deflates into a PackedBlob as bytes arrive; the length field is filled in at the end.
class BlobPacker {
public:
    explicit BlobPacker(int level)
    {
        m_ok = deflateInit(&m_stream, std::clamp(level, 0, 9)) == Z_OK;
        m_out.resize(common::kPackedBlobHeaderSize);
    }
    ~BlobPacker()
    {
        if (m_ok)
            deflateEnd(&m_stream);
    }
    BlobPacker(const BlobPacker&) = delete;
    BlobPacker& operator=(const BlobPacker&) = delete;

    Status add(common::ByteSpan bytes)
    {
        m_length += bytes.size();
        QW_RETURN_IF_ERROR(checkDataLength(m_length));
        while (!bytes.empty()) {
            const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 30);
            QW_RETURN_IF_ERROR(run(bytes.first(chunk), Z_NO_FLUSH));
            bytes = bytes.subspan(chunk);
        }
        return Status();
    }

    Result<common::Bytes> finish()
    {
        QW_RETURN_IF_ERROR(run({}, Z_FINISH));
        const std::uint32_t magic = common::kPackedBlobMagic;
        const auto length = static_cast<std::uint32_t>(m_length);
        for (int i = 0; i < 4; ++i) {
            m_out[i] = static_cast<std::byte>(magic >> (8 * i));
            m_out[4 + i] = static_cast<std::byte>(length >> (8 * i));
        }
        return std::move(m_out);
    }

private:
    Status run(common::ByteSpan in, int flush)
    {
        if (!m_ok)
            return Status::ioError("zlib did not start");
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(in.data()));
        m_stream.avail_in = static_cast<uInt>(in.size());
        for (;;) {
            const std::size_t used = m_out.size();
            const std::size_t room = std::max<std::size_t>(deflateBound(&m_stream, m_stream.avail_in), 64 * 1024);
            m_out.resize(used + room);
            m_stream.next_out = reinterpret_cast<Bytef*>(m_out.data() + used);
            m_stream.avail_out = static_cast<uInt>(room);
            const int rc = deflate(&m_stream, flush);
            m_out.resize(used + room - m_stream.avail_out);
            if (rc == Z_STREAM_END)
                return Status();
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return Status::ioError("zlib failed to pack the book");
            if (flush == Z_NO_FLUSH && m_stream.avail_in == 0)
                return Status();
        }
    }

    z_stream m_stream{};
    bool m_ok = false;
    common::Bytes m_out;
    std::size_t m_length = 0;
};

// The same PackedBlob written in stored blocks straight to a sink, in constant memory: each
// large piece goes out where it lies behind its own block headers, small ones are gathered
// first. The length field, known only at the end, is written as zeros and rewritten.
class StoredBlobWriter {
public:
    StoredBlobWriter(const ByteSink& sink, const ByteRewrite& rewrite) : m_sink(sink), m_rewrite(rewrite) {}

    Status start()
    {
        std::array<std::byte, common::kPackedBlobHeaderSize + 2> head{};
        for (int i = 0; i < 4; ++i)
            head[static_cast<std::size_t>(i)] = static_cast<std::byte>(common::kPackedBlobMagic >> (8 * i));
        head[8] = std::byte{0x78};  // deflate, 32 KB window, no dictionary
        head[9] = std::byte{0x01};
        return m_sink(head);
    }

    Status add(common::ByteSpan bytes)
    {
        m_length += bytes.size();
        QW_RETURN_IF_ERROR(checkDataLength(m_length));
        m_adler = common::adler32(m_adler, bytes);
        if (bytes.size() < kGatherBelow) {
            if (m_gathered.size() + bytes.size() > kMaxBlock)
                QW_RETURN_IF_ERROR(flushGathered());
            m_gathered.insert(m_gathered.end(), bytes.begin(), bytes.end());
            return Status();
        }
        QW_RETURN_IF_ERROR(flushGathered());
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), kMaxBlock);
            QW_RETURN_IF_ERROR(blockHeader(false, n));
            QW_RETURN_IF_ERROR(m_sink(bytes.first(n)));
            bytes = bytes.subspan(n);
        }
        return Status();
    }

    Status finish()
    {
        QW_RETURN_IF_ERROR(flushGathered());
        QW_RETURN_IF_ERROR(blockHeader(true, 0));
        const std::array<std::byte, 4> adler = {
            static_cast<std::byte>(m_adler >> 24), static_cast<std::byte>(m_adler >> 16),
            static_cast<std::byte>(m_adler >> 8), static_cast<std::byte>(m_adler)};
        QW_RETURN_IF_ERROR(m_sink(adler));
        std::array<std::byte, 4> length{};
        for (int i = 0; i < 4; ++i)
            length[static_cast<std::size_t>(i)] = static_cast<std::byte>(m_length >> (8 * i));
        return m_rewrite(4, length);
    }

private:
    static constexpr std::size_t kMaxBlock = 65535;
    static constexpr std::size_t kGatherBelow = 4096;

    Status blockHeader(bool last, std::size_t n)
    {
        const auto len = static_cast<std::uint16_t>(n);
        const auto nlen = static_cast<std::uint16_t>(~len);
        const std::array<std::byte, 5> header = {
            std::byte{last ? std::uint8_t{1} : std::uint8_t{0}}, static_cast<std::byte>(len & 0xFF),
            static_cast<std::byte>(len >> 8), static_cast<std::byte>(nlen & 0xFF), static_cast<std::byte>(nlen >> 8)};
        return m_sink(header);
    }

    Status flushGathered()
    {
        if (m_gathered.empty())
            return Status();
        QW_RETURN_IF_ERROR(blockHeader(false, m_gathered.size()));
        QW_RETURN_IF_ERROR(m_sink(m_gathered));
        m_gathered.clear();
        return Status();
    }

    const ByteSink& m_sink;
    const ByteRewrite& m_rewrite;
    common::Bytes m_gathered;
    std::uint64_t m_length = 0;
    std::uint32_t m_adler = 1;
};

// --- reading -----------------------------------------------------------------------------------

// Splits at every sep; the text must end with one (or be empty). Corruption otherwise.
Result<std::vector<std::string_view>> terminated(std::string_view text, std::string_view sep, const char* what)
{
    std::vector<std::string_view> items;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t at = text.find(sep, start);
        if (at == std::string_view::npos)
            return Status::corruption(std::string(what) + ": the last entry has no separator");
        items.push_back(text.substr(start, at - start));
        start = at + sep.size();
    }
    return items;
}

Result<int> pageNumber(std::string_view text, const char* what)
{
    const auto v = common::parseTruncatedInteger(text);
    if (!v || *v < 1 || *v > std::numeric_limits<int>::max())
        return Status::corruption(std::string(what) + ": page number \"" + std::string(text.substr(0, 20)) +
                                  "\" does not read");
    return static_cast<int>(*v);
}

// The lists of a title or illustration block, each split at its own separator; all the same length.
Result<std::vector<std::vector<std::string_view>>> readLists(std::string_view block, std::string_view listSep,
                                                             const std::vector<std::string_view>& itemSeps,
                                                             const char* what)
{
    const std::string listGbk = common::toGbk(listSep);
    auto lists = terminated(block, listGbk, what);
    if (!lists.ok())
        return lists.status();
    if (lists->size() != itemSeps.size())
        return Status::corruption(std::string(what) + ": " + std::to_string(lists->size()) + " lists instead of " +
                                  std::to_string(itemSeps.size()));
    std::vector<std::vector<std::string_view>> out;
    for (std::size_t i = 0; i < itemSeps.size(); ++i) {
        auto items = terminated((*lists)[i], common::toGbk(itemSeps[i]), what);
        if (!items.ok())
            return items.status();
        if (!out.empty() && items->size() != out.front().size())
            return Status::corruption(std::string(what) + ": lists of different lengths");
        out.push_back(std::move(*items));
    }
    return out;
}

Result<std::vector<ExeTitle>> readTitles(std::string_view block)
{
    auto lists = readLists(block, kTitleList, {kTitlePage, kTitlePosition, kTitleText, kTitleColour, kTitleFont},
                           "titles");
    if (!lists.ok())
        return lists.status();
    std::vector<ExeTitle> titles;
    for (std::size_t i = 0; i < (*lists)[0].size(); ++i) {
        ExeTitle t;
        auto page = pageNumber((*lists)[0][i], "titles");
        if (!page.ok())
            return page.status();
        t.page = *page;
        t.position = common::fromGbk((*lists)[1][i]);
        t.text = common::fromGbk((*lists)[2][i]);
        readColour(std::string((*lists)[3][i]), t.colour);
        t.font = common::fromGbk((*lists)[4][i]);
        titles.push_back(std::move(t));
    }
    return titles;
}

Result<std::vector<ExeIllustration>> readIllustrations(std::string_view block)
{
    auto lists = readLists(block, kIllustrationList, {kIllustrationPage, kIllustrationPosition, kIllustrationPicture},
                           "illustrations");
    if (!lists.ok())
        return lists.status();
    std::vector<ExeIllustration> out;
    for (std::size_t i = 0; i < (*lists)[0].size(); ++i) {
        ExeIllustration ill;
        auto page = pageNumber((*lists)[0][i], "illustrations");
        if (!page.ok())
            return page.status();
        ill.page = *page;
        ill.position = common::fromGbk((*lists)[1][i]);
        ill.picture = bytesOf((*lists)[2][i]);
        out.push_back(std::move(ill));
    }
    return out;
}

std::vector<std::string> splitAt(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(sep, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// The loader's reading of a title's 样式: three parts, else 宋体 16 bold.
void applyTitle(const ExeTitle& t, engine::PageOverlay& o)
{
    o.title = t.text;
    o.titlePosition = t.position;
    o.titleColour = t.colour;
    const auto parts = splitAt(t.font, ',');
    if (parts.size() == 3) {
        int size = 0, style = 0;
        readInt(parts[1], size);
        readInt(parts[2], style);
        o.titleFontName = parts[0];
        o.titleFontSize = size;
        o.titleFontStyle = style;
    } else {
        o.titleFontName = "宋体";
        o.titleFontSize = 16;
        o.titleFontStyle = 1;
    }
}

}  // namespace

std::string readingPasswordDigest(std::string_view utf8Password)
{
    return common::md5Hex(std::string_view(common::toGbk(utf8Password)));
}

std::string settingsText(const ExeSettings& s)
{
    IniText ini;
    ini.set("pz", "宽度", std::to_string(s.windowWidth));
    ini.set("pz", "高度", std::to_string(s.windowHeight));
    ini.set("pz", "程序速度", std::to_string(s.flipSpeed));
    ini.set("pz", "鼠标速度", std::to_string(s.dragSpeed));
    ini.set("pz", "开始页数", std::to_string(s.numberOffset));
    ini.set("pz", "渐变色", std::to_string(s.shadowColour));
    ini.set("pz", "分页阴影", truth(s.pageShadow));
    ini.set("字体", "名称", s.fontName);
    ini.set("字体", "大小", std::to_string(s.fontSize));
    ini.set("字体", "颜色", std::to_string(s.fontColour));
    ini.set("字体", "样式", s.fontStyle);
    ini.set("文本矩形", "左", std::to_string(s.textLeft));
    ini.set("文本矩形", "顶", std::to_string(s.textTop));
    ini.set("文本矩形", "宽", std::to_string(s.textWidth));
    ini.set("文本矩形", "高", std::to_string(s.textHeight));
    ini.set("页数位置", "左", std::to_string(s.numberX));
    ini.set("页数位置", "顶", std::to_string(s.numberY));
    ini.set("页数位置", "页数样式", s.numberPattern);
    ini.set("图书", "MD5", s.passwordDigest);
    ini.set("图书", "作者", s.author);
    ini.set("图书", "连接地址", s.link);
    return ini.text();
}

Result<ExeSettings> parseSettingsText(std::string_view text)
{
    ExeSettings s;
    std::string section;
    bool inSection = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const std::string t = trimmed(line);
        if (t.empty())
            continue;
        if (t.front() == '[' && t.back() == ']') {
            section = trimmed(std::string_view(t).substr(1, t.size() - 2));
            inSection = true;
            continue;
        }
        const std::size_t eq = line.find('=');
        if (!inSection || eq == std::string_view::npos)
            return Status::corruption("settings text: line \"" + t.substr(0, 40) + "\" is no setting");
        applySetting(s, section, trimmed(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return s;
}

Status writeExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages, const ByteSink& sink)
{
    BlockWriter out(sink);
    QW_RETURN_IF_ERROR(out.block(textOf(book.musicList), "the music list"));

    for (int i = 1; i <= pageCount; ++i) {
        auto picture = pages.picture(i);
        if (!picture.ok())
            return picture.status();
        QW_RETURN_IF_ERROR(out.item(textOf(*picture), "the picture of page " + std::to_string(i)));
    }
    QW_RETURN_IF_ERROR(out.endBlock());
    for (int i = 1; i <= pageCount; ++i)
        QW_RETURN_IF_ERROR(out.item(common::toGbk(pages.text(i)), "the text of page " + std::to_string(i)));
    QW_RETURN_IF_ERROR(out.endBlock());

    QW_RETURN_IF_ERROR(out.block(common::toGbk(settingsText(book.settings)), "a setting"));
    QW_RETURN_IF_ERROR(out.block(textOf(book.leftBackground), "the left background"));
    QW_RETURN_IF_ERROR(out.block(textOf(book.rightBackground), "the right background"));
    auto titles = titleBlock(book.titles);
    if (!titles.ok())
        return titles.status();
    QW_RETURN_IF_ERROR(out.block(*titles, "a title"));
    auto illustrations = illustrationBlock(book.illustrations);
    if (!illustrations.ok())
        return illustrations.status();
    QW_RETURN_IF_ERROR(out.block(*illustrations, "an illustration"));
    return out.block(common::toGbk(book.about), "the about text");
}

Result<common::Bytes> writeExeBookData(const ExeBook& book)
{
    if (book.pagePictures.size() != book.pageTexts.size())
        return Status::invalidArgument("as many page texts as page pictures are needed");
    common::Bytes out;
    PageFeed feed;
    feed.picture = [&](int i) -> Result<common::Bytes> { return book.pagePictures[static_cast<std::size_t>(i - 1)]; };
    feed.text = [&](int i) { return book.pageTexts[static_cast<std::size_t>(i - 1)]; };
    const auto sink = [&](common::ByteSpan b) {
        out.insert(out.end(), b.begin(), b.end());
        return Status();
    };
    QW_RETURN_IF_ERROR(writeExeBookData(book, static_cast<int>(book.pagePictures.size()), feed, sink));
    return out;
}

Result<common::Bytes> packExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages, int level)
{
    BlobPacker packer(level);
    QW_RETURN_IF_ERROR(writeExeBookData(book, pageCount, pages, [&](common::ByteSpan b) { return packer.add(b); }));
    return packer.finish();
}

Status packExeBookData(const ExeBook& book, int pageCount, const PageFeed& pages, const ByteSink& sink,
                       const ByteRewrite& rewrite)
{
    StoredBlobWriter writer(sink, rewrite);
    QW_RETURN_IF_ERROR(writer.start());
    QW_RETURN_IF_ERROR(writeExeBookData(book, pageCount, pages, [&](common::ByteSpan b) { return writer.add(b); }));
    return writer.finish();
}

Result<ExeBook> readExeBookData(common::ByteSpan data)
{
    const std::string_view all = textOf(data);
    std::vector<std::string_view> blocks;
    std::size_t start = 0;
    while (static_cast<int>(blocks.size()) < kBlockCount) {
        const std::size_t at = all.find(kBlockSeparator, start);
        if (at == std::string_view::npos)
            return Status::corruption("book data: it ends after " + std::to_string(blocks.size()) + " of " +
                                      std::to_string(kBlockCount) + " blocks");
        blocks.push_back(all.substr(start, at - start));
        start = at + kBlockSeparator.size();
    }

    ExeBook book;
    book.musicList = bytesOf(blocks[0]);
    auto pictures = terminated(blocks[1], kItemSeparator, "page pictures");
    if (!pictures.ok())
        return pictures.status();
    auto texts = terminated(blocks[2], kItemSeparator, "page texts");
    if (!texts.ok())
        return texts.status();
    if (pictures->size() != texts->size())
        return Status::corruption("book data: " + std::to_string(pictures->size()) + " page pictures but " +
                                  std::to_string(texts->size()) + " page texts");
    book.pagePictures.reserve(pictures->size());
    for (std::string_view p : *pictures)
        book.pagePictures.push_back(bytesOf(p));
    book.pageTexts.reserve(texts->size());
    for (std::string_view t : *texts)
        book.pageTexts.push_back(common::fromGbk(t));

    auto settings = parseSettingsText(common::fromGbk(blocks[3]));
    if (!settings.ok())
        return settings.status();
    book.settings = std::move(*settings);
    book.leftBackground = bytesOf(blocks[4]);
    book.rightBackground = bytesOf(blocks[5]);
    auto titles = readTitles(blocks[6]);
    if (!titles.ok())
        return titles.status();
    book.titles = std::move(*titles);
    auto illustrations = readIllustrations(blocks[7]);
    if (!illustrations.ok())
        return illustrations.status();
    book.illustrations = std::move(*illustrations);
    book.about = common::fromGbk(blocks[8]);
    return book;
}

Result<ExeBook> unpackExeBookData(common::ByteSpan packed)
{
    if (!common::isPackedBlob(packed))
        return Status::corruption("book data: not packed data");
    const common::Bytes data = common::unpackBlob(packed);
    if (data.empty())
        return Status::corruption("book data: it does not unpack");
    return readExeBookData(data);
}

Result<ReaderBook> toReaderBook(ExeBook book)
{
    const ExeSettings& s = book.settings;
    const std::size_t n = book.pagePictures.size();
    if (n != book.pageTexts.size())
        return Status::corruption("book data: page pictures and page texts differ in number");
    if (n < 4 || n % 2 != 0)
        return Status::corruption("book data: " + std::to_string(n) + " pages cannot be shown (an even number, at least 4)");
    if (s.windowWidth < kMinWindowSide || s.windowWidth > kMaxWindowSide || s.windowHeight < kMinWindowSide ||
        s.windowHeight > kMaxWindowSide)
        return Status::corruption("book data: window size " + std::to_string(s.windowWidth) + " x " +
                                  std::to_string(s.windowHeight) + " out of range");

    ReaderBook r;
    r.windowWidth = s.windowWidth;
    r.windowHeight = s.windowHeight;
    r.pageWidth = (s.windowWidth + 2) / 2;
    r.pageHeight = s.windowHeight + 2;
    r.pages = std::move(book.pagePictures);
    r.content.pageTexts = std::move(book.pageTexts);
    r.content.pageOverlays.assign(n, engine::PageOverlay{});
    for (const ExeTitle& t : book.titles) {
        if (t.page >= 1 && static_cast<std::size_t>(t.page) <= n)
            applyTitle(t, r.content.pageOverlays[static_cast<std::size_t>(t.page - 1)]);
    }
    for (ExeIllustration& i : book.illustrations) {
        if (i.page >= 1 && static_cast<std::size_t>(i.page) <= n) {
            auto& o = r.content.pageOverlays[static_cast<std::size_t>(i.page - 1)];
            o.illustrationPosition = std::move(i.position);
            o.illustration = std::move(i.picture);
        }
    }

    engine::BookLook& look = r.look;
    look.textLeft = s.textLeft;
    look.textTop = s.textTop;
    look.textWidth = s.textWidth;
    look.textHeight = s.textHeight;
    look.numberX = s.numberX;
    look.numberY = s.numberY;
    look.numberOffset = s.numberOffset;
    look.shadowColour = s.shadowColour;
    look.leftBackground = std::move(book.leftBackground);
    look.rightBackground = std::move(book.rightBackground);
    look.fontName = s.fontName;
    look.fontSizePoints = s.fontSize >= 1 ? s.fontSize : engine::BookLook{}.fontSizePoints;
    look.fontColour = s.fontColour;
    look.fontStyle = s.fontStyle;

    r.pageShadow = s.pageShadow;
    r.pageNumberStyle = s.numberPattern;
    r.flipSpeed = s.flipSpeed;
    r.dragSpeed = s.dragSpeed;
    r.passwordDigest = s.passwordDigest.empty() ? readingPasswordDigest("") : s.passwordDigest;
    r.author = s.author;
    r.link = s.link;
    r.about = std::move(book.about);
    r.musicList = std::move(book.musicList);
    return r;
}

}  // namespace qw::exebuilder
